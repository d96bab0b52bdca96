#pragma once

#include <cstddef>
#include <cstdint>

/*  The container a firmware image keeps, whatever release it is: the commands and lengths of
    its messages. What one image fixes (its size, its number of messages, its model id) the
    build reads from the image file itself, and the release's product name, version text and
    revision are build options; both land in the generated "firmware/BuiltInImage.h". */
namespace firmware::image
{
    inline constexpr std::uint8_t updateBeginCommand = 0x51;
    inline constexpr std::uint8_t updateDataCommand = 0x52;
    inline constexpr std::size_t headerLength = 7; // F0, 00 4B 6E 00, model id, command
    inline constexpr std::size_t shortMessageLength = 9;
    inline constexpr std::size_t dataMessageLength = 599;
    inline constexpr std::size_t dataPayloadLength = dataMessageLength - headerLength - 1;

    /** The length of an image of one update begin, `dataMessages` update data, one update end. */
    constexpr std::size_t sizeFor (std::size_t dataMessages)
    {
        return 2 * shortMessageLength + dataMessages * dataMessageLength;
    }
}

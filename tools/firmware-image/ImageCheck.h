#pragma once

#include "firmware/ImageFacts.h"

#include <optional>
#include <string>
#include <variant>

/*  The container rules of a firmware image, as plain functions: the build runs them on the
    built-in image before turning it into program data and takes the image's layout from
    them; the tests call them directly. */
namespace firmware::image
{
    /** What an image's bytes fix about it. */
    struct Layout
    {
        std::size_t size = 0;
        std::uint8_t modelId = 0;
        std::size_t messageCount = 0; // update begin, update data, update end
    };

    /** The first place where an image breaks a rule. */
    struct Fault
    {
        std::size_t messageIndex; // counted from 0
        std::size_t byteOffset;   // counted from the image's first byte
        std::string reason;
    };

    /** Reads the image's layout, checking on the way that it is exactly a run of complete
        SysEx messages: one update begin, at least one update data message, one update end,
        every message with the device header and the first message's model id, every byte
        between F0 and F7 below 0x80, and nothing before, between or after the messages.
        Returns the layout, or the first fault. */
    std::variant<Layout, Fault> read (const std::uint8_t* data, std::size_t size);

    /** The first fault read() finds, if any. */
    std::optional<Fault> check (const std::uint8_t* data, std::size_t size);

    /** "message 17, byte offset 10300: ..." */
    std::string describe (const Fault& fault);
}

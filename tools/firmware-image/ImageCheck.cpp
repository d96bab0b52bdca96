/*
 * Checks that a firmware image is a back-to-back run of SysEx messages and, if so, returns its
 * layout: total size, model id and message count. read walks the bytes one message at a time, from
 * each F0 to the next F7, and checks the status bytes, the device header and the model id against
 * message 0. It then gives each message a role from its position, command and length: the first is
 * the update begin, every later one carries the data command, and a short one among them is the
 * update end. The first broken rule stops the walk as a Fault holding the message index and byte
 * offset. check keeps only that fault, and describe turns it into one line.
 */
#include "tools/firmware-image/ImageCheck.h"

#include <cstdio>

namespace firmware::image
{
    namespace
    {
        constexpr std::uint8_t sysexStart = 0xf0;
        constexpr std::uint8_t sysexEnd = 0xf7;
        constexpr std::uint8_t deviceHeader[] = { 0x00, 0x4b, 0x6e, 0x00 };

        // Two uppercase hex digits after "0x", so 0x7f gives "0x7F"; the 8-byte buffer holds those
        // 4 characters and the terminator.
        std::string hex (std::uint8_t byte)
        {
            char text[8];
            std::snprintf (text, sizeof (text), "0x%02X", byte);
            return text;
        }

        std::string number (std::size_t n)
        {
            return std::to_string (n);
        }

        /** The update begin and end are fixed short messages: header, command, 01, F7. */
        std::optional<Fault> checkShortMessage (const std::uint8_t* message, std::size_t length, std::size_t index,
                                                std::size_t start, std::uint8_t command, const char* what)
        {
            // The length is compared before byte 7 is read, so byte 7 is read only in a message of
            // the expected length; offsets 6 and 7 are the command and payload after F0, four
            // header bytes and the model id.
            if (message[6] != command)
                return Fault { index, start + 6, std::string ("the ") + what + " must have the command " + hex (command) + ", not " + hex (message[6]) };

            if (length != shortMessageLength)
                return Fault { index, start, std::string ("the ") + what + " must be " + number (shortMessageLength) + " bytes long, not " + number (length) };

            if (message[7] != 0x01)
                return Fault { index, start + 7, std::string ("the ") + what + " must carry the single byte 0x01, not " + hex (message[7]) };

            return std::nullopt;
        }
    }

    std::variant<Layout, Fault> read (const std::uint8_t* data, std::size_t size)
    {
        // An empty image is reported at message 0, offset 0; the loop below would otherwise end at
        // once and report a missing update end.
        if (size == 0)
            return Fault { 0, 0, "the image is empty" };

        Layout layout;
        std::size_t index = 0;
        std::size_t offset = 0;
        bool endSeen = false;

        while (offset < size)
        {
            const auto start = offset;

            // The update end closes the stream: the pedal restarts on it, so anything after
            // it would never be flashed.
            if (endSeen)
                return Fault { index, start, "nothing may follow the update end" };

            // A stray byte before the first message or between two messages fails here.
            if (data[start] != sysexStart)
                return Fault { index, start, "a message must begin with 0xF0, not " + hex (data[start]) };

            auto end = start + 1;

            // Any byte at or above 0x80 before the closing F7 is a fault, so a message missing its
            // F7 is caught at the next message's F0.
            while (end < size && data[end] != sysexEnd)
            {
                if (data[end] >= 0x80)
                    return Fault { index, end, "byte " + hex (data[end]) + " inside a message; every byte between F0 and F7 must be below 0x80" };

                ++end;
            }

            // The offset is size, one past the last byte, because the F7 that should close the
            // message is not there.
            if (end == size)
                return Fault { index, size, "the image ends before the message's closing F7" };

            const auto* message = data + start;
            // The length counts both F0 and F7: F0 at offset 0 and F7 at offset 9 give 10.
            const auto length = end - start + 1;

            if (length < headerLength + 1)
                return Fault { index, start, "a message of " + number (length) + " bytes is too short for the header and command" };

            // The offset points at the first header byte that differs.
            for (std::size_t i = 0; i < sizeof (deviceHeader); ++i)
                if (message[1 + i] != deviceHeader[i])
                    return Fault { index, start + 1 + i, "the device header must be 00 4B 6E 00, but this byte is " + hex (message[1 + i]) };

            // The first message names the pedal model; every other one must address the same.
            if (index == 0)
                layout.modelId = message[5];
            else if (message[5] != layout.modelId)
                return Fault { index, start + 5, "model id " + hex (message[5]) + ", but the image's first message is for " + hex (layout.modelId) };

            std::optional<Fault> fault;

            // A data-command message of the short length is taken as the update end, and any other
            // data message must be exactly dataMessageLength bytes long.
            if (index == 0)
                fault = checkShortMessage (message, length, index, start, updateBeginCommand, "first message (update begin)");
            else if (message[6] != updateDataCommand)
                fault = Fault { index, start + 6, "an update data message must have the command " + hex (updateDataCommand) + ", not " + hex (message[6]) };
            else if (length == shortMessageLength)
            {
                fault = checkShortMessage (message, length, index, start, updateDataCommand, "update end");

                // The end at index 1 would mean begin and end with nothing between them.
                if (! fault && index == 1)
                    fault = Fault { index, start, "the update end follows the update begin at once; the image holds no update data" };

                // This is set even when the message has a fault, which is harmless because that
                // fault returns below.
                endSeen = true;
            }
            else if (length != dataMessageLength)
                fault = Fault { index, start, "an update data message must be " + number (dataMessageLength) + " bytes long, not " + number (length) };

            if (fault)
                return *fault;

            // The next message must start at the byte right after this F7.
            offset = end + 1;
            ++index;
        }

        // Here index is the number of messages read, and the offset is one past the image's end.
        if (! endSeen)
            return Fault { index, size, "the image ends after " + number (index) + " messages without the update end (" + number (shortMessageLength) + " bytes, command " + hex (updateDataCommand) + ", payload 0x01)" };

        layout.size = size;
        // This counts the begin and end as well, so an image with 378 data messages gives 380.
        layout.messageCount = index;
        return layout;
    }

    std::optional<Fault> check (const std::uint8_t* data, std::size_t size)
    {
        auto result = read (data, size);

        // The fault is moved out of the variant rather than copied.
        if (auto* fault = std::get_if<Fault> (&result))
            return std::move (*fault);

        return std::nullopt;
    }

    std::string describe (const Fault& fault)
    {
        // Fault { 0, 0, "the image is empty" } gives "message 0, byte offset 0: the image is
        // empty".
        return "message " + number (fault.messageIndex) + ", byte offset " + number (fault.byteOffset) + ": " + fault.reason;
    }
}

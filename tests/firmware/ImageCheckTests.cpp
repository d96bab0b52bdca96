/*
 * Tests the image checker in three ways. image::read yields either a Layout (message count, size,
 * model id) or a Fault. image::check yields a Fault only for a broken image. The command-line tool
 * is built on them. Each case copies the built-in image, changes it in one place and expects a
 * fault at a given message index and byte offset, with a reason containing a given phrase. The
 * tool runs as a child process on temporary files, and the tests check its exit code, its output
 * and the files it writes.
 */
#include "firmware/BuiltInImage.h"
#include "firmware/FirmwareClass.h"
#include "tools/firmware-image/ImageCheck.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using Bytes = std::vector<juce::uint8>;
    namespace image = firmware::image;

    // A fresh mutable copy for each case, so one case's change never reaches the next.
    Bytes builtInImage()
    {
        FirmwareClass firmware;
        return { firmware.getData(), firmware.getData() + firmware.getSize() };
    }

    /** Where message `index` (from 1 for update data, the last for the update end) begins. */
    constexpr size_t startOf (size_t index)
    {
        // The update begin is the short first message and every data message has the same length,
        // so a message's offset is a plain sum. With the 9-byte begin and 599-byte data messages
        // the cases assume, startOf (3) is 9 + 2 × 599 = 1207. The update end, as the last
        // message, starts at startOf (lastMessage).
        return image::shortMessageLength + (index - 1) * image::dataMessageLength;
    }

    // The built-in image, whichever release the build carries (at least 20 messages).
    const size_t lastMessage = firmware::builtin::messageCount - 1;
    const size_t endMessage = startOf (lastMessage);
    const size_t imageSize = firmware::builtin::size;
    // A whole update end for model 0x1a, inserted by the cases that add one where none may be.
    const Bytes updateEnd { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x52, 0x01, 0xf7 };
}

TEST (ImageCheck, ReadsTheLayoutFromTheImageItself)
{
    struct Case
    {
        const char* what;
        std::function<void (Bytes&)> change;
        size_t messageCount;
        size_t size;
    };

    // Erasing from startOf (7) to startOf (8) removes exactly data message 7, which is 599 bytes.
    // Erasing from startOf (2) to endMessage keeps only the begin, data message 1 and the end: 3
    // messages and 9 + 599 + 9 bytes.
    const std::vector<Case> cases {
        { "the built-in image", [] (Bytes&) {}, lastMessage + 1, imageSize },
        { "one data message fewer", [] (Bytes& b) { b.erase (b.begin() + startOf (7), b.begin() + startOf (8)); }, lastMessage, imageSize - 599 },
        { "only one data message", [] (Bytes& b) { b.erase (b.begin() + startOf (2), b.begin() + endMessage); }, 3, 9 + 599 + 9 },
    };

    for (const auto& c : cases)
    {
        auto bytes = builtInImage();
        c.change (bytes);
        const auto result = image::read (bytes.data(), bytes.size());

        // The streamed message is evaluated only when the assertion fails, and then result holds a
        // Fault, so std::get never meets a Layout.
        ASSERT_TRUE (std::holds_alternative<image::Layout> (result)) << c.what << ": " << image::describe (std::get<image::Fault> (result));
        const auto& layout = std::get<image::Layout> (result);
        EXPECT_EQ (layout.messageCount, c.messageCount) << c.what;
        EXPECT_EQ (layout.size, c.size) << c.what;
        EXPECT_EQ (layout.modelId, 0x1a) << c.what;
    }

    // Another model's image is just as good: its first message names the model.
    Bytes other { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x22, 0x51, 0x01, 0xf7 };
    // A data message for model 0x22, built by hand: 599 bytes of 0x10 with its header written over
    // the start and an F7 at the end. It sits between a begin and an end message for the same
    // model.
    Bytes data (599, 0x10);
    data[0] = 0xf0, data[1] = 0x00, data[2] = 0x4b, data[3] = 0x6e, data[4] = 0x00, data[5] = 0x22, data[6] = 0x52, data[598] = 0xf7;
    other.insert (other.end(), data.begin(), data.end());
    other.insert (other.end(), { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x22, 0x52, 0x01, 0xf7 });
    const auto result = image::read (other.data(), other.size());
    ASSERT_TRUE (std::holds_alternative<image::Layout> (result));
    EXPECT_EQ (std::get<image::Layout> (result).modelId, 0x22);
}

TEST (ImageCheck, RefusesEachBrokenImageAtItsFirstFault)
{
    struct Case
    {
        const char* what;
        std::function<void (Bytes&)> breakIt;
        size_t messageIndex;
        size_t byteOffset;
        const char* reasonMentions;
    };

    // Offsets are where the checker stops, which is not always where the change was made. A lost
    // F7 in message 2 shows at the F0 that opens message 3. A data message shortened in its middle
    // fails at its own start. An update end put before message 10 becomes message 10, so the fault
    // is at message 11, 9 bytes further on.
    const std::vector<Case> cases {
        { "unbroken", [] (Bytes&) {}, 0, 0, nullptr },
        { "empty", [] (Bytes& b) { b.clear(); }, 0, 0, "empty" },
        { "a byte before the first F0", [] (Bytes& b) { b.insert (b.begin(), 0x00); }, 0, 0, "begin with 0xF0" },
        { "a byte between two messages", [] (Bytes& b) { b.insert (b.begin() + 9, 0x7f); }, 1, 9, "begin with 0xF0" },
        { "0x80 in a payload", [] (Bytes& b) { b[startOf (17) + 100] = 0x80; }, 17, startOf (17) + 100, "below 0x80" },
        { "a message's F7 lost", [] (Bytes& b) { b[startOf (3) - 1] = 0x00; }, 2, startOf (3), "0xF0 inside a message" },
        { "another manufacturer", [] (Bytes& b) { b[startOf (3) + 2] = 0x4c; }, 3, startOf (3) + 2, "device header" },
        { "another model id", [] (Bytes& b) { b[startOf (5) + 5] = 0x1b; }, 5, startOf (5) + 5, "model id 0x1B" },
        { "update begin with the data command", [] (Bytes& b) { b[6] = 0x52; }, 0, 6, "command 0x51" },
        { "update data with the begin command", [] (Bytes& b) { b[startOf (4) + 6] = 0x51; }, 4, startOf (4) + 6, "command 0x52" },
        { "a data message one byte short", [] (Bytes& b) { b.erase (b.begin() + startOf (7) + 50); }, 7, startOf (7), "599 bytes" },
        { "update end with another payload", [] (Bytes& b) { b[endMessage + 7] = 0x02; }, lastMessage, endMessage + 7, "0x01" },
        { "the final F7 missing", [] (Bytes& b) { b.pop_back(); }, lastMessage, imageSize - 1, "closing F7" },
        { "the update end missing", [] (Bytes& b) { b.resize (endMessage); }, lastMessage, endMessage, "without the update end" },
        { "a second update end", [] (Bytes& b) { b.insert (b.end(), updateEnd.begin(), updateEnd.end()); }, lastMessage + 1, imageSize, "nothing may follow the update end" },
        { "an update end amid the data", [] (Bytes& b) { b.insert (b.begin() + startOf (10), updateEnd.begin(), updateEnd.end()); }, 11, startOf (10) + 9, "nothing may follow the update end" },
        { "no update data", [] (Bytes& b) { b.erase (b.begin() + startOf (1), b.begin() + endMessage); }, 1, 9, "no update data" },
        { "only an update begin", [] (Bytes& b) { b.resize (9); }, 1, 9, "without the update end" },
    };

    for (const auto& c : cases)
    {
        auto bytes = builtInImage();
        c.breakIt (bytes);
        const auto fault = image::check (bytes.data(), bytes.size());

        if (c.reasonMentions == nullptr)
        {
            // The message dereferences fault only when the expectation fails, and then fault holds
            // a value.
            EXPECT_FALSE (fault.has_value()) << c.what << ": " << image::describe (*fault);
            continue;
        }

        ASSERT_TRUE (fault.has_value()) << c.what;
        EXPECT_EQ (fault->messageIndex, c.messageIndex) << c.what << ": " << image::describe (*fault);
        EXPECT_EQ (fault->byteOffset, c.byteOffset) << c.what << ": " << image::describe (*fault);
        // The reason is matched by a phrase it contains, not by its whole text.
        EXPECT_NE (fault->reason.find (c.reasonMentions), std::string::npos) << c.what << ": " << fault->reason;
    }
}

TEST (ImageCheck, ToolFailsNamingMessageAndOffsetAndPassesAGoodImage)
{
    // Writes the bytes to a temporary .syx file, runs the checking tool on it and returns the exit
    // code, with everything the tool printed left in output.
    auto run = [] (const Bytes& bytes, juce::String& output) {
        juce::TemporaryFile file (".syx");
        EXPECT_TRUE (file.getFile().replaceWithData (bytes.data(), bytes.size()));

        juce::ChildProcess tool;
        EXPECT_TRUE (tool.start (juce::StringArray { FLASHWELL_CHECK_IMAGE, file.getFile().getFullPathName() }));
        output = tool.readAllProcessOutput();

        // The exit code is only known once the process has ended, which can be a moment
        // after its output has closed. Under Wine on a loaded machine the first read can
        // also end before the output does: what is left is read once the process has ended.
        EXPECT_TRUE (tool.waitForProcessToFinish (30000));
        output += tool.readAllProcessOutput();
        return tool.getExitCode();
    };

    juce::String output;
    auto bytes = builtInImage();
    // A good image must exit with 0 and print nothing.
    EXPECT_EQ (run (bytes, output), 0u);
    EXPECT_TRUE (output.isEmpty()) << output;

    // This is the same break as the 0x80 case above, so the tool must report what check found:
    // message 17 at offset startOf (17) + 100.
    bytes[startOf (17) + 100] = 0x80;
    EXPECT_NE (run (bytes, output), 0u);
    EXPECT_TRUE (output.contains ("error: firmware image broken at message 17, byte offset " + juce::String (startOf (17) + 100) + ": byte 0x80 inside a message"))
        << output;
}

TEST (ImageCheck, ToolWritesWhatTheProgramCarriesOnlyFromAGoodImageAndRevision)
{
    const auto bytes = builtInImage();
    juce::TemporaryFile image (".syx");
    ASSERT_TRUE (image.getFile().replaceWithData (bytes.data(), bytes.size()));
    juce::TemporaryFile broken (".syx");
    // The image without its last byte, which check refuses for a missing closing F7.
    ASSERT_TRUE (broken.getFile().replaceWithData (bytes.data(), bytes.size() - 1));

    struct Case
    {
        const char* what;
        juce::File input;
        const char* product;
        const char* revision;
        bool writes;
        const char* says;
    };

    const std::vector<Case> cases {
        // Quotes inside, not at the end: JUCE's Windows ChildProcess leaves an argument that
        // ends with a quote without its closing quote.
        { "a good image", image.getFile(), "The \"Mk II\" Bramblet", "812", true, "" },
        { "a broken image", broken.getFile(), "Bramblet", "812", false, "firmware image broken at message" },
        { "revision 0", image.getFile(), "Bramblet", "0", false, "from 1 to 2147483647" },
        { "a revision beyond 32 bits", image.getFile(), "Bramblet", "2147483648", false, "from 1 to 2147483647" },
        { "a revision with text after it", image.getFile(), "Bramblet", "812a", false, "from 1 to 2147483647" },
    };

    for (const auto& c : cases)
    {
        // TemporaryFile only names a file, so the header and source exist afterwards only if the
        // tool wrote them.
        juce::TemporaryFile header (".h");
        juce::TemporaryFile source (".cpp");
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray { FLASHWELL_CHECK_IMAGE, c.input.getFullPathName(), header.getFile().getFullPathName(),
                                                     source.getFile().getFullPathName(), c.product, "1.0.02", c.revision }));
        const auto output = tool.readAllProcessOutput();
        ASSERT_TRUE (tool.waitForProcessToFinish (30000));

        // Exit code, output and both files must agree: a refused image or revision writes neither
        // file and exits non-zero.
        EXPECT_EQ (tool.getExitCode() == 0, c.writes) << c.what << ": " << output;
        EXPECT_TRUE (output.contains (c.says)) << c.what << ": " << output;
        EXPECT_EQ (header.getFile().existsAsFile(), c.writes) << c.what;
        EXPECT_EQ (source.getFile().existsAsFile(), c.writes) << c.what;

        if (! c.writes)
            continue;

        const auto text = header.getFile().loadFileAsString();
        // The header must carry the product with its quotes escaped, the version and revision as
        // given, and model id 26, which is 0x1a as read from the image.
        for (auto line : { "product = \"The \\\"Mk II\\\" Bramblet\";", "version = \"1.0.02\";", "revision = 812;", "modelId = 26;" })
            EXPECT_TRUE (text.contains (line)) << line << " in:\n"
                                               << text;
        // The message count and size come from the image itself, not from any argument.
        EXPECT_TRUE (text.contains ("messageCount = " + juce::String (lastMessage + 1) + ";")) << text;
        EXPECT_TRUE (text.contains ("size = " + juce::String (imageSize) + ";")) << text;
        EXPECT_TRUE (source.getFile().loadFileAsString().startsWith ("// Written by the build"));
    }
}

/*
 * Checks the firmware image compiled into the program against the file and figures the build was
 * configured with. When FLASHWELL_FIRMWARE_STANDIN is true, it also cuts the image at every F7
 * into an update begin, numbered data messages and an update end, and compares it byte for byte
 * with a fresh run of the image generator. Two FirmwareClass objects must hand out the same
 * pointer. FirmwareBaseClass on its own carries only a name, version and revision.
 */
#include "firmware/BuiltInImage.h"
#include "firmware/FirmwareClass.h"
#include "firmware/ImageFacts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // Copies the program's image into a vector, since FirmwareClass hands out only a pointer and a
    // size.
    Bytes builtInImage()
    {
        FirmwareClass firmware;
        return { firmware.getData(), firmware.getData() + firmware.getSize() };
    }

    /** Cuts after every F7; whatever follows the last F7 comes back as `rest`. */
    std::vector<Bytes> cutAfterEveryF7 (const Bytes& image, Bytes& rest)
    {
        std::vector<Bytes> messages;
        Bytes current;

        // Each byte joins the message being built, and an F7 closes it: std::exchange moves the
        // message out and leaves current empty for the next one. For F0 01 F7 F0 02 this gives one
        // message, F0 01 F7, and leaves F0 02 behind.
        for (auto byte : image)
        {
            current.push_back (byte);

            if (byte == 0xf7)
                messages.push_back (std::exchange (current, {}));
        }

        // Bytes after the last F7 go back through rest, so a caller can require that the image
        // ends exactly on an F7.
        rest = current;
        return messages;
    }
}

TEST (BuiltInImage, IsTheConfiguredReleaseInProgramData)
{
    FirmwareClass firmware;
    const auto* data = firmware.getData();

    // The figures the build was configured with, and the ones it read from the image file.
    ASSERT_NE (data, nullptr);
    // The size must agree both with the file at FLASHWELL_FIRMWARE_IMAGE and with the constant
    // generated from it, so any disagreement between the two shows here.
    ASSERT_EQ (firmware.getSize(), juce::File (FLASHWELL_FIRMWARE_IMAGE).getSize());
    ASSERT_EQ (firmware.getSize(), firmware::builtin::size);
    EXPECT_EQ (data[0], 0xf0);
    EXPECT_EQ (data[5], firmware::builtin::modelId);
    EXPECT_EQ (data[firmware.getSize() - 1], 0xf7);

    EXPECT_EQ (firmware.getName(), FLASHWELL_FIRMWARE_PRODUCT);
    EXPECT_EQ (firmware.getVersion(), FLASHWELL_FIRMWARE_VERSION);
    EXPECT_EQ (firmware.getRevision(), FLASHWELL_FIRMWARE_REVISION);
    EXPECT_EQ (firmware.getTag(), 0);

    juce::MemoryBlock file;
    ASSERT_TRUE (juce::File (FLASHWELL_FIRMWARE_IMAGE).loadFileAsData (file));
    // The sizes are already asserted equal, so comparing over the file's size covers every byte of
    // the array.
    EXPECT_EQ (std::memcmp (file.getData(), data, file.getSize()), 0) << "the program carries other bytes than the image file";

    // Every image object reads the one array; none copies it.
    FirmwareClass another;
    EXPECT_EQ (another.getData(), data);
}

TEST (BuiltInImage, CutsIntoUpdateBeginDataMessagesInOrderAndUpdateEnd)
{
#if ! FLASHWELL_FIRMWARE_STANDIN
    GTEST_SKIP() << "the configured image is not a stand-in from flashwell_make_image";
#endif
    Bytes rest;
    const auto messages = cutAfterEveryF7 (builtInImage(), rest);
    // messageCount includes the update begin and the update end, so there are count - 2 data
    // messages.
    const auto count = firmware::builtin::messageCount;

    EXPECT_TRUE (rest.empty());
    ASSERT_EQ (messages.size(), count);
    ASSERT_EQ (firmware::builtin::size, firmware::image::sizeFor (count - 2));
    EXPECT_EQ (messages.front(), (Bytes { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x51, 0x01, 0xf7 }));
    EXPECT_EQ (messages.back(), (Bytes { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x52, 0x01, 0xf7 }));

    const Bytes dataHeader { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x52 };

    // Only the data messages, indices 1 to count - 2, are checked here. Each must be 599 bytes,
    // start with the data header and carry its own index as two 7-bit bytes at offsets 7 and 8,
    // high byte first, so message 130 holds 0x01 0x02.
    for (size_t i = 1; i + 1 < count; ++i)
    {
        const auto& m = messages[i];
        ASSERT_EQ (m.size(), 599u) << "message " << i;
        EXPECT_TRUE (std::equal (dataHeader.begin(), dataHeader.end(), m.begin())) << "message " << i;

        // Each data message carries its own number first, so a lost, repeated or swapped
        // message on the way to the pedal would show in its bytes.
        EXPECT_EQ ((m[7] << 7) | m[8], static_cast<int> (i)) << "message " << i;
    }
}

TEST (BuiltInImage, IsExactlyWhatTheGeneratorMakes)
{
#if ! FLASHWELL_FIRMWARE_STANDIN
    GTEST_SKIP() << "the configured image is not a stand-in from flashwell_make_image";
#endif
    juce::TemporaryFile output (".syx");
    juce::ChildProcess generator;
    // The generator is asked for as many data messages as the built-in image holds, leaving out
    // its begin and end messages.
    const auto dataMessages = juce::String (firmware::builtin::messageCount - 2);

    ASSERT_TRUE (generator.start (juce::StringArray { FLASHWELL_MAKE_IMAGE, "--data-messages", dataMessages, output.getFile().getFullPathName() }));
    const auto messages = generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (30000)); // the exit code is known only then
    ASSERT_EQ (generator.getExitCode(), 0u) << messages;

    juce::MemoryBlock generated;
    ASSERT_TRUE (output.getFile().loadFileAsData (generated));

    const auto image = builtInImage();
    // The sizes are compared first, so the memcmp below never reads past either buffer.
    ASSERT_EQ (generated.getSize(), image.size());
    EXPECT_EQ (std::memcmp (generated.getData(), image.data(), image.size()), 0)
        << "the committed image is not the generator's output; run the generator again";
}

TEST (FirmwareBaseClass, BareImageHoldsNoBytes)
{
    // A base object built from a name, version and revision alone has no data pointer, a size of 0
    // and tag 0.
    FirmwareBaseClass bare ("Pedal", "0.1", 5);

    EXPECT_EQ (bare.getData(), nullptr);
    EXPECT_EQ (bare.getSize(), 0u);
    EXPECT_EQ (bare.getTag(), 0);
    EXPECT_EQ (bare.getName(), "Pedal");
    EXPECT_EQ (bare.getVersion(), "0.1");
    EXPECT_EQ (bare.getRevision(), 5);
}

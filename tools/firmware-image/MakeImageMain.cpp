#include "tools/firmware-image/ImageCheck.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

/*  Makes the stand-in firmware image. The pedal's real firmware is not ours to ship, so the
    update data carry made-up payload that keeps every container rule. Each payload starts
    with its message's number, and the rest comes from a seeded generator, so every message
    differs from every other one and a lost, repeated or swapped message shows at once.
    The output is the same on every run; the build never runs this, it only checks the
    committed result. To remake the image:

        flashwell_make_image firmware/Bramblet-1.0.01-R739.syx

    --data-messages N makes a stand-in of another length (378 by default), as the tests do
    to build the program for a second release.
*/
namespace
{
    using namespace firmware::image;

    /** xorshift32: small, fixed, and the same on every platform. */
    class PayloadBytes
    {
    public:
        std::uint8_t next()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<std::uint8_t> ((state >> 24) & 0x7f);
        }

    private:
        std::uint32_t state = 0x0b1a0739;
    };

    /** The pedal model of the stand-ins: the Bramblet. */
    constexpr std::uint8_t modelId = 0x1a;

    constexpr std::size_t defaultDataMessages = 378;

    /** The message numbers are two 7-bit bytes. */
    constexpr std::size_t maxDataMessages = (1u << 14) - 1;

    void appendHeader (std::vector<std::uint8_t>& image, std::uint8_t command)
    {
        image.insert (image.end(), { 0xf0, 0x00, 0x4b, 0x6e, 0x00, modelId, command });
    }

    std::vector<std::uint8_t> makeImage (std::size_t dataMessages)
    {
        std::vector<std::uint8_t> image;
        image.reserve (sizeFor (dataMessages));
        PayloadBytes random;

        appendHeader (image, updateBeginCommand);
        image.insert (image.end(), { 0x01, 0xf7 });

        for (std::size_t message = 1; message <= dataMessages; ++message)
        {
            appendHeader (image, updateDataCommand);
            image.push_back (static_cast<std::uint8_t> ((message >> 7) & 0x7f));
            image.push_back (static_cast<std::uint8_t> (message & 0x7f));

            for (std::size_t i = 2; i < dataPayloadLength; ++i)
                image.push_back (random.next());

            image.push_back (0xf7);
        }

        appendHeader (image, updateDataCommand);
        image.insert (image.end(), { 0x01, 0xf7 });
        return image;
    }
}

int main (int argc, char** argv)
{
    std::size_t dataMessages = defaultDataMessages;
    const char* output = nullptr;
    bool understood = true;

    for (int i = 1; i < argc && understood; ++i)
    {
        if (std::strcmp (argv[i], "--data-messages") == 0 && i + 1 < argc)
        {
            char* end = nullptr;
            const auto n = std::strtoul (argv[++i], &end, 10);

            if (*argv[i] == '\0' || *end != '\0' || n < 1 || n > maxDataMessages)
            {
                std::cerr << "error: --data-messages takes a number from 1 to " << maxDataMessages << ", not \"" << argv[i] << "\"\n";
                return 2;
            }

            dataMessages = n;
        }
        else if (output == nullptr && argv[i][0] != '-')
            output = argv[i];
        else
            understood = false;
    }

    if (! understood || output == nullptr)
    {
        std::cerr << "usage: " << argv[0] << " [--data-messages N] OUTPUT.syx\n";
        return 2;
    }

    const auto image = makeImage (dataMessages);
    const auto layout = read (image.data(), image.size());

    if (const auto* fault = std::get_if<Fault> (&layout))
    {
        std::cerr << "error: the generated image breaks a rule at " << describe (*fault) << '\n';
        return 1;
    }

    std::ofstream file (output, std::ios::binary | std::ios::trunc);
    file.write (reinterpret_cast<const char*> (image.data()), static_cast<std::streamsize> (image.size()));

    if (! file)
    {
        std::cerr << output << ": error: cannot write the firmware image\n";
        return 1;
    }

    return 0;
}

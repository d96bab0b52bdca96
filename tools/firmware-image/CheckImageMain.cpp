#include "tools/firmware-image/ImageCheck.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

/*  Run by the build on the built-in image before it becomes program data: a broken image
    stops the build here, with the place of the first fault, instead of reaching the pedal.

        flashwell_check_image IMAGE.syx
        flashwell_check_image IMAGE.syx HEADER.h SOURCE.cpp PRODUCT VERSION REVISION

    The second form then writes what the program carries: the image as a constant array
    (SOURCE.cpp), and a header with the release's product name, version text and revision
    beside the size, number of messages and model id read from the image itself, so that no
    code assumes them. Nothing is written from a broken image. */
namespace
{
    /** A C++ string literal holding `text` byte for byte, whatever it contains. */
    std::string literal (const std::string& text)
    {
        std::ostringstream out;
        out << '"';

        for (unsigned char c : text)
        {
            if (c == '"' || c == '\\')
                out << '\\' << c;
            else if (c < 0x20 || c >= 0x7f)
                out << '\\' << static_cast<char> ('0' + (c >> 6)) << static_cast<char> ('0' + ((c >> 3) & 7)) << static_cast<char> ('0' + (c & 7));
            else
                out << c;
        }

        out << '"';
        return out.str();
    }

    bool parseRevision (const char* text, long& revision)
    {
        char* end = nullptr;
        errno = 0;
        revision = std::strtol (text, &end, 10);
        return errno == 0 && end != text && *end == '\0' && revision >= 1 && revision <= INT_MAX;
    }

    const char* const generatedNote = "// Written by the build (flashwell_check_image) from the firmware image it checked and\n"
                                      "// the release's build options. Do not edit.\n";

    std::string header (const firmware::image::Layout& layout, const std::string& product, const std::string& version, long revision)
    {
        std::ostringstream out;
        out << "#pragma once\n"
               "\n"
            << generatedNote
            << "\n"
               "#include <cstddef>\n"
               "#include <cstdint>\n"
               "\n"
               "namespace firmware::builtin\n"
               "{\n"
            << "    inline constexpr const char* product = " << literal (product) << "; // UTF-8\n"
            << "    inline constexpr const char* version = " << literal (version) << ";\n"
            << "    inline constexpr int revision = " << revision << ";\n"
            << "    inline constexpr std::uint8_t modelId = " << static_cast<int> (layout.modelId) << ";\n"
            << "    inline constexpr std::size_t messageCount = " << layout.messageCount << ";\n"
            << "    inline constexpr std::size_t size = " << layout.size << ";\n"
            << "\n"
            << "    /** The image, byte for byte, in the program's constant data. */\n"
            << "    extern const std::uint8_t data[size];\n"
            << "}\n";
        return out.str();
    }

    std::string source (const std::vector<std::uint8_t>& image)
    {
        std::ostringstream out;
        out << generatedNote
            << "\n"
               "#include \"firmware/BuiltInImage.h\"\n"
               "\n"
               "const std::uint8_t firmware::builtin::data[size] = {";

        for (std::size_t i = 0; i < image.size(); ++i)
            out << (i % 20 == 0 ? "\n    " : " ") << static_cast<int> (image[i]) << ',';

        out << "\n};\n";
        return out.str();
    }

    bool write (const char* path, const std::string& text)
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << text;

        if (! out)
            std::cerr << path << ": error: cannot write it\n";

        return static_cast<bool> (out);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 7)
    {
        std::cerr << "usage: " << argv[0] << " IMAGE.syx [HEADER.h SOURCE.cpp PRODUCT VERSION REVISION]\n";
        return 2;
    }

    std::ifstream file (argv[1], std::ios::binary);

    if (! file)
    {
        std::cerr << argv[1] << ": error: cannot read the firmware image\n";
        return 1;
    }

    const std::vector<std::uint8_t> image ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const auto result = firmware::image::read (image.data(), image.size());

    if (const auto* fault = std::get_if<firmware::image::Fault> (&result))
    {
        std::cerr << argv[1] << ": error: firmware image broken at " << firmware::image::describe (*fault) << '\n';
        return 1;
    }

    if (argc == 2)
        return 0;

    long revision = 0;

    if (! parseRevision (argv[6], revision))
    {
        std::cerr << "error: the firmware revision must be a whole number from 1 to " << INT_MAX << ", not \"" << argv[6] << "\"\n";
        return 1;
    }

    const auto& layout = std::get<firmware::image::Layout> (result);
    return write (argv[2], header (layout, argv[4], argv[5], revision)) && write (argv[3], source (image)) ? 0 : 1;
}

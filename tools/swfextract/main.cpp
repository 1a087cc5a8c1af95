// swfextract: lists the JPEG images of an SWF movie, or writes one of them
// as a JPEG file.
//
//   swfextract FILE                 list the images
//   swfextract -j ID -o OUT FILE    write image ID to OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SwfReader.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "swfextract: %s\n", message.c_str());
    return 1;
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, id, out;
    bool extract = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-j" && i + 1 < argc) {
            id = Trim(argv[++i]);
            extract = true;
        } else if (arg == "-o" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::printf("Usage: swfextract FILE\n       swfextract -j ID -o OUT FILE\n");
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg.size() > 1) {
            return Fail("unknown option " + arg);
        } else {
            file = arg;
        }
    }
    if (file.empty()) return Fail("no input file (usage: swfextract [-j ID -o OUT] FILE)");
    if (extract && out.empty()) return Fail("-j needs -o OUT");

    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail("cannot read " + file);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    swf::Movie movie;
    std::string error;
    if (!swf::ReadMovie(data, movie, error)) return Fail(file + ": " + error);

    if (!extract) {
        std::printf("Objects in file %s:\n", file.c_str());
        if (!movie.images.empty()) {
            std::string ids;
            for (const auto& image : movie.images) ids += (ids.empty() ? "" : ", ") + image.token;
            std::printf(" [-j] %zu %s: ID(s) %s\n", movie.images.size(), movie.images.size() == 1 ? "JPEG" : "JPEGs",
                        ids.c_str());
        }
        return 0;
    }
    for (const auto& image : movie.images) {
        if (image.token != id) continue;
        std::ofstream target(out, std::ios::binary | std::ios::trunc);
        target.write(reinterpret_cast<const char*>(image.jpeg.data()), static_cast<std::streamsize>(image.jpeg.size()));
        target.close();
        return target ? 0 : Fail("cannot write " + out);
    }
    return Fail("no JPEG image with ID " + id + " in " + file);
}

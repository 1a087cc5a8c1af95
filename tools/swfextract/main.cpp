// swfextract: lists the JPEG images of an SWF movie, or writes one of them
// as a JPEG file.
//
//   swfextract [--] FILE                 list the images
//   swfextract -j ID -o OUT [--] FILE    write image ID to OUT
//
// Exit status: 0 on success, 1 when the movie cannot be read or the image
// written, 2 for a usage error.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "SwfReader.h"
#include "imaging/ByteOrder.h"

namespace {

constexpr const char* kUsage = "usage: swfextract [-j ID -o OUT] [--] FILE";

int Fail(const std::string& message) {
    std::fprintf(stderr, "swfextract: %s\n", message.c_str());
    return 1;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "swfextract: %s (%s)\n", message.c_str(), kUsage);
    return 2;
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Reads the movie: its 8-byte header, then no more than the length the
// header declares (within the body cap), so that a device, a sparse file or
// a file with a stray tail is never read without bound. A compressed body
// may be a little longer than what it unpacks to.
bool ReadBoundedMovie(const std::string& file, std::vector<uint8_t>& data, std::string& error) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        error = "cannot read " + file;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = file + ": not a regular file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    data.resize(8);
    if (!in || !in.read(reinterpret_cast<char*>(data.data()), 8)) {
        data.resize(static_cast<size_t>(in ? 8 : in.gcount()));
        return true;  // too short: the reader says why
    }
    const uint64_t declared = velmora::ReadLe32(data.data() + 4);
    const uint64_t slack = data[0] == 'F' ? 0 : declared / 64 + 1024;
    const uint64_t bound = std::min<uint64_t>(declared + slack, swf::kMaxBodySize + 8);
    uint64_t want = bound > 8 ? bound - 8 : 0;
    want = std::min<uint64_t>(want, static_cast<uint64_t>(info.st_size));
    data.resize(8 + static_cast<size_t>(want));
    in.read(reinterpret_cast<char*>(data.data() + 8), static_cast<std::streamsize>(want));
    data.resize(8 + static_cast<size_t>(in.gcount()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string id, out;
    bool extract = false, haveOut = false, endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && arg == "-j") {
            if (i + 1 >= argc) return UsageError("-j needs an ID");
            id = Trim(argv[++i]);
            extract = true;
        } else if (!endOfOptions && arg == "-o") {
            if (i + 1 >= argc) return UsageError("-o needs a file");
            out = argv[++i];
            haveOut = true;
        } else if (!endOfOptions && (arg == "-h" || arg == "--help")) {
            std::printf("%s\n", kUsage);
            return 0;
        } else if (!endOfOptions && arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return UsageError("no input file");
    if (files.size() > 1) return UsageError("one input file at a time");
    if (extract && !haveOut) return UsageError("-j needs -o OUT");
    if (haveOut && !extract) return UsageError("-o goes with -j");
    const std::string& file = files[0];

    std::vector<uint8_t> data;
    std::string error;
    if (!ReadBoundedMovie(file, data, error)) return Fail(error);
    swf::Movie movie;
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

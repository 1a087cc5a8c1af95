// Shared by the fuzz targets: size caps, and a temporary file for parsers
// that read from a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace velmora::fuzz {

// Writes the input to a private temporary file, removed when done.
class TempInputFile {
public:
    TempInputFile(const uint8_t* data, size_t size, const char* suffix) {
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/velmora-fuzz-XXXXXX" + suffix;
        const int fd = mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
        if (fd < 0) return;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        m_path = pattern;
    }
    ~TempInputFile() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    TempInputFile(const TempInputFile&) = delete;
    TempInputFile& operator=(const TempInputFile&) = delete;
    bool Ok() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace velmora::fuzz

#include "imaging/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "imaging/PathText.h"

namespace velmora {

namespace {

constexpr size_t kBufferSize = 1 << 16;
// Bytes written between two requests to start writing them to disk.
constexpr off_t kWritebackChunk = off_t{8} << 20;

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& target) : m_target(target) {
    const std::string folder = FolderOf(target);
    std::string pattern = (folder.empty() ? "./" : folder) + ".velmora-save-XXXXXX";
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd >= 0) {
        m_tempPath = pattern;
        m_record.emplace(m_tempPath);
        m_buffer.reserve(kBufferSize);
    }
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

void AtomicFileWriter::Discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_tempPath.c_str());
        m_record.reset();
    }
}

bool AtomicFileWriter::FlushBuffer() {
    size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    m_written += static_cast<off_t>(m_buffer.size());
    m_buffer.clear();
    StartWriteback();
    return true;
}

// Asks the kernel to start writing the bytes written so far to disk without
// waiting for it, a chunk at a time, so that the sync on Commit finds most
// of a large file already there instead of waiting for all of it at the end.
void AtomicFileWriter::StartWriteback() {
#if defined(__linux__)
    if (m_written - m_writebackStart < kWritebackChunk) return;
    ::sync_file_range(m_fd, m_writebackStart, m_written - m_writebackStart, SYNC_FILE_RANGE_WRITE);
    m_writebackStart = m_written;
#endif
}

bool AtomicFileWriter::Write(std::span<const uint8_t> bytes) {
    if (m_fd < 0 || m_failed) return false;
    if (m_buffer.size() + bytes.size() > kBufferSize && !FlushBuffer()) {
        m_failed = true;
        return false;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    return true;
}

bool AtomicFileWriter::Commit() {
    if (m_fd < 0 || m_failed) return false;
    const bool ok = FlushBuffer() && ::fchmod(m_fd, 0666 & ~CurrentUmask()) == 0 && ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    const bool renamed = ok && closed && std::rename(m_tempPath.c_str(), m_target.c_str()) == 0;
    if (!renamed) ::unlink(m_tempPath.c_str());
    m_record.reset();
    return renamed;
}

}  // namespace velmora

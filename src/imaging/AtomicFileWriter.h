// Writes a file so that the target name only ever names a complete file: the
// bytes go to a private temporary file in the target's folder, which Commit
// flushes to disk and renames over the target. Until then an existing file of
// that name is left untouched; a writer destroyed without a successful Commit
// removes its temporary file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/TemporaryFiles.h"

namespace velmora {

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the temporary file could not be made.
    bool IsOpen() const { return m_fd >= 0; }
    // Buffered; false once any write has failed.
    bool Write(std::span<const uint8_t> bytes);
    bool Write(uint8_t byte) { return Write(std::span<const uint8_t>(&byte, 1)); }
    // Writes out the buffer, syncs, gives the file the usual permissions and
    // renames it over the target. False (and the target untouched) on failure.
    bool Commit();

private:
    bool FlushBuffer();
    void StartWriteback();
    void Discard();

    std::string m_target;
    std::string m_tempPath;
    std::optional<TemporaryFileRecord> m_record;  // removed even by a process ended at once
    int m_fd = -1;
    bool m_failed = false;
    off_t m_written = 0;         // bytes written to the file so far
    off_t m_writebackStart = 0;  // the first byte not yet handed to writeback
    std::vector<uint8_t> m_buffer;
};

}  // namespace velmora

// Temporary files that must not outlive the process. Their paths are kept in
// a fixed table that a signal handler may read, so that a process ended at
// once (a second Ctrl-C) still removes them on its way out.
#pragma once

#include <string>

namespace velmora {

// Records a temporary file's path for as long as it lives.
class TemporaryFileRecord {
public:
    explicit TemporaryFileRecord(const std::string& path);
    ~TemporaryFileRecord();
    TemporaryFileRecord(const TemporaryFileRecord&) = delete;
    TemporaryFileRecord& operator=(const TemporaryFileRecord&) = delete;

private:
    int m_slot = -1;  // -1: the table was full or the path too long
};

// Removes every recorded temporary file. Safe in a signal handler.
void RemoveTemporaryFilesNow() noexcept;

}  // namespace velmora

// A private folder for working files (named after its use, in the temporary
// directory), removed with everything in it when it goes, whatever happened.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace velmora {

class WorkFolder {
public:
    // Not Ok() when the temporary directory is missing or not writable.
    explicit WorkFolder(const std::string& use) {
        std::error_code ec;
        const auto temp = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        std::string pattern = (temp / ("velmora-" + use + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~WorkFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    bool Ok() const { return !m_path.empty(); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace velmora

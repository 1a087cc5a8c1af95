/*
 * Thin wrappers over stat, lstat, access, readlink and unlink that answer path questions for the
 * rest of the program, turning system failures into false, empty or fallback results.
 */
#include "conversion/FileRoutines.h"

#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmora {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileIsPresent(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string CollapseBackslashes(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        // A leading run of separators becomes one: there are no network paths.
        out.push_back('/');
        while (i < path.size() && path[i] == '/') ++i;
    }
    for (; i < path.size(); ++i) {
        out.push_back(path[i]);
        // "a///b" becomes "a//b", because each skip consumes only the one slash that follows.
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/') ++i;  // one pair becomes one
    }
    return out;
}

std::string InputProblem(const std::string& path) {
    struct stat st {};
    // errno is read straight after stat, before another call can change it.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    return {};
}

std::string ExpandHomeFolder(const std::string& path) {
    // Only "~" alone or "~/..." is expanded; "~name/..." comes back as typed.
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
    const char* home = std::getenv("HOME");
    std::string folder = home && *home ? home : "";
    if (folder.empty()) {
        // Falls back to the password entry when HOME is unset or empty; with neither, the path
        // stays as typed.
        if (const passwd* user = ::getpwuid(::getuid())) folder = user->pw_dir;
    }
    return folder.empty() ? path : folder + path.substr(1);
}

std::string ProgramFolder() {
    std::string buffer(4096, '\0');
    // readlink adds no terminator, so the resize to n bytes gives the text its real length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return "./";
    buffer.resize(static_cast<size_t>(n));
    return FolderOf(buffer);
}

void DeleteTempFile(const std::string& path, const EventPump& pump) {
    Pump(pump);
    if (::unlink(path.c_str()) == 0) return;
    struct stat st {};
    // Folders and symbolic links are left alone, so chmod never changes a folder or a link's
    // target.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return;
    ::chmod(path.c_str(), st.st_mode | S_IWUSR);
    ::unlink(path.c_str());
}

}  // namespace velmora

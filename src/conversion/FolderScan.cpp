/*
 * Walks folder trees with opendir and lstat to gather sub-folders and matching files.
 * ScanFolderTree drives the rest: GetSubDirectories2016 grows the folder list level by level, and
 * ListFiles matches each folder's sorted entries against a ";"-separated pattern. FileAttributes
 * and HasUnusableCharacters then filter paths and names. Folder paths end in "/" throughout, so a
 * child's path is the parent text plus its name.
 */
#include "conversion/FolderScan.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <memory>

#include "conversion/ErrorReport.h"
#include "conversion/FileRoutines.h"

namespace velmora {

namespace {

constexpr const char* kScanContext = "in BrennicTitle2021/08/31.AddFolder.GetSubDirectories2016 ";
constexpr size_t kMaxPath = 4096;
constexpr size_t kMaxName = 255;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The entries of a folder, sorted, without "." and ".."; empty when it
// cannot be read.
std::vector<std::string> SortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* e = readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // Sorting makes the scan order independent of the order in which readdir returns entries.
    std::sort(names.begin(), names.end());
    return names;
}

bool IsRealFolder(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link to a folder is not a real folder here.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int FileAttributes(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return -1;
    int value = 0;
    if (!(st.st_mode & S_IWUSR)) value |= 1;
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // "/tmp/.cache/" is trimmed to "/tmp/.cache", whose name starts with a dot, so a writable
    // hidden folder gives 2 | 16 = 18.
    if (FileNameOf(name).rfind('.', 0) == 0) value |= 2;
    if (S_ISDIR(st.st_mode)) value |= 16;
    if (S_ISREG(st.st_mode)) value |= 32;
    if (S_ISLNK(st.st_mode)) value |= 1024;
    return value;
}

bool IsExistingFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool HasUnusableCharacters(const std::string& name) {
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    // Decodes one UTF-8 sequence per pass: the lead byte fixes the length and its payload bits,
    // and each continuation byte must start with bits 10 and adds six bits.
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        size_t len;
        const unsigned char c = s[i];
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else return true;
        if (i + len > n) return true;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return true;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not valid UTF-8.
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // The bytes C0 AF decode to 0x2F, which is below the two-byte minimum 0x80, so the name is
        // refused.
        if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return true;
        // Correctly encoded C0 and C1 control code points are refused too, and so is "?".
        if (cp < 32 || (cp >= 127 && cp <= 159) || cp == '?') return true;
        i += len;
    }
    return false;
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> patterns;
    std::istringstream list(pattern);
    // Empty pieces from ";;" or a trailing ";" are dropped, so an empty pattern matches nothing.
    for (std::string p; std::getline(list, p, ';');)
        if (!p.empty()) patterns.push_back(p);
    std::vector<std::string> names;
    for (const std::string& name : SortedEntries(base)) {
        // "*.*" takes every file, with or without a dot; hidden names match too.
        const bool matches = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
            // fnmatch with "*.*" needs a dot in the name, so that pattern is compared as text
            // instead; FNM_CASEFOLD is the GNU flag that ignores letter case.
            return p == "*.*" || fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
        });
        // stat follows links, so a link to a file passes and a link to a folder does not.
        if (matches && IsExistingFile(base + name)) names.push_back(name);
    }
    return names;
}

void GetSubDirectories2016(std::vector<std::string>& folders, bool recurse, Reporter& host) {
    ProcedureGuard guard(host, kScanContext);
    std::vector<std::string> found;
    std::vector<std::string> unreadable;
    for (const std::string& folder : folders) {
        if (!IsFolder(folder) || folder.size() >= kMaxPath) continue;
        guard.Run(100, [&] { host.PumpEvents(); });
        // The folder is opened only to learn whether it can be read, and is closed before
        // SortedEntries opens it again.
        std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
        if (!dir) {
            unreadable.push_back(folder);  // dropped from the scan without a word
            continue;
        }
        dir.reset();
        for (const std::string& name : SortedEntries(folder)) {
            guard.Run(102, [&] { host.PumpEvents(); });
            const std::string path = folder + name;
            // Long or badly encoded names are skipped, so such folders and everything under them
            // are left out.
            if (name.size() > kMaxName || HasUnusableCharacters(name)) continue;
            // A symbolically linked folder is never descended into: it may
            // lead back up the tree.
            if (IsRealFolder(path)) found.push_back(path + "/");
        }
    }
    // Unreadable folders are erased after the loop, so the range-for over folders is not
    // disturbed.
    for (const std::string& gone : unreadable) {
        const auto at = std::find(folders.begin(), folders.end(), gone);
        if (at != folders.end()) folders.erase(at);
    }
    // The recursive call appends the deeper levels to found itself, so found holds children, then
    // grandchildren, and so on; appending it to folders gives breadth-first order.
    if (recurse && !found.empty()) GetSubDirectories2016(found, true, host);
    for (const std::string& q : found) {
        if (!IsFolder(q)) continue;
        guard.Run(104, [&] { host.PumpEvents(); });
        folders.push_back(q);
    }
}

std::string ExtensionPattern(const std::string& typed) {
    std::string spaced = typed;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::replace(spaced.begin(), spaced.end(), ';', ' ');
    std::istringstream words(spaced);
    std::string pattern;
    for (std::string word; words >> word;) {
        if (word == "*" || word == "*.*") return "*.*";
        if (word.rfind("*.", 0) == 0) word = word.substr(2);
        else if (word[0] == '.') word = word.substr(1);
        // "avi, .mp4 *.swf" becomes "*.avi;*.mp4;*.swf".
        if (!word.empty()) pattern += (pattern.empty() ? "*." : ";*.") + word;
    }
    return pattern;
}

std::vector<std::string> ScanFolderTree(const std::string& folder, const std::string& pattern, Reporter& host) {
    std::vector<std::string> folders = {folder.empty() || folder.back() == '/' ? folder : folder + "/"};
    GetSubDirectories2016(folders, true, host);
    std::vector<std::string> files;
    for (const std::string& f : folders) {
        // The trailing "/" is cut because the path is rebuilt as dir + "/" + name below; the root
        // "/" is kept whole.
        const std::string dir = f.size() > 1 ? f.substr(0, f.size() - 1) : f;
        for (const std::string& name : ListFiles(dir, pattern)) {
            if (name[0] == '~') continue;
            const std::string path = CollapseBackslashes(dir + "/" + name);
            // 34 is hidden 2 plus regular file 32 with no read-only bit, so a hidden read-only
            // file (35) is still taken.
            if (IsExistingFile(path) && FileAttributes(path) != 34) files.push_back(path);
        }
    }
    return files;
}

}  // namespace velmora

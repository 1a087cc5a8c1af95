/*
 * Splits "/"-separated path text into file name, stem, upper-cased extension and folder with
 * find_last_of alone. FolderOf and FileNameOf split at the same slash, so joining their results
 * gives the path back.
 */
#include "imaging/PathText.h"

#include <algorithm>
#include <cctype>

namespace velmora {

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StripExtension(const std::string& name) {
    const auto dot = name.find_last_of('.');
    // A leading dot (".profile") counts as part of the name, not as an extension.
    if (name.empty() || dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string ExtensionOf(const std::string& path) {
    const auto dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace velmora

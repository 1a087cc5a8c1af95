// The parts of a path as text, "/" being the only separator. Nothing here
// looks at the file system.
#pragma once

#include <string>

namespace velmora {

// The text after the last "/"; the whole text when there is none.
std::string FileNameOf(const std::string& path);
// The name before its last ".", when that dot stands after the first
// character: "my.clip.avi" gives "my.clip", ".avi" stays ".avi".
std::string StripExtension(const std::string& name);
// The text after the last "." of the whole path, upper-cased ("AVI"); the
// whole path when it has no dot.
std::string ExtensionOf(const std::string& path);
// The text up to and including the last "/"; empty when there is none.
std::string FolderOf(const std::string& path);

}  // namespace velmora

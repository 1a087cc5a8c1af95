// Collecting files from folder trees: the folders of a tree breadth-first,
// the files of a folder by pattern, and the tests applied to names and files.
// Symbolically linked folders are never descended into, and folders that
// cannot be read are dropped without a word.
#pragma once

#include <string>
#include <vector>

#include "conversion/ConversionHost.h"

namespace velmora {

// Appends to `folders` (each ending in "/") their sub-folders, and with
// recurse every deeper level: the start folders, their children, their
// grandchildren, ... each level in sorted name order. Runs the event pump
// between folders; unexpected failures are reported through the host.
void GetSubDirectories2016(std::vector<std::string>& folders, bool recurse, Reporter& host);

// The names (not paths) of the files in folder matching pattern ("*.avi",
// "*.*" for every file; several patterns apart by ";", "*.avi;*.mp4"; letter
// case ignored), hidden files included, sorted; only names that pass
// IsExistingFile.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern);

// True for an existing file (not a folder) that can be looked at.
bool IsExistingFile(const std::string& path);

// True when the name holds code points below 32 or from 127 to 159, "?", or
// bytes that are not valid UTF-8.
bool HasUnusableCharacters(const std::string& name);

// Attribute value of a path in the classic bit form: read-only 1 (no write
// permission for the owner), hidden 2 (name starts with "."), directory 16,
// archive 32 (a regular file), reparse point 1024 (a symbolic link); -1 when
// it cannot be read.
int FileAttributes(const std::string& path);

// The scan pattern of the extensions a person types: "avi", "avi swf mp4",
// "avi, mp4" or ".avi" ("*.avi;*.swf;*.mp4"); "*" or "*.*" for every file.
std::string ExtensionPattern(const std::string& typed);

// The files of every folder of the tree at `folder` that a scan adds: names
// matching pattern, not starting with "~", existing, and not hidden writable
// regular files (attribute value 34); separators collapsed.
std::vector<std::string> ScanFolderTree(const std::string& folder, const std::string& pattern, Reporter& host);

}  // namespace velmora

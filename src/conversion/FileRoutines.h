// Small path and file routines shared by the runner, the jobs and the window.
// "/" is the only separator; none of them reports an error to its caller.
#pragma once

#include <string>

#include "imaging/PathText.h"
#include "imaging/Progress.h"

namespace velmora {

// True for an existing folder ("/" included); false for files, missing paths
// and empty text.
bool IsFolder(const std::string& path);
// True when the path's attributes can be read.
bool FileIsPresent(const std::string& path);
// Replaces pairs of "/" by one in a left-to-right pass; a leading run of
// separators becomes a single "/".
std::string CollapseBackslashes(const std::string& path);
// Why the file cannot be an input, in plain words ("no such file", "not a
// regular file", "cannot be read: ..."); empty when it can be read.
std::string InputProblem(const std::string& path);
// A path typed by a person with "~" or "~/..." at its start made to name
// the home folder; anything else unchanged.
std::string ExpandHomeFolder(const std::string& path);
// The folder of the running executable, ending in "/": the program's
// companion files (skin, cursors, samples, tools) lie there.
std::string ProgramFolder();
// Lets events run, deletes the file, and when that fails gives the owner write
// permission and tries once more. Failures are ignored.
void DeleteTempFile(const std::string& path, const EventPump& pump = {});

}  // namespace velmora

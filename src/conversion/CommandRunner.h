// Running outside programs: capture a program's output, or start one and wait
// for it while the window stays responsive. Programs are started from an
// argument vector, never through a shell, so quotes, spaces or "$" in paths
// change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"

namespace velmora {

inline constexpr const char* kCreateProcessFailed = "Failed to create process, check the path of the command line.";

// Runs the program and returns everything it writes to standard output (and
// standard error when captureErrors), read 1024 bytes at a time with the event
// pump between reads; a stream that is not captured goes to /dev/null. When
// the program cannot be started, the result is kCreateProcessFailed; with
// neither capture flag set, the invalid procedure call error is raised and
// nothing runs. Text is UTF-8 throughout, so convertFromConsole changes
// nothing.
//
// The output is complete once the program closes it: a program that lingers
// after that is given a short grace to exit and is then ended, so it can
// never stall the caller. exitCode, when given, receives the exit code (-1
// when the program could not start or had to be ended).
std::string GetCommandOutput(const std::vector<std::string>& argv, bool captureOutput = true,
                             bool captureErrors = false, bool convertFromConsole = true, const EventPump& pump = {},
                             int32_t* exitCode = nullptr);

// Starts the program (its output discarded) and waits for it in 100 ms steps,
// letting events run. With a progress bar, after five seconds the caption
// shows caption + ", Please wait.. " and a count, and every fifteen seconds the
// value moves on by a tenth of an entry's share; at the end the caption is
// restored ("Progress Bar" when caption is empty). Returns the exit code, or
// the start error's number plus -2147221504 when the program cannot start.
// An entryCount of 0 with a progress bar raises the division-by-zero error
// once the count is shown.
int32_t ShellAndWait(const std::vector<std::string>& argv, int32_t windowStyle = 6, ProgressBar* progress = nullptr,
                     const std::string& caption = {}, int32_t startValue = 0, int32_t entryCount = 1,
                     const EventPump& pump = {});

}  // namespace velmora

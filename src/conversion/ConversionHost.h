// What the conversion core needs from the front end that drives it (the main
// window, the command line, or a test): the file list and the output choices,
// the progress bar, the busy pointer, messages, the error report and the
// event pump, and where each entry's outcome is told. The core talks to the
// user only through this interface.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/ConversionOptions.h"
#include "imaging/Progress.h"
#include "video/AviWriter.h"

namespace velmora {

// Thrown by a host's PumpEvents to end a run at once (the window is closing,
// or the user asked to stop): guarded procedures let it through, and
// everything a run holds is released as it unwinds, temporary files included.
struct ConversionAborted {};

// The caption of the progress bar between runs.
inline constexpr const char* kIdleCaption = "Progress Bar";

// The main window's progress bar: a progress sink with a caption.
class ProgressBar : public ProgressSink {
public:
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() = 0;
    virtual int32_t Value() = 0;
    // Back to the look between runs: value 0 and the idle caption.
    virtual void ShowIdle() {
        SetValue(0);
        SetCaption(kIdleCaption);
    }
};

// Where the GIF of an entry goes.
enum class OutputPlace {
    ChosenFolder,  // "Save results to this folder:" (the output folder text)
    BesideInput,   // "Save results in folder of original file"
};

// What became of one entry of the file list.
struct EntryOutcome {
    enum class Kind { Converted, Failed, Skipped };
    Kind kind = Kind::Skipped;
    std::string reason;      // in plain words, for a failed or skipped entry
    std::string outputPath;  // the GIF written, for a converted entry
    std::string warning;     // what a converted entry's GIF lacks, in plain words; empty when nothing

    static EntryOutcome Converted(std::string path, std::string warning = {}) {
        return {Kind::Converted, {}, std::move(path), std::move(warning)};
    }
    static EntryOutcome Failed(std::string why) { return {Kind::Failed, std::move(why), {}, {}}; }
    static EntryOutcome Skipped(std::string why) { return {Kind::Skipped, std::move(why), {}, {}}; }
};

// What a guarded procedure and a folder scan need of the front end: the
// event pump and the error report.
class Reporter {
public:
    virtual ~Reporter() = default;
    // Lets pending window events run (nothing without a window).
    virtual void PumpEvents() = 0;
    // The "Application Error" report with the composed text.
    virtual void ShowErrorReport(const std::string& text) = 0;
    // The address the error report asks the user to write to.
    virtual std::string SupportAddress() = 0;
};

class ConversionHost : public Reporter {
public:

    // The file list (1-based), read whole when a run starts.
    virtual int32_t EntryCount() = 0;
    virtual std::string EntryText(int32_t nEntry) = 0;
    // The output choice and the output folder as typed; read for every entry.
    virtual OutputPlace OutputPlaceChoice() = 0;
    virtual std::string OutputFolderText() = 0;
    // The frames-per-second text of SWF movies, as typed.
    virtual std::string FramesPerSecondText() = 0;
    // The GIF options (palette, dithering, storing only what changes, size,
    // rate, trimming); read for every entry. The defaults make the classic
    // GIFs: the colour cube, ordered dithering, every frame whole.
    virtual ConversionOptions GifOptions() { return {}; }

    // The progress bar (ProgressBar1 of the window).
    virtual ProgressBar& Progress() = 0;

    // The busy pointer (the hourglass), which doubles as the busy flag.
    virtual void SetBusy(bool busy) = 0;
    virtual bool IsBusy() = 0;

    // A plain message with an OK button, titled with the application's title.
    virtual void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) = 0;

    // The video compression choice for the temporary AVI of an SWF movie:
    // true with the choice made, false when the user cancels.
    virtual bool ChooseAviCompression(AviCompressionOptions& options) = 0;

    // Entry nEntry's turn has come; the GIF it is to write (replacing: a
    // file of that name is there, from an earlier run); and what became of it.
    virtual void EntryStarted(int32_t /*nEntry*/, const std::string& /*inputPath*/) {}
    virtual void EntryNamed(int32_t /*nEntry*/, const std::string& /*outputPath*/, bool /*replacing*/) {}
    virtual void EntryFinished(int32_t /*nEntry*/, const EntryOutcome& /*outcome*/) {}
};

}  // namespace velmora

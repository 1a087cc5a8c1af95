// What the conversion core needs from the front end that drives it (the main
// window, the command line, or a test): the file list and the output choices,
// the progress bar, the busy pointer, messages, the error report and the
// event pump. The core talks to the user only through this interface.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/Progress.h"
#include "video/AviWriter.h"

namespace velmora {

// Thrown by a host's PumpEvents to end a run at once (the window is closing):
// guarded procedures let it through, and everything a run holds is released
// as it unwinds, temporary files included.
struct ConversionAborted {};

// The main window's progress bar: a progress sink with a caption.
class ProgressBar : public ProgressSink {
public:
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() = 0;
    virtual int32_t Value() = 0;
};

class ConversionHost {
public:
    virtual ~ConversionHost() = default;

    // The file list, read by position when an entry's turn comes (1-based).
    virtual int32_t EntryCount() = 0;
    virtual std::string EntryText(int32_t nEntry) = 0;
    // "Save results to this folder:" and "Save results in folder of original file".
    virtual bool IsOption1Selected() = 0;
    virtual bool IsOption2Selected() = 0;
    // The texts of Text1 (the output folder) and txtFPS (frames per second), as typed.
    virtual std::string Text1Text() = 0;
    virtual std::string TxtFPSText() = 0;

    // The progress bar, ProgressBar1 of the window.
    virtual ProgressBar& Progress() = 0;

    // The busy pointer (the hourglass), which doubles as the busy flag.
    virtual void SetBusy(bool busy) = 0;
    virtual bool IsBusy() = 0;

    // A plain message with an OK button, titled with the application's title.
    virtual void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) = 0;
    // The "Application Error" report with the composed text.
    virtual void ShowErrorReport(const std::string& text) = 0;
    // The address the error report asks the user to write to.
    virtual std::string SupportAddress() = 0;

    // The video compression dialog for the temporary AVI of an SWF movie:
    // true with the choice made, false when the user cancels.
    virtual bool AVISaveOptions(AviCompressionOptions& options) = 0;

    // Lets pending window events run (nothing without a window).
    virtual void PumpEvents() = 0;
};

}  // namespace velmora

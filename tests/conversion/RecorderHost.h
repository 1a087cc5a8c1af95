// A conversion host for tests: the file list and options are plain fields,
// and everything the core shows or sets is recorded in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"

namespace velmora::test {

// Serves as both the conversion host and its own progress bar: Progress() returns *this, so
// whatever the core sets on the bar lands in this same object, and each caption also joins the
// event log beside messages and busy changes.
class RecorderHost : public ConversionHost, public ProgressBar {
public:
    std::vector<std::string> entries;
    OutputPlace place = OutputPlace::ChosenFolder;
    std::string outputFolder;
    std::string fps = "5";
    // Called from PumpEvents when set; a test can throw from it to end a run from inside, as a
    // closing window would.
    std::function<void()> onPump;

    std::vector<std::string> events;    // "message: ...", "error: ...", "busy: 1", "caption: ..."
    std::vector<std::string> messages;  // the plain messages alone
    // Starts at -1 so a test can tell a bar never set from one set back to 0.
    int32_t progressValue = -1;
    std::string caption;

    int32_t EntryCount() override { return static_cast<int32_t>(entries.size()); }
    // The core numbers entries from 1, so EntryText(1) reads entries[0]; at() throws
    // std::out_of_range for any number outside 1..EntryCount().
    std::string EntryText(int32_t n) override { return entries.at(static_cast<size_t>(n - 1)); }
    OutputPlace OutputPlaceChoice() override { return place; }
    std::string OutputFolderText() override { return outputFolder; }
    std::string FramesPerSecondText() override { return fps; }
    ProgressBar& Progress() override { return *this; }
    void SetBusy(bool b) override {
        busy = b;
        events.push_back(std::string("busy: ") + (b ? "1" : "0"));
    }
    bool IsBusy() override { return busy; }
    void ShowMessage(const std::string& text, MessageIcon = MessageIcon::None) override {
        messages.push_back(text);
        events.push_back("message: " + text);
    }
    void ShowErrorReport(const std::string& text) override { events.push_back("error: " + text); }
    std::string SupportAddress() override { return "help@example.org"; }
    void PumpEvents() override {
        if (onPump) onPump();
    }
    void SetCaption(const std::string& c) override {
        caption = c;
        events.push_back("caption: " + c);
    }
    // The maximum is not kept; only the latest value and caption can be checked.
    void SetMax(int32_t) override {}
    void SetValue(int32_t v) override { progressValue = v; }
    std::string Caption() override { return caption; }
    int32_t Value() override { return progressValue; }
    // Outcomes are appended in call order and the entry number is dropped, so tests index them by
    // position.
    void EntryFinished(int32_t, const EntryOutcome& outcome) override { outcomes.push_back(outcome); }
    // Each call is logged first. A refusal then leaves the core's options untouched, while an
    // acceptance overwrites them with the compression field.
    bool ChooseAviCompression(AviCompressionOptions& options) override {
        events.push_back("compression dialog");
        if (!acceptCompression) return false;
        options = compression;
        return true;
    }
    bool acceptCompression = true;
    AviCompressionOptions compression;

    bool busy = false;
    std::vector<EntryOutcome> outcomes;  // one per entry, in order
};

}  // namespace velmora::test

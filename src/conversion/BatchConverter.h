// The conversion side of the main window: "Start Converting" walks the file
// list and converts every AVI (and SWF) entry into an animated GIF, through
// one host that stands for the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "conversion/ConversionHost.h"
#include "gif/cGIF.h"

namespace velmora {

// The output base of one entry ("folder/name."): in the folder of Text1 with
// option 1, beside the input with option 2, separators collapsed; with
// neither selected the previous entry's base is kept.
std::string DeriveOutputBase(const std::string& inputPath, bool option1, bool option2, const std::string& text1,
                             const std::string& previousBase);

class BatchConverter {
public:
    explicit BatchConverter(ConversionHost& host) : m_host(host) {}

    // "Start Converting": converts the entries top to bottom and ends with
    // "Done."; a press while a run is under way does nothing.
    void PushButton2_Click();

    // One AVI file to one GIF file; reports its own failures to the user.
    void ConvertAVIToGIF(const std::string& inputPath, const std::string& outputPath);

    // The window's GIF document, created on first use.
    cGIF& GIF();
    void ReleaseGIFDocument() { m_cGIF.reset(); }
    bool HasGIFDocument() const { return m_cGIF != nullptr; }

    bool IsConverting() const { return m_Converting; }

    // The dither method the jobs select before importing (1, ordered, unless
    // a front end chooses another).
    void SetJobDitherMethod(int32_t method) { m_jobDitherMethod = method; }

private:
    ConversionHost& m_host;
    bool m_Converting = false;
    std::unique_ptr<cGIF> m_cGIF;
    int32_t m_jobDitherMethod = 1;
};

}  // namespace velmora

// The SWF road: list and extract a movie's JPEG images with swfextract,
// assemble them into a temporary AVI, and convert that like any AVI file.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "conversion/SwfJob.h"

#include "conversion/CommandRunner.h"
#include "conversion/ErrorReport.h"
#include "conversion/FileRoutines.h"
#include "conversion/TextParsing.h"
#include "conversion/WorkFolder.h"
#include "imaging/BmpFile.h"
#include "imaging/JpegFile.h"
#include "imaging/MemoryBudget.h"
#include "imaging/VbError.h"
#include "video/cDIBAVI.h"
#include "engine/AviToGif.h"
#include "gif/cGIF.h"

namespace velmora {

namespace {

// The procedure context that every guard and failure report of SwfJob::Convert names.
const std::string kSwfContext = ErrorContext("Form1", "ConvertSWFToGIF");
// A range piece expands to at most this many identifiers.
constexpr int64_t kMaxRange = 65536;

// Takes plain digits only, at most 12 of them, so the value stays below 10^12 and cannot overflow:
// "007" gives 7, while "-3", " 3" and "" fail. On failure `value` may hold part of a number, so
// callers read it only after true.
bool ParseWhole(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

// Reads with the user's decimal mark, so "12,5" is 12.5 under a comma locale; rounding halves to
// even turns 12.5 into 12 and 13.5 into 14 before CheckedInt16 narrows it.
int16_t FrameRateOf(const std::string& text) {
    const std::optional<double> value = ParseTypedDecimal(text, UserDecimalMark());
    if (!value) Raise(VbErr::TypeMismatch);
    return CheckedInt16(RoundHalfEven(*value));
}

namespace {

// Whether the first image can be decoded in the memory left and its bitmap
// and a frame of it written to the working folder: a movie of a few tiny
// JPEGs may declare pictures of gigabytes.
bool FirstImageFits(const std::string& jpeg, const std::string& folder) {
    int width = 0, height = 0;
    if (!JpegDimensions(jpeg, width, height)) return true;  // the assembly reports what is wrong with it
    // One decoded frame as a 24-bit bitmap with padded rows: 10000 x 10000 pixels gives 30000-byte
    // rows, so 300,000,000 bytes.
    const uint64_t bytes = static_cast<uint64_t>(BitmapRowBytes(width, 24)) * static_cast<uint64_t>(height);
    const uint64_t memory = AvailableMemory();
    // Needs four frames' worth of memory and two of disk, so the example needs over 1.2e9 bytes
    // free in memory and 6e8 on disk; an AvailableMemory of 0 skips the memory test.
    return (memory == 0 || 4 * bytes < memory) && 2 * bytes < FreeDiskSpace(folder);
}

// What a GIF of a movie lacks when some of its images cannot be read.
std::string LeftOutWarning(const std::vector<int32_t>& images, int32_t total) {
    // No unreadable images gives "", so the outcome carries no warning.
    if (images.empty()) return {};
    std::string list;
    for (size_t i = 0; i < images.size(); ++i) {
        // Commas go between items and " and " before the last: {3, 7, 9} of 12 gives "images 3, 7
        // and 9 of 12 cannot be read and were left out".
        if (i > 0) list += i + 1 == images.size() ? " and " : ", ";
        list += std::to_string(images[i]);
    }
    const bool one = images.size() == 1;
    return std::string(one ? "image " : "images ") + list + " of " + std::to_string(total) +
           (one ? " cannot be read and was left out" : " cannot be read and were left out");
}

}  // namespace

std::vector<std::string> ListedImageIds(const std::string& line) {
    std::string rest;
    // The first marker found wins; with neither, `rest` stays empty and no identifiers come back.
    for (const char* marker : {"JPEGs: ID(s)", "JPEG: ID(s)"}) {
        const auto at = line.find(marker);
        if (at != std::string::npos) {
            rest = line.substr(at + std::strlen(marker));
            break;
        }
    }
    std::vector<std::string> ids;
    std::string piece;
    std::istringstream pieces(TrimBlanks(rest));
    while (std::getline(pieces, piece, ',')) {
        piece = TrimBlanks(piece);
        if (piece.empty()) continue;
        // Some listing tools print runs of consecutive identifiers as "a-b".
        const auto dash = piece.find('-');
        int64_t from = 0, to = 0;
        // A range expands only when both ends are plain digits, in order and fewer than kMaxRange
        // apart: "3-5" gives 3, 4, 5, while "5-3", "-1" or "a-b" stays one identifier as written.
        if (dash != std::string::npos && ParseWhole(TrimBlanks(piece.substr(0, dash)), from) &&
            ParseWhole(TrimBlanks(piece.substr(dash + 1)), to) && from <= to && to - from < kMaxRange) {
            for (int64_t id = from; id <= to; ++id) ids.push_back(std::to_string(id));
        } else {
            ids.push_back(piece);
        }
    }
    return ids;
}

EntryOutcome SwfJob::Convert(const std::string& inputPath, const std::string& outputPath, const ConversionOptions& options,
                            cGIF& document) {
    ProcedureGuard guard(m_host, kSwfContext);
    const EventPump pump = [this] { m_host.PumpEvents(); };
    // The folder and every image, bitmap and AVI in it are removed when Convert returns, on every
    // path.
    const WorkFolder work("swf");
    if (!work.Ok()) return FailWith(m_host, guard, 116, "Unexpected error creating GIF file.");
    const std::string tool = m_swfExtract.empty() ? ProgramFolder() + "swfextract" : m_swfExtract;

    // The tool's messages come with the listing; they match no marker.
    std::vector<std::string> lines;
    std::string listing;
    // Only an exit status of 0 lets the listing through below.
    int32_t listed = -1;
    guard.Run(100, [&] {
        listing = GetCommandOutput({tool, "--", inputPath}, true, true, true, pump, &listed);
        std::istringstream text(listing);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
    });
    // A tool that never started is told apart before the exit status is looked at.
    if (listing == kCreateProcessFailed) return EntryOutcome::Failed("the SWF tool (swfextract) cannot be started");
    if (listed != 0) {
        const auto message = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.rfind("swfextract: ", 0) == 0; });
        if (message == lines.end()) return EntryOutcome::Failed("the movie cannot be read");
        // The tool names the file first; the outcome belongs to it anyway.
        std::string why = message->substr(12);
        if (why.rfind(inputPath + ": ", 0) == 0) why = why.substr(inputPath.size() + 2);
        return EntryOutcome::Failed("the movie cannot be read: " + why);
    }
    // Files are numbered SWF_1, SWF_2 and on in listing order, not by the movie's identifiers; the
    // counter advances whatever the extraction did, so an image that failed to extract later shows
    // as left out under its own number.
    int32_t counter = 1;
    for (const std::string& line : lines) {
        std::vector<std::string> ids;
        guard.Run(102, [&] { ids = ListedImageIds(line); });
        for (const std::string& id : ids) {
            guard.Run(104, [&] {
                ProgressBar& progress = m_host.Progress();
                ShellAndWait({tool, "-j", id, "-o", work.File("SWF_" + std::to_string(counter) + ".jpg"), "--",
                              inputPath},
                             0, &progress, progress.Caption(), progress.Value(), m_host.EntryCount(), pump);
            });
            ++counter;
        }
    }
    // One image per listed identifier, so this counts identifiers, not files that were actually
    // extracted.
    m_TotalImageCount = counter - 1;
    if (m_TotalImageCount <= 0) return EntryOutcome::Skipped("no JPEG images in this movie");
    // Checked before the assembly, which would decode the image at full size.
    if (!FirstImageFits(work.File("SWF_1.jpg"), work.Path()))
        return FailWith(m_host, guard, 116, "Unexpected error creating GIF file.");

    const std::string tempAvi = work.File("temp.avi");
    // The job object serves movie after movie, so what WriteImagesToAVI records is cleared first.
    m_leftOutImages.clear();
    m_cancelled = false;
    guard.Run(106, [&] { WriteImagesToAVI(work.Path(), tempAvi, FrameRateOf(m_host.FramesPerSecondText())); });
    guard.Run(110, [&] { document.Destroy(); });
    StreamResult result = StreamResult::ReadFailed;
    guard.Run(112, [&] { result = AviFileToGif(tempAvi, outputPath, options, &m_host.Progress(), pump); });
    // FailWith runs in both cases; a cancelled compression dialog changes only the outcome
    // returned.
    if (result == StreamResult::ReadFailed) {
        guard.Run(114, [&] { DeleteTempFile(tempAvi, pump); });
        EntryOutcome failed = FailWith(m_host, guard, 116, "Unexpected error creating GIF file.");
        // A cancelled compression dialog left the AVI empty: the user's choice.
        return m_cancelled ? EntryOutcome::Skipped("cancelled") : failed;
    }
    // Converted, with the left-out images named as a warning.
    EntryOutcome outcome = EntryOutcome::Converted(outputPath, LeftOutWarning(m_leftOutImages, m_TotalImageCount));
    if (result == StreamResult::WriteFailed) {
        // The busy state is cleared before the save failure is reported.
        guard.Run(126, [&] { m_host.SetBusy(false); });
        outcome = FailWith(m_host, guard, 128, "Unexpected error saving GIF file.");
    }
    guard.Run(132, [&] { DeleteTempFile(tempAvi, pump); });
    return outcome;
}

void SwfJob::WriteImagesToAVI(const std::string& folder, const std::string& aviPath, int16_t frameRate) {
    const EventPump pump = [this] { m_host.PumpEvents(); };
    const auto image = [&](int32_t n) { return folder + "/SWF_" + std::to_string(n) + ".jpg"; };
    const std::string bitmap = folder + "/temp.bmp";
    bool failed = false;

    auto writer = AviWriter::AVIFileOpen(aviPath);
    if (!writer) {
        m_host.ShowMessage("There was an error writing to file");
        return;
    }
    cDIBAVI dib([this](const std::string& text, MessageIcon icon) { m_host.ShowMessage(text, icon); });
    // The result of the decoding is not checked here; if it failed, CreateFromFile below fails and
    // reports it.
    JpegFileToBitmapFile(image(1), bitmap);
    if (!dib.CreateFromFile(bitmap)) {
        m_host.ShowMessage("Could not load first bitmap file in list!");
        writer->AVIFileRelease();
        return;
    }
    AviStreamHeader header;
    // Clamped so that a rate of 60 becomes 30 and 0 becomes 1.
    header.rate = std::clamp<int32_t>(frameRate, 1, 30);
    header.width = dib.Width();
    // A DIB's height is negative for top-down bitmaps, and the stream header needs the row count.
    header.height = std::abs(dib.Height());
    header.suggestedBufferSize = static_cast<uint32_t>(dib.SizeImage());
    const std::vector<uint8_t> format(dib.PointerToBitmapInfo().begin(), dib.PointerToBitmapInfo().end());
    AviCompressionOptions options;
    bool cancelled = false;
    // Each step runs only if the one before it succeeded; after any failure or a cancel no frame
    // is written, but the file is still released below.
    if (!writer->AVIFileCreateStream(header)) {
        failed = true;
    } else if (!m_host.ChooseAviCompression(options)) {
        cancelled = true;  // nothing is written and nothing is said
        m_cancelled = true;
    } else if (!writer->AVIMakeCompressedStream(options) || !writer->AVIStreamSetFormat(format)) {
        failed = true;
    } else {
        m_host.Progress().SetMax(m_TotalImageCount);
        m_host.Progress().SetValue(0);
        // An image that cannot be read is left out, and the job says so with
        // its outcome; the images after it still go in.
        const uint64_t rawBytes = static_cast<uint64_t>(dib.SizeImage()) * static_cast<uint64_t>(m_TotalImageCount);
        if (options.compressor == AviCompressionOptions::Compressor::FullFrames && rawBytes > FreeDiskSpace(folder)) {
            failed = true;
        }
        // Counts only frames actually written, so left-out images leave no gaps: if image 3 of 4
        // is unreadable, images 1, 2 and 4 become samples 0, 1 and 2.
        int64_t written = 0;
        for (int32_t i = 1; i <= m_TotalImageCount && !failed; ++i) {
            // Image 1 was loaded into dib before the stream was set up.
            bool read = i == 1;  // the first image is loaded already
            if (!read) {
                // A runtime error raised while decoding counts as an unreadable image instead of
                // ending the whole loop.
                read = CompletesWithoutRuntimeError([&] { JpegFileToBitmapFile(image(i), bitmap); }) &&
                       dib.CreateFromFile(bitmap);
                if (!read) m_leftOutImages.push_back(i);
            }
            if (read) {
                const BitmapView view{dib.PointerToBits(), dib.Width(), dib.Height(), dib.BitCount()};
                if (!writer->AVIStreamWrite(written++, view)) failed = true;
            }
            // Each image and its bitmap are deleted whether or not the image was written, which
            // keeps disk use near one image.
            DeleteTempFile(image(i), pump);
            DeleteTempFile(bitmap, pump);
            m_host.Progress().SetValue(i);
        }
    }
    // Release always runs; its failure is reported only when the dialog was not cancelled, so a
    // cancel stays silent.
    const bool released = writer->AVIFileRelease();
    if (failed || (!released && !cancelled)) m_host.ShowMessage("There was an error writing to file");
}

}  // namespace velmora

// velmora-cli: converts AVI files and SWF movies to animated GIFs from the
// command line.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "cli/CliHost.h"
#include "conversion/BatchConverter.h"
#include "conversion/ErrorReport.h"
#include "conversion/SizeEstimate.h"
#include "conversion/TextParsing.h"
#include "imaging/MemoryBudget.h"
#include "imaging/TemporaryFiles.h"
#include "imaging/VbError.h"

namespace {

// The help text; the manual page is made from it (help2man), so that the
// two say the same.
constexpr const char* kUsage =
    "Usage: velmora-cli [OPTION]... FILE...\n"
    "Converts videos (AVI, MP4, MOV, MKV, WebM, MPEG, TS, WMV, FLV, OGV, 3GP, animated\n"
    "GIF) and SWF movies to animated GIF files, one GIF per input.\n"
    "\n"
    "Options:\n"
    "  -o DIR           write the GIFs into DIR (default: the current folder)\n"
    "  --beside         write each GIF into the folder of its input file\n"
    "  --fps N          frames per second for SWF images, 1 to 30 (default 5)\n"
    "  --swf M          SWF movies: images (default), a slideshow of their JPEG\n"
    "                   images; or render, drawn as they play (shapes, bitmaps,\n"
    "                   sprites) at their own frame rate and stage size\n"
    "  --palette P      cube: the 6x6x6 colour cube (default); optimal: fitted to\n"
    "                   the first frame; adaptive: chosen from the whole clip\n"
    "  --dither D       nearest, ordered (default; diffusion with --palette\n"
    "                   adaptive) or diffusion\n"
    "  --optimize       store only what changes from frame to frame (smaller files)\n"
    "  --width W        at most W pixels wide, the height following; smooth scaling\n"
    "  --rate N         at most N frames a second\n"
    "  --avi-codec C    how SWF images are stored on their way to the GIF: raw\n"
    "                   (uncompressed, default) or mjpeg\n"
    "  --start T        begin videos and animated GIFs at T (seconds, or\n"
    "                   h:mm:ss.xx); not AVI files and SWF movies (AVI files too\n"
    "                   with --quality or --max-size, which read them as videos)\n"
    "  --duration T     convert T of each video or animated GIF (above 0)\n"
    "  --lossy N        lossy compression, 0 (exact, default) to 200: pixels may\n"
    "                   take nearby colours where that makes the file smaller,\n"
    "                   and the clip's own palette has fewer (146 at 80); 80 is\n"
    "                   a typical choice\n"
    "  --colors N       at most N colours (2 to 255) in the clip's own palette\n"
    "                   (--palette adaptive, or --quality); fewer make smaller\n"
    "                   files\n"
    "  --quality Q      1 to 100: the palette, dithering, lossiness and frame\n"
    "                   storage for that quality (90 and up: exact; below: ever\n"
    "                   lossier); --palette, --dither and --lossy still choose\n"
    "  --max-size S     make each video's GIF fit within S bytes, or with a unit:\n"
    "                   kB, MB, GB (powers of 1000), KiB, MiB, GiB (powers of\n"
    "                   1024), as in 2MB; spends room to spare on showing each\n"
    "                   frame's own grain, else gives up lossiness and colours,\n"
    "                   then frame rate, then width as needed (a --rate or\n"
    "                   --width stays fixed)\n"
    "  --speed F        play F times as fast, 0.25 to 4 (default 1)\n"
    "  --loop L         forever, once, or a number of times to play (default:\n"
    "                   forever, or as an animated GIF input says)\n"
    "  --estimate       convert nothing: say about how big each video's GIF would\n"
    "                   be, from a few seconds of it made with these options\n"
    "  -j N             convert N files at once (default: one per core)\n"
    "  -q               print nothing but errors and warnings\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status:\n"
    "  0 when every input was converted; 1 when an input gave no GIF or the output\n"
    "  folder does not exist; 2 for a usage error; 128 + the signal's number when\n"
    "  ended by a signal (130 for Ctrl-C, 143 for SIGTERM).\n";

// The names of the choices on the command line.
template <typename T>
struct Name {
    // The word typed on the command line, matched exactly and case-sensitively by Named.
    const char* text;
    T value;
};
// "optimal" selects the first-frame palette and "adaptive" the whole-clip one; main later turns on
// diffusion for the latter unless --dither was given.
constexpr Name<velmora::PaletteKind> kPalettes[] = {{"cube", velmora::PaletteKind::Cube},
                                                    {"optimal", velmora::PaletteKind::FirstFrame},
                                                    {"adaptive", velmora::PaletteKind::WholeClip}};
constexpr Name<velmora::DitherMethod> kDitherMethods[] = {{"nearest", velmora::DitherMethod::Nearest},
                                                          {"ordered", velmora::DitherMethod::Ordered},
                                                          {"diffusion", velmora::DitherMethod::Diffusion}};

// The choice named by text; nullopt for no text or an unknown name.
template <typename T, size_t N>
std::optional<T> Named(const char* text, const Name<T> (&names)[N]) {
    // A null text, which value() gives when the option is the last argument, never matches, so the
    // option reports its usage error.
    for (const Name<T>& name : names)
        if (text && std::strcmp(text, name.text) == 0) return name.value;
    return std::nullopt;
}

// "13.7 MB (13692003 bytes)".
std::string SizeText(uint64_t bytes) {
    char text[64];
    // Below 1000 the count stands alone; below 1000000 it is shown in kB, above that in MB, with
    // one decimal. For example, 1500 gives "1.5 kB (1500 bytes)".
    if (bytes < 1000) std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s (%llu bytes)", bytes < 1000000 ? bytes / 1e3 : bytes / 1e6,
                      bytes < 1000000 ? "kB" : "MB", static_cast<unsigned long long>(bytes));
    return text;
}

// Every usage error is one line on standard error and exits with status 2, as the help text says.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "velmora-cli: %s (see velmora-cli --help)\n", message.c_str());
    return 2;
}

// The signal that asked the run to stop; the event pump acts on it. An
// atomic that is always lock-free may be set in a handler and read by the
// conversions' threads.
std::atomic<int> g_stopSignal = 0;
// The build stops on a platform where this atomic would need a lock, which a signal handler could
// not take safely.
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal) {
    // Signal numbers are positive, so zero means no stop has been asked for yet.
    if (g_stopSignal.load()) {
        // A second request: stop at once, the default way, leaving no
        // temporary file behind.
        velmora::RemoveTemporaryFilesNow();
        // Restoring the default action before raising makes the process end by the signal itself,
        // so its parent sees that signal as the cause.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    // The first request only records the signal; the conversions see it at their next event pump
    // and unwind.
    g_stopSignal.store(signal);
}

// Every signal that ends a process by default and is sent rather than
// caused by a fault ends the run cleanly. A closed pipe and a file-size limit
// are not reasons to end it: the write that meets them fails and is reported.
void CatchStopSignals() {
    // Zero-initialised, so every field not set below is empty.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: waits return early and the pump sees the request
    // Caught here, each of these goes through OnStopSignal, so the exit status becomes 128 plus
    // the number it records.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                       SIGIO, SIGPWR})
        sigaction(signal, &action, nullptr);
    // Ignored, a write to a closed pipe or past the file-size limit fails with an error instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Says, one line a file, how big each GIF would be; 0 when every file was
// estimated.
int Estimate(const std::vector<std::string>& files, const velmora::ConversionOptions& conversion) {
    // The estimate's own event pump: it throws once a stop signal is recorded, which ends the loop
    // through the ConversionAborted handler.
    const auto pump = [] {
        if (g_stopSignal.load()) throw velmora::ConversionAborted{};
    };
    bool all = true;
    for (const std::string& file : files) {
        const std::string name = velmora::EscapeForTerminal(file);
        try {
            const velmora::SizeEstimate estimate = velmora::EstimateGifSize(file, conversion, pump);
            // Sizes go to standard output and problems to standard error, so a script can read the
            // sizes alone.
            if (estimate.problem.empty()) {
                std::printf("%s: about %s\n", name.c_str(), SizeText(estimate.bytes).c_str());
            } else {
                all = false;
                std::fprintf(stderr, "%s: no estimate: %s\n", name.c_str(),
                             velmora::EscapeForTerminal(estimate.problem).c_str());
            }
            // Flushed per file so each answer appears as soon as it is made, even through a pipe.
            std::fflush(stdout);
        } catch (const velmora::ConversionAborted&) {
            // A stop ends every estimate at once; Ctrl-C records SIGINT, 2, giving status 130.
            return 128 + g_stopSignal.load();
        } catch (...) {
            // Any other failure costs only this file, and the loop goes on to the next.
            all = false;
            std::fprintf(stderr, "%s: no estimate: %s\n", name.c_str(),
                         velmora::DescribeFailure(std::current_exception()).c_str());
        }
    }
    // Status 1 when any file had no estimate, whatever the others did.
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    velmora::ShareOneHeapArena();
    velmora::CliOptions options;
    // hardware_concurrency may report 0 when it cannot tell, hence at least one job.
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    velmora::ConversionOptions conversion;
    // These record what was named on the command line, so that --quality later keeps those choices
    // instead of its own.
    bool ditherChosen = false, paletteChosen = false, lossyChosen = false;
    // Zero means --quality was not given; when it is given, the value is 1 to 100.
    int32_t quality = 0;
    bool haveOutput = false;
    bool endOfOptions = false;
    bool estimateOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it, so that argument is not read
        // again as a file; gives nullptr when the option is last.
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // After "--" every argument is a file; so is an empty argument, one not starting with '-',
        // and a lone "-".
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help and version are answered as soon as they are met; the arguments after them are
            // not checked.
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("velmora-cli %s\n", VELMORA_VERSION);
            return 0;
        } else if (arg == "-o") {
            const char* dir = value();
            if (!dir) return UsageError("-o needs a folder");
            options.outputFolder = dir;
            haveOutput = true;
        } else if (arg == "--beside") {
            options.beside = true;
        } else if (arg == "--fps") {
            // SWF images play at 1 to 30 frames a second (the rate is rounded
            // to a whole number).
            const char* fps = value();
            const auto rate = fps ? velmora::ParseTypedDecimal(fps, '.') : std::nullopt;
            // The rate must round to 1..30. "2.5" rounds half to even to 2, "0.4" rounds to 0 and
            // is refused, and anything at or above 31 is refused before rounding.
            const int64_t whole = rate && *rate > 0 && *rate < 31 ? velmora::RoundHalfEven(*rate) : 0;
            if (whole < 1 || whole > 30)
                return UsageError("--fps needs a number from 1 to 30");
            // The text as typed is kept, not the rounded value; the host passes it on through
            // FramesPerSecondText.
            options.fps = fps;
        } else if (arg == "--swf") {
            const char* mode = value();
            if (mode && std::strcmp(mode, "images") == 0) conversion.renderMovies = false;
            else if (mode && std::strcmp(mode, "render") == 0) conversion.renderMovies = true;
            else return UsageError("--swf takes images or render");
        } else if (arg == "--palette") {
            const auto palette = Named(value(), kPalettes);
            if (!palette) return UsageError("--palette takes cube, optimal or adaptive");
            conversion.palette = *palette;
            paletteChosen = true;
        } else if (arg == "--dither") {
            const auto method = Named(value(), kDitherMethods);
            if (!method) return UsageError("--dither takes nearest, ordered or diffusion");
            conversion.dither = *method;
            ditherChosen = true;
        } else if (arg == "--optimize") {
            conversion.optimize = true;
        } else if (arg == "--width" || arg == "--rate") {
            const char* n = value();
            // Both options share parsing and the above-zero rule; only --width also demands a
            // whole number.
            const auto number = n ? velmora::ParseTypedDecimal(n, '.') : std::nullopt;
            if (!number || *number <= 0) return UsageError(arg + " needs a number above 0");
            if (arg == "--width") {
                // 320.5 differs from its int cast and is refused; 65535 is the largest width a GIF
                // header can hold.
                if (*number != static_cast<int>(*number) || *number > 65535) return UsageError("--width needs a whole number of pixels");
                conversion.maxWidth = static_cast<int32_t>(*number);
            } else {
                // The frame-rate cap keeps fractions, so --rate 12.5 stays 12.5.
                conversion.rate = *number;
            }
        } else if (arg == "--avi-codec") {
            const char* c = value();
            // Kept in the options that the host returns from ChooseAviCompression.
            if (c && std::strcmp(c, "raw") == 0)
                options.aviCompression.compressor = velmora::AviCompressionOptions::Compressor::FullFrames;
            else if (c && std::strcmp(c, "mjpeg") == 0)
                options.aviCompression.compressor = velmora::AviCompressionOptions::Compressor::MotionJpeg;
            else return UsageError("--avi-codec takes raw or mjpeg");
        } else if (arg == "--start" || arg == "--duration") {
            const char* t = value();
            // ParseTimeText takes plain seconds or h:mm:ss.xx. --start may be zero; --duration
            // must be above zero.
            const auto seconds = t ? velmora::ParseTimeText(t) : std::nullopt;
            if (!seconds) return UsageError(arg + " needs a time: seconds, or h:mm:ss.xx");
            if (arg == "--duration" && *seconds <= 0) return UsageError("--duration needs a time above 0");
            (arg == "--start" ? conversion.start : conversion.duration) = *seconds;
        } else if (arg == "--speed") {
            const char* f = value();
            const auto speed = f ? velmora::ParseTypedDecimal(f, '.') : std::nullopt;
            // Written as a negated range, so a value that fails both comparisons, such as NaN, is
            // refused too.
            if (!speed || !(*speed >= 0.25 && *speed <= 4)) return UsageError("--speed needs a number from 0.25 to 4");
            conversion.speed = *speed;
        } else if (arg == "--lossy") {
            const char* n = value();
            const auto amount = n ? velmora::ParseTypedDecimal(n, '.') : std::nullopt;
            // Fractions are refused by comparing with the int cast: 80.5 fails, 80 passes.
            if (!amount || *amount < 0 || *amount > 200 || *amount != static_cast<int>(*amount))
                return UsageError("--lossy needs a whole number from 0 to 200");
            conversion.lossy = static_cast<int32_t>(*amount);
            lossyChosen = true;
        } else if (arg == "--colors") {
            const char* n = value();
            const auto count = n ? velmora::ParseTypedDecimal(n, '.') : std::nullopt;
            if (!count || *count < 2 || *count > 255 || *count != static_cast<int>(*count))
                return UsageError("--colors needs a whole number from 2 to 255");
            conversion.colours = static_cast<int32_t>(*count);
        } else if (arg == "--quality") {
            const char* q = value();
            const auto figure = q ? velmora::ParseTypedDecimal(q, '.') : std::nullopt;
            if (!figure || *figure < 1 || *figure > 100 || *figure != static_cast<int>(*figure))
                return UsageError("--quality needs a whole number from 1 to 100");
            // Only recorded here. The quality is turned into settings after every option has been
            // read, so where it sits on the line does not matter.
            quality = static_cast<int32_t>(*figure);
        } else if (arg == "--max-size") {
            const char* size = value();
            // ParseByteSize takes plain bytes or a decimal or binary unit, such as 900kB or 2MiB.
            const auto bytes = size ? velmora::ParseByteSize(size) : std::nullopt;
            if (!bytes) return UsageError("--max-size needs a size such as 500000, 900kB or 2MiB");
            conversion.maxBytes = *bytes;
        } else if (arg == "--loop") {
            const char* l = value();
            const auto times = l ? velmora::ParseTypedDecimal(l, '.') : std::nullopt;
            // The words are tried before the number; forever is stored as 0 plays and once as 1.
            if (l && std::strcmp(l, "forever") == 0) conversion.plays = 0;
            else if (l && std::strcmp(l, "once") == 0) conversion.plays = 1;
            else if (times && *times >= 1 && *times <= 65536 && *times == static_cast<int>(*times))
                conversion.plays = static_cast<int32_t>(*times);
            else return UsageError("--loop takes forever, once or a number of times from 1 to 65536");
        } else if (arg == "-j" || arg == "--jobs") {
            const char* n = value();
            const auto jobs = n ? velmora::ParseTypedDecimal(n, '.') : std::nullopt;
            // When both the job count and the file count exceed 1, the host's progress line counts
            // finished files instead of drawing each job.
            if (!jobs || *jobs < 1 || *jobs > 64 || *jobs != static_cast<int>(*jobs)) return UsageError("-j needs a whole number from 1 to 64");
            options.jobs = static_cast<unsigned>(*jobs);
        } else if (arg == "--estimate") {
            estimateOnly = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    // Checked after the loop, so the order of the two does not matter; an explicit -o . still
    // counts as chosen.
    if (haveOutput && options.beside) return UsageError("-o and --beside exclude each other");
    // No input files is a usage error, status 2, not a failed run.
    if (options.files.empty()) return UsageError("no input files");
    // QualityChoices gets the options read so far and returns a full set for that quality; the
    // flagged choices then overwrite parts of it.
    if (quality > 0) {
        // What the quality stands for, but for what was chosen on its own.
        velmora::ConversionOptions chosen = velmora::QualityChoices(quality, conversion);
        if (paletteChosen) {
            // The palette asked for by name: one for the whole clip.
            chosen.palette = conversion.palette;
            // A named palette also turns off per-scene palettes, so one palette covers the whole
            // clip.
            chosen.scenePalettes = false;
        }
        if (ditherChosen) {
            // Dithering asked for by name, at its usual strength.
            chosen.dither = conversion.dither;
            // The diffusion strength comes from the options as parsed, not from the quality's own
            // choice.
            chosen.diffusion = conversion.diffusion;
        }
        if (lossyChosen) chosen.lossy = conversion.lossy;
        conversion = chosen;
    }
    // The clip's own palette is made for error diffusion.
    if (conversion.palette == velmora::PaletteKind::WholeClip && !ditherChosen)
        conversion.dither = velmora::DitherMethod::Diffusion;

    // The handlers are installed only once the arguments are valid, so a usage error or --help
    // never depends on them.
    CatchStopSignals();
    // Estimating happens before any host exists; stop requests reach it through its own pump.
    if (estimateOnly) return Estimate(options.files, conversion);
    // Copied in before the options move into the host, which serves them back through GifOptions.
    options.gif = conversion;
    // options is moved from here on and must not be read again.
    velmora::CliHost host(std::move(options), &g_stopSignal);
    velmora::BatchConverter converter(host);
    try {
        const velmora::RunSummary summary = converter.Run(host.Jobs());
        // Status 0 needs a started run with no failed and no skipped file, and no error report
        // along the way; a single skipped input makes it 1.
        const bool allConverted = summary.started && summary.failed == 0 && summary.skipped == 0;
        return allConverted && !host.ReportedErrors() ? 0 : 1;
    } catch (const velmora::ConversionAborted&) {
        // The run has unwound: its temporary file, working folder and tool are gone.
        return 128 + g_stopSignal.load();
    } catch (...) {
        // Memory ran out where no entry could take the failure.
        const std::string why = velmora::DescribeFailure(std::current_exception());
        // No entry took this failure, so the line names no file, only the reason.
        std::fprintf(stderr, "velmora-cli: the run ended early: %s\n", why.c_str());
        return 1;
    }
}

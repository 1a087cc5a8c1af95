#include "conversion/SizeLimit.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "conversion/ClipDetails.h"
#include "conversion/WorkFolder.h"
#include "engine/FrameReducer.h"
#include "engine/GifPreview.h"
#include "engine/VideoToGif.h"
#include "imaging/PathText.h"
#include "imaging/TemporaryFiles.h"

namespace velmora {

namespace {

constexpr double kLowestRate = 5;     // frames a second
constexpr int32_t kLowestWidth = 32;  // pixels
constexpr double kSmallest = 3;       // the last setting: lossiest, slowest, narrowest
constexpr double kFaithful = -1;     // room to spare spent: every change shown
// Up to this setting only colours of the clip's own palette are given up
// (with another palette, lossiness starts at once): the first steps of
// lossiness save little and a lossy encoding takes about half again as
// long as an exact one.
constexpr double kColoursOnly = 0.3;
// Where the options as given estimate no more than this much above the
// goal, the goal lies before the lossiest setting, whose size is reckoned
// rather than sampled (its sample takes the longest).
constexpr double kNearGoal = 1.5;
constexpr double kEstimateError = 1.05;  // how far above a whole GIF's size its estimate may come
constexpr double kStretchFrames = 8;      // the fewest frames a sample's stretch shows

struct SourceFacts {
    double framesPerSecond = 0;  // 0: not known
    int32_t width = 0;           // 0: not known
    int32_t height = 0;          // 0: not known
    double seconds = 0;          // of the part converted; 0: not known
};

// The most frames a second a GIF of the source shows: faster video plays at
// about 50.
double TopRate(const SourceFacts& source) { return std::min(source.framesPerSecond, 50.0); }

// Whether the source's pictures are small enough (720 x 576 at most) to be
// sampled in three conversions at once: their frames in flight take a few
// megabytes.
bool SampledTogether(const SourceFacts& source) {
    return source.width > 0 && source.height > 0 && int64_t{source.width} * source.height <= 720 * 576;
}

// The settings at `s`: kFaithful, or from 0 (the options as given) to
// kSmallest. kFaithful spends room to spare where still areas are kept
// still: grain is no longer held still nor still pixels kept as they were,
// each frame showing its own grain and drift (on camera footage up to a
// third larger and far more faithful). From 0 to 1 lossier (from
// kColoursOnly) and, with the clip's own palette, fewer colours (down to a
// quarter); from 1 to 2 fewer frames a second; from 2 to 3 narrower; each
// along a geometric scale so that sizes change evenly. Colours go first and
// lossiness follows slowly: on grainy video a few colours fewer cost less
// than the first steps of lossiness, which both together beat.
ConversionOptions SettingsAt(const ConversionOptions& base, const SourceFacts& source, double s) {
    ConversionOptions options = base;
    if (s < 0) {
        if (KeepsStillAreas(base)) {
            options.denoise = false;
            options.stillTolerance = -1;
        }
        return options;
    }
    const double quality = std::clamp(s, 0.0, 1.0);
    const double coloursOnly = base.palette == PaletteKind::WholeClip ? kColoursOnly : 0;
    const double lossier = std::max(0.0, (quality - coloursOnly) / (1 - coloursOnly));
    options.lossy = base.lossy + static_cast<int32_t>(std::lround((200 - base.lossy) * std::pow(lossier, 2.0)));
    if (base.palette == PaletteKind::WholeClip && quality > 0) {
        const int32_t most = base.colours > 0 ? std::min(base.colours, 255) : 255;
        const auto colours = static_cast<int32_t>(std::lround(most * std::pow(0.25, quality)));
        if (colours < most) options.colours = std::max(colours, 2);
    }
    const double top = TopRate(source);
    if (base.rate <= 0 && top > kLowestRate && s > 1) {
        const double rate = top * std::pow(kLowestRate / top, std::min(s - 1, 1.0));
        if (rate < 0.98 * top) options.rate = std::round(rate * 10) / 10;
    }
    if (base.maxWidth <= 0 && source.width > kLowestWidth && s > 2) {
        const double lowest = std::max<double>(kLowestWidth, source.width / 4.0);
        const auto width = static_cast<int32_t>(std::lround(source.width * std::pow(lowest / source.width, std::min(s - 2, 1.0))));
        if (width < source.width) options.maxWidth = width;
    }
    return options;
}

// The phase a setting from 0 lies in: 1 up to the lossiest (colours and
// lossiness), 2 for fewer frames a second, 3 for fewer pixels.
int PhaseOf(double s) { return s <= 1 ? 1 : static_cast<int>(std::ceil(s)); }

using SettingsKey = std::tuple<bool, int32_t, int32_t, int32_t, double, int32_t>;
SettingsKey KeyOf(const ConversionOptions& options) {
    return {options.denoise, options.stillTolerance, options.lossy, options.colours, options.rate, options.maxWidth};
}

// What the settings give up, or spend room on, against the options as given.
std::string Describe(const ConversionOptions& chosen, const ConversionOptions& base) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    char number[32];
    if (chosen.stillTolerance < 0 && base.stillTolerance >= 0) add("room to spare spent on each frame's own grain");
    if (chosen.lossy != base.lossy) add("lossy " + std::to_string(chosen.lossy));
    if (chosen.colours != base.colours) add(std::to_string(chosen.colours) + " colours");
    if (chosen.rate != base.rate) {
        std::snprintf(number, sizeof number, "%g", chosen.rate);
        add(std::string(number) + " frames a second");
    }
    if (chosen.maxWidth != base.maxWidth) add(std::to_string(chosen.maxWidth) + " pixels wide");
    return text;
}

// A GIF made beside the output under a temporary name, removed unless it
// takes the output's name.
class Candidate {
public:
    explicit Candidate(const std::string& output) {
        const std::string folder = FolderOf(output);
        std::string pattern = (folder.empty() ? "./" : folder + "/") + ".velmora-fit-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return;
        ::close(fd);
        m_path = pattern;
        m_record = std::make_unique<TemporaryFileRecord>(m_path);
    }
    ~Candidate() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    Candidate(const Candidate&) = delete;
    Candidate& operator=(const Candidate&) = delete;

    bool Ok() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // Gives the GIF the output's name.
    bool MoveTo(const std::string& output) {
        if (std::rename(m_path.c_str(), output.c_str()) != 0) return false;
        m_path.clear();
        return true;
    }

    ConversionOptions settings;
    double s = 0;
    uint64_t bytes = 0;

private:
    std::string m_path;
    std::unique_ptr<TemporaryFileRecord> m_record;
};

// Sizes of the whole GIF at each setting, estimated from a sample of the
// video once each; where no sample can be made (the length is not known),
// from how sizes usually go: lossiness saves a fifth at most, a quarter of
// the colours a third, the rest in
// proportion to frames and pixels.
class SizeEstimates {
public:
    SizeEstimates(const std::string& input, const ConversionOptions& base, const SourceFacts& source, const EventPump& pump)
        : m_input(input), m_base(base), m_source(source), m_pump(pump), m_work("fit") {}

    double At(double s) {
        const ConversionOptions settings = SettingsAt(m_base, m_source, s);
        const SettingsKey key = KeyOf(settings);
        double bytes = 0;
        if (const auto known = m_sizes.find(key); known != m_sizes.end()) bytes = known->second;
        else if (s > 1 && !Samples()) bytes = Reckoning(s);
        else bytes = Estimated(settings);
        m_sizes.emplace(key, bytes);
        if (s < 0) return bytes;
        if (Point* point = PointAt(s)) *point = {s, bytes, false};  // a reckoned size estimated after all
        else m_points.push_back({s, bytes, false});
        return bytes;
    }

    // The size at `s` as the search foresaw it: its estimate where one was
    // made; past the first phase, between the samples either side of it in
    // its phase where there are both (a whole GIF's setting of fewer frames
    // or pixels, found between them, needs no sample of its own to say how
    // far the estimates misjudge: a sample at a low rate takes a third of a
    // whole GIF's time, and sizes change evenly with frames and pixels);
    // else its own estimate (sizes may fall all at once between two
    // lossiness settings).
    double Foreseen(double s) {
        if (Known(s)) return At(s);
        const auto [before, after] = Neighbours(s);
        const bool inPhase = before && after && before->s >= PhaseStart(s) && after->s <= PhaseOf(s);
        return s > 1 && inPhase ? Interpolated(s) : At(s);
    }

    // Whether spending room on fidelity changes the options as given and is
    // estimated to come to `goal` bytes at most. Estimated on its own: a
    // sample of frames misjudges the options' still areas (a slow drift
    // stays still over a sample's few frames, not over the clip), not the
    // faithful setting's frames. The options as given are estimated first:
    // the faithful setting shows more and seldom comes smaller, and its
    // sample is left out where they do not fit.
    bool FaithfulWithin(double goal) {
        return KeyOf(SettingsAt(m_base, m_source, kFaithful)) != KeyOf(m_base) && At(0) <= goal &&
               At(kFaithful) <= goal;
    }

    // Whether the options as given are estimated to come to `bytes` at
    // most: by the faithful setting's estimate where one was made and says
    // so (they show less than it, and seldom come larger), else by their
    // own.
    bool GivenWithin(double bytes) {
        const auto faithful = m_sizes.find(KeyOf(SettingsAt(m_base, m_source, kFaithful)));
        return (faithful != m_sizes.end() && faithful->second <= bytes) || At(0) <= bytes;
    }

    // The setting from 0 whose estimate comes to `goal` bytes: 0 when the
    // options as given estimate no more, kSmallest when even that estimates
    // more; between, found in the phase whose ends straddle the goal, sizes
    // taken to change geometrically between the settings estimated.
    // With `sure`, the setting is one estimated to come under the goal
    // itself, not found between estimates either side of it.
    double Solve(double goal, bool sure = false) {
        int between = 0;  // samples taken between the ends, in all the searches
        for (;;) {
            bool reckonedWrong = false;
            const double s = Search(goal, reckonedWrong, sure, between);
            if (!reckonedWrong) return NotAbove(s, goal);
        }
    }

    // The setting between `from` and `to`, whose estimates are misjudged
    // by the factors given, where the estimates from the samples made,
    // set right by a factor that goes geometrically from the one to the
    // other, come to `goal` bytes.
    double Between(double from, double fromFactor, double to, double toFactor, double goal) const {
        const auto factor = [&](double s) {
            return fromFactor * std::pow(toFactor / fromFactor, std::clamp((s - from) / (to - from), 0.0, 1.0));
        };
        double lossless = from, lossiest = to;
        for (int step = 0; step < 30; ++step) {
            const double middle = (lossless + lossiest) / 2;
            if (Interpolated(middle) * factor(middle) > goal) lossless = middle;
            else lossiest = middle;
        }
        return NotAbove(lossiest, goal / factor(lossiest));
    }

private:
    // `s`, or where its settings were estimated above `goal` bytes, the
    // next settings along that were not: sizes may fall all at once between
    // two neighbouring settings (lossy 22 and 23 on a cellular automaton),
    // and a setting found between them by the sizes either side may be
    // the one before the fall.
    double NotAbove(double s, double goal) const {
        for (int step = 0; step < 16 && s < kSmallest; ++step) {
            const SettingsKey key = KeyOf(SettingsAt(m_base, m_source, s));
            const auto known = m_sizes.find(key);
            if (known == m_sizes.end() || known->second <= goal) break;
            // The first setting past `s` whose settings differ.
            double same = s, other = kSmallest;
            for (int halving = 0; halving < 40; ++halving) {
                const double middle = (same + other) / 2;
                (KeyOf(SettingsAt(m_base, m_source, middle)) == key ? same : other) = middle;
            }
            s = other;
        }
        return s;
    }

    // The size at `s` from the samples made either side, geometrically
    // between them.
    double Interpolated(double s) const {
        const auto [before, after] = Neighbours(s);
        if (!before || !after) return before ? before->bytes : after ? after->bytes : 0;
        if (after->s == before->s) return before->bytes;
        const double along = (s - before->s) / (after->s - before->s);
        return before->bytes * std::pow(after->bytes / before->bytes, along);
    }

    // Solve's search; `reckonedWrong` is set, and the reckoned end of a
    // phase estimated after all, where a sample shows that the
    // reckoning does not hold (on a screen, say, fewer colours and
    // lossiness save nothing): the search is then made again. Past the
    // first phase, the sample that showed the reckoning wrong counts
    // against the new search's few samples (`between` counts them across
    // the searches): it lies between the same ends, where sizes change
    // evenly. In the first it does not: it found the first steps saving
    // nothing, and where they stop doing so is still to be found.
    double Search(double goal, bool& reckonedWrong, bool sure, int& between) {
        if (At(0) <= goal) return 0;
        bool straddled = false;
        for (double end = 1; end <= kSmallest; ++end) {
            // Near the goal, the first phase holds it: its end is reckoned.
            if (end == 1 && At(0) <= kNearGoal * goal && !Known(1)) {
                Reckon(1);
                straddled = true;
                break;
            }
            // Fewer frames or pixels are reckoned too, where that holds the
            // goal, and sampled where a sample does not bear it out.
            if (end > 1 && Samples() && !Known(end) && Reckoning(end) <= goal) {
                Reckon(end);
                straddled = true;
                break;
            }
            if (At(end) <= goal) {
                straddled = true;
                break;
            }
        }
        if (!straddled) return kSmallest;
        double s = 0;
        bool geometric = false;  // the last sample came where sizes between the samples either side foresaw
        double high = kSmallest, low = 0;
        for (int refine = 0; refine < 8; ++refine) {
            double highBytes = 0, lowBytes = 0;
            s = Bracket(goal, low, high, lowBytes, highBytes);
            // Settings are sampled, a few at most: two between the ends, or
            // three where the estimates either side still differ by half
            // again (sizes between them may stay the same over part of the
            // way and fall over the rest: footage that changes every other
            // frame, at fewer frames). Where no sample can be made, fewer
            // frames and pixels are reckoned.
            const bool wide = lowBytes > 1.5 * highBytes;
            if (((high <= 1 || Samples()) && between >= (wide ? 3 : 2)) || high - low < 0.005 || geometric) break;
            // Nor where the samples either side come within 8% of each other,
            // about as close as a sample tells sizes apart.
            const Point* lowPoint = PointAt(low);
            const Point* highPoint = PointAt(high);
            const bool sampled = lowPoint && highPoint && !lowPoint->reckoned && !highPoint->reckoned;
            if (sampled && std::log(lowBytes / std::max(highBytes, 1.0)) < 0.08) break;
            // Nor where the goal lies within 5% of the sample above it:
            // sizes only fall from there, so the setting found (if it is
            // another) comes to that sample's size at most, and a sample a
            // tenth of the way along would only call for another.
            if (sampled && std::log(lowBytes / goal) <= 0.05 &&
                KeyOf(SettingsAt(m_base, m_source, s)) != KeyOf(SettingsAt(m_base, m_source, low)))
                break;
            // Where the sizes before `low` in its phase stay the same (fewer
            // colours than the clip shows save nothing, nor may the first
            // steps of lossiness), sizes do not change geometrically between
            // the settings either side, and the sample halves the way instead.
            const Point* before = nullptr;
            for (const Point& p : m_points)
                if (p.s < low && p.s >= PhaseStart(high) && (!before || p.s > before->s)) before = &p;
            const bool flat = before && !before->reckoned && std::abs(std::log(before->bytes / lowBytes)) < 0.005;
            const double at =
                flat ? (low + high) / 2 : std::clamp(s, low + 0.1 * (high - low), high - 0.1 * (high - low));
            const bool highReckoned = highPoint && highPoint->reckoned;
            const double interpolated = Interpolated(at);  // before its own sample
            const double bytes = At(at);  // the points may move
            ++between;
            // A sample within 3% of the size foreseen between two samples
            // bears out that sizes change geometrically there: the setting
            // is found between the samples without another.
            if (sampled && std::abs(std::log(bytes / interpolated)) <= 0.03) {
                geometric = true;
                continue;
            }
            // A sample that saves, against the start of its phase, less
            // than half of what the reckoning foresees (in proportion) calls
            // for the reckoned end's own sample; past the first phase, one
            // that does not bear the reckoning out does.
            if (!highReckoned) continue;
            const double start = PhaseStart(high);
            const double foreseen = std::log(Modelled(SettingsAt(m_base, m_source, at)) /
                                             Modelled(SettingsAt(m_base, m_source, start)));
            const double saved = std::log(bytes / At(start));
            const bool borneOut = std::abs(saved - foreseen) <= (start > 0 ? 0.04 : 0.02);
            if ((bytes > goal && saved > 0.5 * foreseen) || (start > 0 && !borneOut)) {
                At(high);
                reckonedWrong = true;
                if (start == 0) --between;
                return s;
            }
            // A first sample that comes within 2% of the reckoning (4% past
            // the first phase: fewer frames are sampled less closely) bears
            // it out: the setting is found along the reckoning from the
            // sample, without another.
            if (refine == 0 && borneOut) return AlongReckoning(at, bytes, goal, low, high);
        }
        // Settings this close either side of the goal differ in size by
        // little, unless the size falls all at once between them (lossy 22
        // and 23 on a cellular automaton), where no setting between comes
        // to a size between: the lossier one is taken.
        if (high - low < 0.02) return high;
        if (!sure) return s;
        // Sure: the setting found is sampled, then the way between the
        // closest samples either side halved (sizes may fall slowly at
        // first, and then more), a few times; the lossier side is taken.
        for (int more = 0; more < 4; ++more) {
            At(s);
            double highBytes = 0, lowBytes = 0;
            Bracket(goal, low, high, lowBytes, highBytes);
            if (high - low < 0.02) break;
            s = (low + high) / 2;
        }
        return high;
    }

    // The closest settings estimated either side of the goal, `low` above
    // it and `high` under, and the setting between where sizes changing
    // geometrically from the one to the other come to the goal.
    double Bracket(double goal, double& low, double& high, double& lowBytes, double& highBytes) const {
        high = kSmallest, low = 0, highBytes = 0, lowBytes = 0;
        for (const Point& p : m_points)
            if (p.bytes <= goal && p.s <= high) high = p.s, highBytes = p.bytes;
        for (const Point& p : m_points)
            if (p.bytes > goal && p.s < high && p.s >= low) low = p.s, lowBytes = p.bytes;
        const double part = std::log(lowBytes / goal) / std::log(lowBytes / std::max(highBytes, 1.0));
        return low + (high - low) * std::clamp(part, 0.0, 1.0);
    }

    // The setting between `low` and `high` whose size, reckoned (Modelled)
    // from the sample of `bytes` at `at`, comes to `goal`: the lossier end of
    // the last step of a halving search, so as not to come above it.
    double AlongReckoning(double at, double bytes, double goal, double low, double high) const {
        const double wanted = Modelled(SettingsAt(m_base, m_source, at)) * goal / bytes;
        double lossless = bytes > goal ? at : low, lossiest = bytes > goal ? high : at;
        for (int step = 0; step < 30; ++step) {
            const double middle = (lossless + lossiest) / 2;
            if (Modelled(SettingsAt(m_base, m_source, middle)) > wanted) lossless = middle;
            else lossiest = middle;
        }
        return lossiest;
    }

    // The setting at which the phase of `s` starts: 0 for the first.
    static double PhaseStart(double s) { return s <= 0 ? 0 : PhaseOf(s) - 1; }

    // A setting's size reckoned, as sizes usually go (Modelled), from the
    // estimate at the start of its phase.
    double Reckoning(double s) {
        const double start = PhaseStart(s);
        return At(start) * Modelled(SettingsAt(m_base, m_source, s)) / Modelled(SettingsAt(m_base, m_source, start));
    }

    // A setting's size reckoned without a sample; a sample made later takes
    // its place.
    void Reckon(double s) {
        if (!PointAt(s)) m_points.push_back({s, Reckoning(s), true});
    }

    // Whether the size at `s` is estimated already (At).
    bool Known(double s) const { return m_sizes.contains(KeyOf(SettingsAt(m_base, m_source, s))); }

    // Whether sizes can be estimated from samples of the video: where its
    // length is known.
    bool Samples() const { return m_source.seconds > 0 && m_work.Ok(); }

    double Estimated(const ConversionOptions& settings) {
        double bytes = 0;
        if (Samples()) {
            // At fewer frames a second the stretches are longer, as many
            // frames as at the video's own rate: how much fewer frames save
            // varies from video to video (one whose picture changes every
            // other frame saves little until half its rate), and a few
            // frames' sizes vary with which are dropped.
            const double top = TopRate(m_source);
            const bool fewer = settings.rate != m_base.rate && settings.rate > 0 && top > settings.rate;
            const double longer = fewer ? top / settings.rate : 1;
            // And at least 8 frames each: of a video of 10 frames a second,
            // half a second's 5 (4 counted, the first starting from
            // nothing) misjudged a game of life by 14%.
            const double shown = settings.rate > 0 && settings.rate < top ? settings.rate : top;
            const double stretch = std::clamp(m_source.seconds * 0.05, 0.5, 2.0);
            double sample = stretch * longer;
            if (shown > 0) sample = std::max(sample, kStretchFrames / shown);
            const auto make = [&] {
                Sampling sampling;
                sampling.spread = true;
                sampling.together = SampledTogether(m_source);
                sampling.lead = m_lead;
                return MakeGifPreview(m_input, m_work.File("sample.gif"), settings,
                                      m_source.seconds + std::max(settings.start, 0.0), sample, m_pump, {}, sampling);
            };
            GifPreview preview = make();
            // The first sample tells whether the stretches start from
            // nothing (slowly drifting colours, underestimated by a tenth to
            // a half, and unevenly from setting to setting: the lossiest
            // settings' stretches, painted at once, lose far more than the
            // whole GIF). Then it and every sample after it are made with a
            // lead of a stretch's length at the video's own rate: on such
            // clips the estimates then come within about 5% at every
            // setting. Other clips are spared the lead's time.
            if (preview.made && preview.startedFromNothing && m_sizes.empty()) {
                m_lead = stretch;
                preview = make();
            }
            if (preview.made) bytes = static_cast<double>(preview.estimatedBytes);
        }
        if (!(bytes > 0)) bytes = Modelled(settings);
        return bytes;
    }

    struct Point {
        double s, bytes;
        bool reckoned;  // from how sizes usually go, not sampled
    };
    Point* PointAt(double s) {
        const auto point = std::find_if(m_points.begin(), m_points.end(), [&](const Point& p) { return p.s == s; });
        return point == m_points.end() ? nullptr : &*point;
    }

    // The samples (not reckonings) closest to `s` at or before it, and at or
    // after it; null where there is none.
    std::pair<const Point*, const Point*> Neighbours(double s) const {
        const Point* before = nullptr;
        const Point* after = nullptr;
        for (const Point& p : m_points) {
            if (p.reckoned) continue;
            if (p.s <= s && (!before || p.s > before->s)) before = &p;
            if (p.s >= s && (!after || p.s < after->s)) after = &p;
        }
        return {before, after};
    }

    double Modelled(const ConversionOptions& settings) const {
        double part = std::pow(0.8, (settings.lossy - m_base.lossy) / 200.0);
        if (settings.colours != m_base.colours)
            part *= std::pow(settings.colours / (m_base.colours > 0 ? m_base.colours : 255.0), 0.35);
        return 1e6 * part * Scaled(settings);
    }

    // How much smaller fewer frames and pixels than the options' own make a
    // GIF: a little less than in proportion, since the frames left change
    // more from one to the next and narrower pictures compress less well. A
    // rate or width the options fix is in every estimate already.
    double Scaled(const ConversionOptions& settings) const {
        double part = 1;
        const double top = TopRate(m_source);
        if (settings.rate != m_base.rate && settings.rate > 0 && top > 0 && settings.rate < top)
            part *= std::pow(settings.rate / top, 0.9);
        if (settings.maxWidth != m_base.maxWidth && settings.maxWidth > 0 && m_source.width > settings.maxWidth)
            part *= std::pow(static_cast<double>(settings.maxWidth) / m_source.width, 1.8);
        return part;
    }

    const std::string& m_input;
    const ConversionOptions& m_base;
    const SourceFacts m_source;
    const EventPump& m_pump;
    const WorkFolder m_work;
    std::map<SettingsKey, double> m_sizes;
    std::vector<Point> m_points;
    double m_lead = 0;  // seconds converted before each stretch of a sample and left out of its rate
};

}  // namespace

FittedGif VideoFileToGifWithin(const std::string& input, const std::string& output, const ConversionOptions& options,
                               ProgressSink* progress, const EventPump& pump) {
    FittedGif fitted;
    const double limit = static_cast<double>(options.maxBytes);
    const ClipDetails details = DescribeClip(input, {}, 5, 0);
    SourceFacts source;
    if (details.problem.empty()) {
        source.framesPerSecond = details.framesPerSecond;
        source.width = details.width;
        source.height = details.height;
        const double from = std::max(options.start, 0.0);
        source.seconds = options.duration >= 0 ? std::min(options.duration, details.seconds - from) : details.seconds - from;
        if (!(source.seconds > 0)) source.seconds = 0;
    }
    // The options as given are usually the first whole GIF's: their clip
    // palettes are made meanwhile, while the samples are, by a pass that
    // reads on one thread; it stops where their sample (the first made)
    // says they do not fit, and would only slow the other samples. Only for
    // pictures small enough to be sampled together: larger ones would hold
    // their frames for both at once.
    struct AheadNotNeeded {};
    std::atomic<bool> aheadNeeded{true};
    const EventPump aheadPump = [&] {
        if (!aheadNeeded.load(std::memory_order_relaxed)) throw AheadNotNeeded{};
        Pump(pump);
    };
    std::future<ClipPaletteSet> ahead;
    if (options.palette == PaletteKind::WholeClip && SampledTogether(source))
        ahead = std::async(std::launch::async,
                           [&] { return VideoFilePalettes(input, SettingsAt(options, source, 0), aheadPump); });
    SizeEstimates estimates(input, options, source, pump);
    if (ahead.valid() && !estimates.GivenWithin(kEstimateError * limit)) {
        aheadNeeded = false;
        ahead = {};  // once the pass has stopped
    }
    // Whole GIFs: each aims at 95% of the limit with the estimates set
    // right by the whole GIFs made before (settingFor). Room to
    // spare is spent first, once, where its estimate fits. Then the options
    // as given are tried first when their estimate is within the estimates'
    // error of the limit: a sample misjudges a whole clip by a few percent,
    // and when they fit nothing need be given up.
    std::vector<std::unique_ptr<Candidate>> made;
    // Each whole GIF of the options as given or lossier: its setting,
    // estimate and size (the faithful setting's misjudgement says nothing
    // of theirs).
    struct Whole {
        double s, estimate, bytes;
    };
    std::vector<Whole> measured;
    // The setting whose whole GIF comes to `bytes`: by the estimates, where
    // no whole GIF tells otherwise; else as misjudged by the last one. Two
    // of fewer frames or pixels that lie in the phase where the setting
    // does are trusted further: the reckoning of such settings may be off
    // not only by a share but in its power (on video that changes a little
    // everywhere, a lower rate saves far less than in proportion), and the
    // power both bear out is taken.
    const auto settingFor = [&](double bytes, bool sure) {
        if (measured.empty()) return estimates.Solve(bytes, sure);
        // Two whole GIFs either side of it: the setting between them, the
        // estimates set right by each one's misjudgement as far as the
        // setting lies towards it. Samples misjudge settings unevenly (on
        // slow drift, lossiness more than fewer frames), so that the last
        // one's alone may mislead the next whole GIF.
        const Whole* above = nullptr;
        const Whole* below = nullptr;
        for (const Whole& w : measured) {
            if (w.bytes > bytes && (!above || w.s > above->s)) above = &w;
            if (w.bytes <= bytes && (!below || w.s < below->s)) below = &w;
        }
        if (above && below && above->s < below->s)
            return estimates.Between(above->s, above->bytes / above->estimate, below->s, below->bytes / below->estimate,
                                     bytes);
        const Whole& last = measured.back();
        const double s = estimates.Solve(bytes * last.estimate / last.bytes, sure);
        if (measured.size() < 2 || PhaseOf(last.s) < 2) return s;
        const Whole& before = measured[measured.size() - 2];
        const double power = std::log(last.bytes / before.bytes) / std::log(last.estimate / before.estimate);
        if (PhaseOf(before.s) != PhaseOf(last.s) || !std::isfinite(power) || power < 0.1 || power > 4) return s;
        const double within = estimates.Solve(last.estimate * std::pow(bytes / last.bytes, 1 / power), sure);
        if (PhaseOf(within) == PhaseOf(last.s)) return within;
        // Past the phase: its end, where the power has that fit.
        const double end = PhaseOf(last.s);
        const double atEnd = last.bytes * std::pow(estimates.At(end) / last.estimate, power);
        return within > end && atEnd <= 0.97 * limit ? end : s;
    };
    // The whole GIF made with these settings, if any.
    const auto madeAs = [&](const ConversionOptions& o) {
        const auto found =
            std::find_if(made.begin(), made.end(), [&](const auto& c) { return KeyOf(c->settings) == KeyOf(o); });
        return found == made.end() ? nullptr : found->get();
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        // No GIF of the options as given or smaller made yet.
        const bool first = std::none_of(made.begin(), made.end(), [](const auto& c) { return c->s >= 0; });
        double s = 0;
        if (made.empty() && estimates.FaithfulWithin(0.95 * limit)) s = kFaithful;
        else if (!first || !estimates.GivenWithin(kEstimateError * limit)) {
            // The last whole GIF, where none made so far fits, takes a
            // setting whose own estimate comes under its aim, not one found
            // between estimates either side (sizes may stay the same up to
            // a fall anywhere between); and aims lower unless the last two
            // misjudged alike (their estimates set right the same way,
            // within 3%).
            const bool last = attempt == 2 && std::none_of(made.begin(), made.end(), [&](const auto& c) {
                return c->bytes <= options.maxBytes;
            });
            const auto misjudged = [](const Whole& w) { return w.bytes / w.estimate; };
            const bool alike = measured.size() >= 2 && std::abs(std::log(misjudged(measured.back()) /
                                                                         misjudged(measured[measured.size() - 2]))) <= 0.03;
            s = settingFor((last && !alike ? 0.85 : 0.95) * limit, last);
        }
        // A setting made already ends the search where it fitted; where it
        // did not (sizes that fall all at once between two settings, which
        // the estimates smooth over), the next lossier one is made instead.
        ConversionOptions settings = SettingsAt(options, source, s);
        for (const Candidate* same = madeAs(settings);
             same && same->bytes > options.maxBytes && s >= 0 && s < kSmallest; same = madeAs(settings)) {
            s = std::min(kSmallest, s + 0.02);
            settings = SettingsAt(options, source, s);
        }
        if (madeAs(settings)) break;
        auto candidate = std::make_unique<Candidate>(output);
        if (!candidate->Ok()) {
            fitted.result = StreamResult::WriteFailed;
            return fitted;
        }
        candidate->s = s;
        candidate->settings = settings;
        ClipPaletteSet palettes;
        if (s <= 0 && ahead.valid()) palettes = ahead.get();  // fidelity spent changes no palette
        fitted.result = VideoFileToGif(input, candidate->Path(), candidate->settings, progress, pump, &fitted.problem,
                                       &palettes);
        if (fitted.result != StreamResult::Converted) return fitted;
        std::error_code ec;
        candidate->bytes = std::filesystem::file_size(candidate->Path(), ec);
        if (ec) {
            fitted.result = StreamResult::WriteFailed;
            return fitted;
        }
        const double bytes = static_cast<double>(candidate->bytes);
        made.push_back(std::move(candidate));
        if (bytes <= limit && (bytes >= 0.9 * limit || s <= 0)) break;  // close enough, or as good as it gets
        if (bytes > limit && s >= kSmallest) break;                     // even the smallest does not fit
        if (s >= 0) measured.push_back({s, std::max(estimates.Foreseen(s), 1.0), std::max(bytes, 1.0)});
    }
    // The largest GIF that fits; when none does, the smallest is reported.
    Candidate* best = nullptr;
    for (const auto& c : made)
        if (c->bytes <= options.maxBytes && (!best || c->bytes > best->bytes)) best = c.get();
    if (!best) {
        for (const auto& c : made)
            if (fitted.bytes == 0 || c->bytes < fitted.bytes) fitted.bytes = c->bytes;
        fitted.fits = false;
        return fitted;
    }
    fitted.bytes = best->bytes;
    fitted.chosen = Describe(best->settings, options);
    if (!best->MoveTo(output)) {
        fitted.result = StreamResult::WriteFailed;
        return fitted;
    }
    fitted.fits = true;
    return fitted;
}

}  // namespace velmora

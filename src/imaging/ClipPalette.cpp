#include "imaging/ClipPalette.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "imaging/VectorClones.h"
#include "imaging/cDIB.h"

namespace velmora {

namespace {

struct Lab {
    float L = 0, a = 0, b = 0;
};

// A colour where the palette is chosen: its sRGB channels, 0..1. The
// pictures are stored, shown and compared channel by channel in sRGB,
// whose steps follow lightness as the eye sees it; colours chosen there
// (rather than in Oklab) come out closer, channel by channel, to the
// pixels they stand for.
struct Point {
    float red = 0, green = 0, blue = 0;
};

// Oklab of a colour in linear light (channels 0..1).
Lab LabOfLinear(double r, double g, double b) {
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {static_cast<float>(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
            static_cast<float>(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
            static_cast<float>(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

// Oklab of an sRGB colour whose channels may be fractions of 0..255.
Lab ToLab(double red, double green, double blue) {
    const auto lin = [](double v) {
        const double c = std::clamp(v, 0.0, 255.0) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return LabOfLinear(lin(red), lin(green), lin(blue));
}

// A colour of the histogram: where it lies, how often it was seen, and its
// mean sRGB colour.
struct Item {
    Point at;
    double weight = 0;
    double red = 0, green = 0, blue = 0;
};

float Axis(const Point& c, int axis) { return axis == 0 ? c.red : axis == 1 ? c.green : c.blue; }

// A box of items [begin, end) of the median cut.
struct Box {
    size_t begin = 0, end = 0;
    double spread = 0;  // the weighted squared distance of its items from their mean
    int axis = 0;       // the axis of the largest spread
};

void Measure(Box& box, const std::vector<Item>& items) {
    double weight = 0, mean[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        weight += items[i].weight;
        for (int k = 0; k < 3; ++k) mean[k] += items[i].weight * Axis(items[i].at, k);
    }
    double variance[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) mean[k] /= weight;
    for (size_t i = box.begin; i < box.end; ++i)
        for (int k = 0; k < 3; ++k) {
            const double d = Axis(items[i].at, k) - mean[k];
            variance[k] += items[i].weight * d * d;
        }
    box.spread = box.end - box.begin > 1 ? variance[0] + variance[1] + variance[2] : 0;
    box.axis = static_cast<int>(std::max_element(variance, variance + 3) - variance);
}

}  // namespace

ColourSampler::ColourSampler() : m_cells(32768) {}

void ColourSampler::Add(const cDIB& surface, int32_t step) {
    const ConstPixelView view = MapPixelView(surface);
    step = std::max<int32_t>(1, step);
    uint64_t added = 0;
    for (int32_t y = 0; y < view.YCount(); y += step) {
        const RGBQuad* row = view.Row(y);
        for (int32_t x = 0; x < view.XCount(); x += step, ++added) {
            const RGBQuad& c = row[x];
            m_black += (c.Red | c.Green | c.Blue) == 0;
            m_white += (c.Red & c.Green & c.Blue) == 255;
            Cell& cell = m_cells[static_cast<size_t>((c.Red >> 3) << 10 | (c.Green >> 3) << 5 | c.Blue >> 3)];
            ++cell.count;
            cell.red += c.Red;
            cell.green += c.Green;
            cell.blue += c.Blue;
        }
    }
    m_total += added;
}

VELMORA_VECTOR_CLONES std::vector<RGBQuad> ColourSampler::Palette(int colours) const {
    std::vector<Item> items;
    for (const Cell& cell : m_cells) {
        if (cell.count == 0) continue;
        const double n = static_cast<double>(cell.count);
        Item item{{}, n, cell.red / n, cell.green / n, cell.blue / n};
        item.at = {static_cast<float>(item.red / 255), static_cast<float>(item.green / 255),
                   static_cast<float>(item.blue / 255)};
        items.push_back(item);
    }
    if (items.empty() || colours < 1) return {};
    // Pure black and white kept exactly: a cluster's mean drifts off them,
    // and a flat black area a level or two off shows as grey (its error is
    // small, but against black it is all there is).
    std::vector<RGBQuad> extremes;
    if (m_black * 200 >= m_total) extremes.push_back(RGBQuad{0, 0, 0, 0});
    if (m_white * 200 >= m_total) extremes.push_back(RGBQuad{255, 255, 255, 0});
    if (static_cast<int>(extremes.size()) >= colours) extremes.clear();
    colours -= static_cast<int>(extremes.size());

    // Median cut: split the box of the largest spread at the weighted median
    // of its widest axis.
    std::vector<Box> boxes(1);
    boxes[0].end = items.size();
    Measure(boxes[0], items);
    while (static_cast<int>(boxes.size()) < colours) {
        const auto widest = std::max_element(boxes.begin(), boxes.end(),
                                             [](const Box& a, const Box& b) { return a.spread < b.spread; });
        if (widest->spread <= 0) break;
        Box box = *widest;
        const int axis = box.axis;
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  items.begin() + static_cast<std::ptrdiff_t>(box.end), [axis](const Item& a, const Item& b) {
                      return Axis(a.at, axis) < Axis(b.at, axis);
                  });
        double half = 0, seen = 0;
        for (size_t i = box.begin; i < box.end; ++i) half += items[i].weight;
        half /= 2;
        size_t cut = box.begin + 1;
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            seen += items[i].weight;
            cut = i + 1;
            if (seen >= half) break;
        }
        Box low{box.begin, cut, 0, 0}, high{cut, box.end, 0, 0};
        Measure(low, items);
        Measure(high, items);
        *widest = low;
        boxes.push_back(high);
    }

    // The boxes' weighted means, refined by k-means over the items.
    std::vector<Point> centres(boxes.size());
    for (size_t k = 0; k < boxes.size(); ++k) {
        double w = 0, red = 0, green = 0, blue = 0;
        for (size_t i = boxes[k].begin; i < boxes[k].end; ++i) {
            w += items[i].weight;
            red += items[i].weight * items[i].at.red;
            green += items[i].weight * items[i].at.green;
            blue += items[i].weight * items[i].at.blue;
        }
        centres[k] = {static_cast<float>(red / w), static_cast<float>(green / w), static_cast<float>(blue / w)};
    }
    std::vector<size_t> owner(items.size(), 0);
    std::vector<double> sums;
    // The centres' channels apart, and every centre's distance to an item,
    // so that the compiler can take many centres at once; the nearest is
    // the first at the least distance.
    std::vector<float> red(centres.size()), green(centres.size()), blue(centres.size()), distance(centres.size());
    for (int round = 0; round < 6; ++round) {
        for (size_t k = 0; k < centres.size(); ++k) {
            red[k] = centres[k].red;
            green[k] = centres[k].green;
            blue[k] = centres[k].blue;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            const Point& at = items[i].at;
            for (size_t k = 0; k < centres.size(); ++k) {
                const float dr = at.red - red[k], dg = at.green - green[k], db = at.blue - blue[k];
                distance[k] = dr * dr + dg * dg + db * db;
            }
            float least[8];
            std::fill(std::begin(least), std::end(least), std::numeric_limits<float>::infinity());
            size_t k = 0;
            for (; k + 8 <= centres.size(); k += 8)
                for (size_t lane = 0; lane < 8; ++lane) least[lane] = std::min(least[lane], distance[k + lane]);
            for (; k < centres.size(); ++k) least[0] = std::min(least[0], distance[k]);
            const float best = *std::min_element(std::begin(least), std::end(least));
            size_t bestK = 0;
            while (distance[bestK] != best) ++bestK;
            owner[i] = bestK;
        }
        sums.assign(centres.size() * 4, 0.0);  // weight, red, green, blue
        for (size_t i = 0; i < items.size(); ++i) {
            double* s = &sums[owner[i] * 4];
            const double w = items[i].weight;
            s[0] += w;
            s[1] += w * items[i].red;
            s[2] += w * items[i].green;
            s[3] += w * items[i].blue;
        }
        for (size_t k = 0; k < centres.size(); ++k) {
            const double* s = &sums[k * 4];
            if (s[0] > 0)
                centres[k] = {static_cast<float>(s[1] / s[0] / 255), static_cast<float>(s[2] / s[0] / 255),
                              static_cast<float>(s[3] / s[0] / 255)};
        }
    }

    // Each cluster's colour is the mean sRGB colour of what it holds; the
    // palette is sorted by lightness (Oklab).
    std::vector<std::pair<Lab, RGBQuad>> chosen;
    for (size_t k = 0; k < centres.size(); ++k) {
        const double* s = &sums[k * 4];
        if (s[0] <= 0) continue;
        const auto channel = [&](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v / s[0]), 0L, 255L)); };
        chosen.emplace_back(ToLab(s[1] / s[0], s[2] / s[0], s[3] / s[0]), RGBQuad{channel(s[3]), channel(s[2]), channel(s[1]), 0});
    }
    for (const RGBQuad& c : extremes) chosen.emplace_back(ToLab(c.Red, c.Green, c.Blue), c);
    std::sort(chosen.begin(), chosen.end(), [](const auto& x, const auto& y) {
        if (x.first.L != y.first.L) return x.first.L < y.first.L;
        if (x.first.a != y.first.a) return x.first.a < y.first.a;
        return x.first.b < y.first.b;
    });
    std::vector<RGBQuad> palette;
    for (const auto& [lab, colour] : chosen) palette.push_back(colour);
    return palette;
}

PaletteMapper::PaletteMapper(std::vector<RGBQuad> palette)
    : m_palette(std::move(palette)), m_map(new std::atomic<uint8_t>[64 * 64 * 64]) {
    for (size_t cell = 0; cell < 64 * 64 * 64; ++cell) m_map[cell].store(0, std::memory_order_relaxed);
    // A colour the palette holds is shown as itself: the nearest colour to
    // its cell's middle may be another, as near to the eye, but a flat area
    // of it would then show a colour it does not have.
    m_exactColour.fill(kNoColour);
    m_hasExact.assign(64 * 64 * 64 / 64, 0);
    m_sharedCell.assign(m_hasExact.size(), 0);
    m_red2.fill(4096);  // far from every cell (and no square overflows): padding is never nearest
    m_green2.fill(4096);
    m_blue2.fill(4096);
    for (size_t i = 0; i < m_palette.size() && i < 256; ++i) {
        const RGBQuad& c = m_palette[i];
        m_red2[i] = 2 * c.Red;
        m_green2[i] = 2 * c.Green;
        m_blue2[i] = 2 * c.Blue;
        const uint32_t rgb = c.Rgb();
        size_t slot = ExactSlot(rgb);
        while (m_exactColour[slot] != kNoColour && m_exactColour[slot] != rgb) slot = (slot + 1) % kExactSlots;
        if (m_exactColour[slot] == rgb) continue;  // the first of equal colours is shown
        m_exactColour[slot] = rgb;
        m_exactIndex[slot] = static_cast<uint8_t>(i);
        const auto cell = static_cast<size_t>((c.Red >> 2) << 12 | (c.Green >> 2) << 6 | c.Blue >> 2);
        if (m_hasExact[cell >> 6] >> (cell & 63) & 1) m_sharedCell[cell >> 6] |= uint64_t{1} << (cell & 63);
        m_hasExact[cell >> 6] |= uint64_t{1} << (cell & 63);
    }
    // Each block's candidates. A block's cell middles, doubled, span
    // block * 64 + 3 to block * 64 + 59 in each channel.
    const auto count = std::min<size_t>(m_palette.size(), 256);
    std::vector<int32_t> nearest(count), farthest(count);
    for (size_t block = 0; block < 8 * 8 * 8; ++block) {
        m_blockStart[block] = static_cast<uint32_t>(m_candidates.size());
        const int32_t low[3] = {static_cast<int32_t>(block >> 6) * 64 + 3, static_cast<int32_t>(block >> 3 & 7) * 64 + 3,
                                static_cast<int32_t>(block & 7) * 64 + 3};
        int32_t bound = std::numeric_limits<int32_t>::max();
        for (size_t i = 0; i < count; ++i) {
            const int32_t channel[3] = {m_red2[i], m_green2[i], m_blue2[i]};
            int32_t nearSum = 0, farSum = 0;
            for (int k = 0; k < 3; ++k) {
                const int32_t high = low[k] + 56;
                const int32_t inside = channel[k] < low[k] ? low[k] - channel[k] : channel[k] > high ? channel[k] - high : 0;
                const int32_t outside = std::max(std::abs(channel[k] - low[k]), std::abs(channel[k] - high));
                nearSum += inside * inside;
                farSum += outside * outside;
            }
            nearest[i] = nearSum;
            farthest[i] = farSum;
            bound = std::min(bound, farSum);
        }
        for (size_t i = 0; i < count; ++i)
            if (nearest[i] <= bound) {
                m_candidates.push_back(static_cast<uint8_t>(i));
                m_candidateRed2.push_back(m_red2[i]);
                m_candidateGreen2.push_back(m_green2[i]);
                m_candidateBlue2.push_back(m_blue2[i]);
            }
    }
    m_blockStart[8 * 8 * 8] = static_cast<uint32_t>(m_candidates.size());
}

PaletteMapper::~PaletteMapper() = default;

VELMORA_VECTOR_CLONES uint8_t PaletteMapper::NearestOfCell(size_t cell) const {
    // The palette's nearest colour to the cell's middle, channel by channel
    // (a pixel is matched in the channels it is stored in: each channel's
    // error stays smallest, and the closer matches make fewer strings
    // break), of those inside the cell when it holds any (a pixel a few
    // levels off a flat area's colour, as dithering leaves it, stays that
    // colour): found the first time the cell is asked for; the lowest index
    // wins a tie. Two threads that race for a cell find the same answer.
    if (m_palette.empty()) return 0;
    const int r = static_cast<int>(cell >> 12), g = static_cast<int>(cell >> 6 & 63), b = static_cast<int>(cell & 63);
    // The middle, doubled: channel * 4 + 1.5.
    const int32_t middle[3] = {r * 8 + 3, g * 8 + 3, b * 8 + 3};
    int32_t best = std::numeric_limits<int32_t>::max();
    size_t bestIndex = 0;
    const auto consider = [&](size_t i) {
        const int32_t dr = middle[0] - m_red2[i], dg = middle[1] - m_green2[i], db = middle[2] - m_blue2[i];
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    };
    if (m_hasExact[cell >> 6] >> (cell & 63) & 1) {
        // Only the colours inside the cell: their doubled channels fall
        // within its eight doubled levels.
        for (size_t i = 0; i < 256; ++i)
            if ((m_red2[i] >> 3) == r && (m_green2[i] >> 3) == g && (m_blue2[i] >> 3) == b) consider(i);
    } else {
        // Among the candidates of the cell's block, in order of index: the
        // least distance over all of them at once, then the first at it.
        const size_t block = static_cast<size_t>((r >> 3) << 6 | (g >> 3) << 3 | b >> 3);
        const uint32_t from = m_blockStart[block], to = m_blockStart[block + 1];
        const int32_t* const red2 = m_candidateRed2.data();
        const int32_t* const green2 = m_candidateGreen2.data();
        const int32_t* const blue2 = m_candidateBlue2.data();
        const auto distance = [&](uint32_t n) {
            const int32_t dr = middle[0] - red2[n], dg = middle[1] - green2[n], db = middle[2] - blue2[n];
            return dr * dr + dg * dg + db * db;
        };
        for (uint32_t n = from; n < to; ++n) best = std::min(best, distance(n));
        for (uint32_t n = from; n < to; ++n)
            if (distance(n) == best) {
                bestIndex = m_candidates[n];
                break;
            }
    }
    // A cell holding several of the palette's colours stays unmapped: each
    // of its colours is looked up (Unmapped).
    if (bestIndex < 255 && !(m_sharedCell[cell >> 6] >> (cell & 63) & 1))
        m_map[cell].store(static_cast<uint8_t>(bestIndex + 1), std::memory_order_relaxed);
    return static_cast<uint8_t>(bestIndex);
}

uint8_t PaletteMapper::Unmapped(uint8_t red, uint8_t green, uint8_t blue, size_t cell) const {
    if (m_sharedCell[cell >> 6] >> (cell & 63) & 1) {
        const uint32_t rgb = static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue;
        for (size_t slot = ExactSlot(rgb); m_exactColour[slot] != kNoColour; slot = (slot + 1) % kExactSlots)
            if (m_exactColour[slot] == rgb) return m_exactIndex[slot];
    }
    return NearestOfCell(cell);
}

void PaletteMapper::Reduce(const cDIB& source, cDIB& target, DitherMethod method, int strength) const {
    const int32_t width = source.Width(), height = source.Height();
    CreateOrRaise(target, width, height, 8);
    const ConstPixelView src = MapPixelView(source);
    const ByteView dst = MapByteView(target);
    // Kept apart from the members: the index bytes written could otherwise
    // be the members themselves, to be read again.
    const std::atomic<uint8_t>* const map = m_map.get();
    const RGBQuad* const palette = m_palette.data();
    // The nearest colour by the map, or found and mapped where the map does
    // not tell it yet.
    const auto nearest = [&](int32_t red, int32_t green, int32_t blue) __attribute__((always_inline)) {
        const auto cell = static_cast<size_t>((red >> 2) << 12 | (green >> 2) << 6 | blue >> 2);
        const uint8_t known = map[cell].load(std::memory_order_relaxed);
        return known ? known - 1u
                     : uint32_t{Unmapped(static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                         static_cast<uint8_t>(blue), cell)};
    };
    if (method == DitherMethod::Diffusion) {
        // Floyd-Steinberg, serpentine: rows alternate direction so that the
        // error does not drift one way. Errors are kept in sixteenths; each
        // pixel passes on `strength` sixteenths of what it falls short by.
        // The error passed to the next pixel in the row is what each pixel
        // waits for; so the top and bottom halves of the picture are
        // diffused side by side, each on its own (the bottom half starts
        // with no error, as the top does), and each waits while the other
        // works. The errors carried along a row are scalars, a channel
        // each; those owed to the next row are vectors of a pixel's blue,
        // green, red and an unused fourth.
        using Errors = int32_t __attribute__((vector_size(16)));
        const size_t span = static_cast<size_t>(width) + 2;
        std::vector<Errors> rows(4 * span);
        // A half's row in progress.
        struct Chain {
            const RGBQuad* in;
            uint8_t* out;
            Errors* here;
            Errors* next;
            int32_t carryB, carryG, carryR;  // passed to the next pixel in the row
            // What the pixel below the last one and the one below this one
            // are owed by the pixels so far: each entry of the next row is
            // written once, when the last pixel above it is done.
            Errors behind, below;
            // The colour looked up last and its index: a flat area, whose
            // pixels come to the same colour, is not looked up again.
            uint32_t lastColour, lastIndex;
            bool lastExact;  // the palette holds the last colour itself
        };
        const auto begin = [&](Chain& c, int32_t y, Errors*& here, Errors*& next) {
            c.in = src.Row(y);
            c.out = dst.Row(y);
            c.here = here;
            c.next = next;
            c.carryB = c.carryG = c.carryR = 0;
            c.behind = c.below = Errors{};
            c.lastColour = 1u << 24;  // no colour
            c.lastIndex = 0;
            c.lastExact = false;
        };
        const auto end = [&]<int step>(Chain& c, Errors*& here, Errors*& next) {
            next[step > 0 ? width : 1] = c.behind;  // below the row's last pixel
            std::swap(here, next);
        };
        const auto pixel = [&]<int step>(Chain& c, int32_t x) __attribute__((always_inline)) {
            const auto at = static_cast<size_t>(x + 1);
            const int32_t db = c.here[at][0] + c.carryB, dg = c.here[at][1] + c.carryG, dr = c.here[at][2] + c.carryR;
            int32_t eb = 0, eg = 0, er = 0;
            // A pixel of the last colour, which the palette holds, with less
            // than a level of error coming in, is that colour and passes
            // nothing on: a flat area of a screen or a cartoon.
            if (((db | dg | dr) & ~15) != 0 || !c.lastExact || c.in[x].Rgb() != c.lastColour) {
                const int32_t b = std::clamp(c.in[x].Blue + (db >> 4), 0, 255);
                const int32_t g = std::clamp(c.in[x].Green + (dg >> 4), 0, 255);
                const int32_t r = std::clamp(c.in[x].Red + (dr >> 4), 0, 255);
                const auto colour = static_cast<uint32_t>(r << 16 | g << 8 | b);
                if (colour != c.lastColour) {
                    c.lastColour = colour;
                    c.lastIndex = nearest(r, g, b);
                    c.lastExact = palette[c.lastIndex].Rgb() == colour;
                }
                const RGBQuad chosen = palette[c.lastIndex];
                eb = (b - chosen.Blue) * strength / 16;
                eg = (g - chosen.Green) * strength / 16;
                er = (r - chosen.Red) * strength / 16;
            }
            c.out[x] = static_cast<uint8_t>(c.lastIndex);
            c.carryB = 7 * eb;
            c.carryG = 7 * eg;
            c.carryR = 7 * er;
            const Errors e{eb, eg, er, 0};
            c.next[at - step] = c.behind + e * 3;
            c.behind = c.below + e * 5;
            c.below = e;
        };
        const int32_t top = (height + 1) / 2;  // the bottom half has as many rows or one fewer
        Errors *hereA = rows.data(), *nextA = hereA + span, *hereB = nextA + span, *nextB = hereB + span;
        const auto rowPair = [&]<int step>(int32_t y) {
            Chain a, b;
            begin(a, y, hereA, nextA);
            if (top + y < height) {
                begin(b, top + y, hereB, nextB);
                for (int32_t i = 0; i < width; ++i) {
                    const int32_t x = step > 0 ? i : width - 1 - i;
                    pixel.template operator()<step>(a, x);
                    pixel.template operator()<step>(b, x);
                }
                end.template operator()<step>(b, hereB, nextB);
            } else {
                for (int32_t i = 0; i < width; ++i) pixel.template operator()<step>(a, step > 0 ? i : width - 1 - i);
            }
            end.template operator()<step>(a, hereA, nextA);
        };
        for (int32_t y = 0; y < top; ++y) {
            if ((y & 1) == 0) rowPair.template operator()<1>(y);
            else rowPair.template operator()<-1>(y);
        }
        return;
    }
    static constexpr int kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                         {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                         {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                         {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
    for (int32_t y = 0; y < height; ++y) {
        const RGBQuad* row = src.Row(y);
        uint8_t* out = dst.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            // The pattern moves each colour by up to 12 either way.
            const int t = method == DitherMethod::Ordered ? (kBayer8[y & 7][x & 7] * 24) / 64 - 12 : 0;
            out[x] = static_cast<uint8_t>(nearest(std::clamp(row[x].Red + t, 0, 255),
                                                  std::clamp(row[x].Green + t, 0, 255),
                                                  std::clamp(row[x].Blue + t, 0, 255)));
        }
    }
}

namespace {

// The still pixels of a row of `width`, marked 1 in `mark`, each given its
// previous colour. Pixel by pixel as whole words, without branches, so that
// the compiler can take many at once (grain makes still and moving pixels
// alternate unforeseeably); inlined where the callers are built for wider
// registers.
[[gnu::always_inline]] inline void MarkStillRow(RGBQuad* __restrict a, const RGBQuad* __restrict b, int32_t width,
                                               int tolerance, uint8_t* __restrict mark) {
    PixelWord* const aw = Words(a);
    const PixelWord* const bw = Words(b);
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t now = aw[x], before = bw[x];
        // Blue, green and red each within the tolerance; the unused byte,
        // whatever it holds, left out.
        bool still = true;
        for (int shift = 0; shift < 24; shift += 8) {
            const int off = static_cast<int>(now >> shift & 255) - static_cast<int>(before >> shift & 255);
            still = still & (off <= tolerance) & (-off <= tolerance);
        }
        mark[x] = static_cast<uint8_t>(still);
        const uint32_t keep = 0u - static_cast<uint32_t>(still);
        aw[x] = (before & keep) | (now & ~keep);
    }
}

}  // namespace

VELMORA_VECTOR_CLONES std::vector<uint8_t> StillPixels(cDIB& source, const cDIB& previousSource, int tolerance) {
    const PixelView now = MapPixelView(source);
    const ConstPixelView before = MapPixelView(previousSource);
    const int32_t width = now.XCount();
    std::vector<uint8_t> still(static_cast<size_t>(width) * static_cast<size_t>(now.YCount()));
    for (int32_t y = 0; y < now.YCount(); ++y)
        MarkStillRow(now.Row(y), before.Row(y), width, tolerance,
                     still.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
    return still;
}

VELMORA_VECTOR_CLONES void KeepStillPixels(cDIB& source, const cDIB& previousSource, const cDIB& previousIndices,
                                           cDIB& indices, int tolerance) {
    const PixelView now = MapPixelView(source);
    const ConstPixelView before = MapPixelView(previousSource);
    const ConstByteView kept = MapByteView(previousIndices);
    const ByteView out = MapByteView(indices);
    const int32_t width = now.XCount();
    std::vector<uint8_t> mark(static_cast<size_t>(width));
    for (int32_t y = 0; y < now.YCount(); ++y) {
        MarkStillRow(now.Row(y), before.Row(y), width, tolerance, mark.data());
        const uint8_t* k = kept.Row(y);
        uint8_t* o = out.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            const auto keep = static_cast<uint8_t>(0 - mark[static_cast<size_t>(x)]);
            o[x] = static_cast<uint8_t>((k[x] & keep) | (o[x] & ~keep));
        }
    }
}

}  // namespace velmora

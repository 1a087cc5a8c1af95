#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "gif/GifLzwEncoder.h"
#include "imaging/cDIB.h"

namespace velmora {
namespace {

// An 8-bit surface filled row by row from values.
void MakeImage(cDIB& dib, int w, int h, const std::vector<uint8_t>& values) {
    ASSERT_TRUE(dib.Create(w, h, 8));
    for (int i = 0; i < w * h; ++i) MapByteView(dib)(i % w, i / w) = values[i];
}

std::vector<uint8_t> Encode(const cDIB& dib, int initBits, bool interlaced = false) {
    std::vector<uint8_t> out;
    GifLzwEncoder().EncodeFrame(out, dib, initBits, interlaced);
    return out;
}

// A plain GIF LZW decoder written from the format description, independent of
// the encoder: joins the sub-blocks, reads codes LSB first and records the
// width each code was read at.
struct Decoded {
    std::vector<uint8_t> pixels;
    std::vector<std::pair<int, int>> codes;  // (code, width)
    std::vector<int> blockSizes;
};

Decoded Decode(const std::vector<uint8_t>& data, int minCodeSize) {
    Decoded d;
    std::vector<uint8_t> stream;
    size_t pos = 0;
    while (pos < data.size()) {
        const int n = data[pos++];
        d.blockSizes.push_back(n);
        stream.insert(stream.end(), data.begin() + pos, data.begin() + pos + n);
        pos += n;
    }
    const int clear = 1 << minCodeSize, end = clear + 1;
    int width = minCodeSize + 1;
    std::vector<std::vector<uint8_t>> table;
    const auto reset = [&] {
        table.clear();
        for (int i = 0; i < clear + 2; ++i) table.push_back({static_cast<uint8_t>(i)});
        width = minCodeSize + 1;
    };
    reset();
    size_t bit = 0;
    int prev = -1;
    while (bit + width <= stream.size() * 8) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit) code |= ((stream[bit / 8] >> (bit % 8)) & 1) << i;
        d.codes.emplace_back(code, width);
        if (code == clear) {
            reset();
            prev = -1;
            continue;
        }
        if (code == end) break;
        std::vector<uint8_t> entry;
        if (code < static_cast<int>(table.size())) {
            entry = table[code];
            if (prev >= 0 && table.size() < 4096) {  // a full table defines nothing more
                auto added = table[prev];
                added.push_back(entry[0]);
                table.push_back(added);
            }
        } else {
            EXPECT_EQ(code, static_cast<int>(table.size()));
            entry = table[prev];
            entry.push_back(entry[0]);
            table.push_back(entry);
        }
        d.pixels.insert(d.pixels.end(), entry.begin(), entry.end());
        if (static_cast<int>(table.size()) == (1 << width) && width < 12) ++width;
        prev = code;
    }
    return d;
}

std::vector<uint8_t> Noise(size_t n, int colours, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& p : v) {
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<uint8_t>((seed >> 24) % colours);
    }
    return v;
}

TEST(LzwEncoder, EveryPixelOfAFrameWithChoicesIsOneOfItsTwoValues) {
    // A cut frame: each pixel may be the transparent index (the image) or
    // its own colour (the alternative). Runs of either, noise, and places
    // where both are the same.
    struct Case {
        const char* name;
        int w, h, colours;
    };
    const Case cases[] = {{"one pixel", 1, 1, 4}, {"a row", 97, 1, 16}, {"a block", 64, 40, 64}, {"wide noise", 300, 20, 200}};
    for (const Case& c : cases) {
        const size_t n = static_cast<size_t>(c.w * c.h);
        std::vector<uint8_t> own = Noise(n, c.colours, 3), shown = own;
        const std::vector<uint8_t> pick = Noise(n, 3, 11);
        for (size_t i = 0; i < n; ++i)
            if (pick[i] != 0) shown[i] = 255;  // transparent here
        cDIB image, alternative;
        MakeImage(image, c.w, c.h, shown);
        MakeImage(alternative, c.w, c.h, own);
        std::vector<uint8_t> out;
        GifLzwEncoder().EncodeFrameWithChoices(out, image, alternative, 9);
        const Decoded d = Decode(out, 8);
        ASSERT_EQ(d.pixels.size(), n) << c.name;
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(d.pixels[i] == shown[i] || d.pixels[i] == own[i]) << c.name << " pixel " << i;
    }
}

TEST(LzwEncoder, SmallVectorsComeOutExactly) {
    cDIB one, four;
    MakeImage(one, 1, 1, {0});
    EXPECT_EQ(Encode(one, 3), (std::vector<uint8_t>{0x02, 0x44, 0x01}));  // codes 4, 0, 5 at 3 bits
    MakeImage(four, 2, 2, {0, 0, 0, 0});
    // Codes 4, 0, 6, 0 at 3 bits, then the end code 5 at 4 bits.
    EXPECT_EQ(Encode(four, 3), (std::vector<uint8_t>{0x02, 0x84, 0x51}));
}

TEST(LzwEncoder, ReadsOnlyTheImageColumnsOfEachRow) {
    cDIB dib;
    MakeImage(dib, 3, 2, {1, 2, 3, 3, 2, 1});
    MapByteView(dib)(3, 0) = 7;  // padding byte: must not be read
    const Decoded d = Decode(Encode(dib, 3), 2);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3, 3, 2, 1}));
}

TEST(LzwEncoder, FullTableEmitsClearAtTwelveBitsAndRestartsNarrow) {
    cDIB dib;
    const auto pixels = Noise(300 * 300, 256, 7);
    MakeImage(dib, 300, 300, pixels);
    const auto data = Encode(dib, 9);
    const Decoded d = Decode(data, 8);
    EXPECT_EQ(d.pixels, pixels);
    int clears = 0;
    for (size_t i = 1; i < d.codes.size(); ++i) {
        if (d.codes[i].first != 256) continue;
        ++clears;
        EXPECT_EQ(d.codes[i].second, 12);
        ASSERT_LT(i + 1, d.codes.size());
        EXPECT_EQ(d.codes[i + 1].second, 9);
    }
    EXPECT_GT(clears, 10);
    for (size_t i = 0; i + 1 < d.blockSizes.size(); ++i) EXPECT_EQ(d.blockSizes[i], 254);
    EXPECT_GE(d.blockSizes.back(), 1);
    EXPECT_LE(d.blockSizes.back(), 254);
}

TEST(LzwEncoder, RoundTripsEveryCodeSize) {
    for (int bits = 2; bits <= 8; ++bits) {
        for (const auto& [w, h] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{64, 64}, std::pair{257, 9}}) {
            cDIB dib;
            const auto pixels = Noise(static_cast<size_t>(w * h), 1 << bits, static_cast<uint32_t>(w + bits));
            MakeImage(dib, w, h, pixels);
            EXPECT_EQ(Decode(Encode(dib, bits + 1), bits).pixels, pixels) << bits << " " << w << "x" << h;
        }
    }
}

TEST(LzwEncoder, InterlacedRowsAreReadInPassOrder) {
    // Row y holds the value y, so the decoded order names the rows read.
    for (int h : {1, 2, 3, 4, 5, 10, 17}) {
        cDIB dib;
        std::vector<uint8_t> rows(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = static_cast<uint8_t>(y);
        MakeImage(dib, 1, h, rows);
        std::vector<uint8_t> expected;
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < h; y += step) expected.push_back(static_cast<uint8_t>(y));
        EXPECT_EQ(Decode(Encode(dib, 6, true), 5).pixels, expected) << h;
    }
}

constexpr size_t kExpectedSize = 40026;
constexpr uint64_t kExpectedHash = 4583729413344722459ull;

TEST(LzwEncoder, OutputIsDetermined) {
    // Any change to the hashing or probing changes these bytes even where the
    // result would still decode: the checksum pins them.
    cDIB dib;
    MakeImage(dib, 200, 150, Noise(200 * 150, 200, 99));
    uint64_t hash = 1469598103934665603ull;
    const auto data = Encode(dib, 9);
    for (uint8_t b : data) hash = (hash ^ b) * 1099511628211ull;
    EXPECT_EQ(data.size(), kExpectedSize);
    EXPECT_EQ(hash, kExpectedHash);
}

TEST(LzwEncoder, NonIndexImagesProduceNothing) {
    cDIB dib;
    ASSERT_TRUE(dib.Create(4, 4, 32));
    EXPECT_TRUE(Encode(dib, 9).empty());
    cDIB empty;
    EXPECT_TRUE(Encode(empty, 9).empty());
}

// Images for comparing the fast road with the literal 5003-slot table.
// Mostly small values with long runs, as a dithered dark picture gives.
// A table kept full to the end: one clear code (the first), every code
// within the table, the pixels back; smaller than clearing where the
// picture repeats itself (a screen's pattern), still right where it does not.
TEST(LzwEncoder, AKeptFullTableDefinesNothingMoreAndPaysWhereThePictureRepeats) {
    const int w = 400, h = 300;
    std::vector<uint8_t> pattern(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pattern[static_cast<size_t>(y * w + x)] =
                static_cast<uint8_t>(((x % 61) * 2654435761u ^ (y % 47) * 40503u) >> 7 & 15);
    for (const bool repeats : {true, false}) {
        const std::vector<uint8_t> pixels = repeats ? pattern : Noise(w * h, 16, 5);
        cDIB dib;
        MakeImage(dib, w, h, pixels);
        std::vector<uint8_t> kept;
        GifLzwEncoder().EncodeFrameKeepingFullTable(kept, dib, 5);
        const Decoded d = Decode(kept, 4);
        EXPECT_EQ(d.pixels, pixels) << repeats;
        EXPECT_EQ(std::count(d.codes.begin(), d.codes.end(), std::pair<int, int>(16, 12)), 0) << repeats;
        EXPECT_EQ(d.codes.front(), std::make_pair(16, 5)) << repeats;
        if (repeats) {
            EXPECT_LT(kept.size(), Encode(dib, 5).size());
        }
    }
}

// Deferred clears: the pixels back exactly, or with choices each one of its
// two values, wherever the encoding went back to clear; fewer clears and
// fewer bytes where the picture's end repeats what the full table holds.
TEST(LzwEncoder, DeferredClearsDecodeRightAndPayWhereTheTableStillHoldsThePicture) {
    const int w = 400, h = 300;
    const auto count = static_cast<size_t>(w * h);
    // Flat colours: rows of runs (5 to 36 pixels), each row shown in a band
    // of a few rows; the table fills with strings of them.
    std::vector<uint8_t> pattern(count);
    for (int y = 0; y < h; ++y) {
        const std::vector<uint8_t> r = Noise(2 * static_cast<size_t>(w), 16, static_cast<uint32_t>(1 + y / 4));
        for (int x = 0, k = 0; x < w; k += 2)
            for (int n = 5 + r[static_cast<size_t>(k)] * 2; n > 0 && x < w; --n, ++x)
                pattern[static_cast<size_t>(y * w + x)] = r[static_cast<size_t>(k + 1)];
    }
    std::vector<uint8_t> thenNoise = pattern;
    const std::vector<uint8_t> noise = Noise(count, 16, 9);
    std::copy(noise.begin() + count * 2 / 3, noise.end(), thenNoise.begin() + count * 2 / 3);
    struct Case {
        const char* name;
        const std::vector<uint8_t>& pixels;
        bool repeats;
    };
    const Case cases[] = {{"pattern", pattern, true}, {"pattern then noise", thenNoise, false}, {"noise", noise, false}};
    const auto clears = [](const Decoded& d) { return std::count(d.codes.begin(), d.codes.end(), std::make_pair(16, 12)); };
    for (const Case& c : cases) {
        cDIB dib;
        MakeImage(dib, w, h, c.pixels);
        std::vector<uint8_t> eager, deferred;
        GifLzwEncoder().EncodeFrameWithChoices(eager, dib, dib, 5);
        GifLzwEncoder().EncodeFrameWithChoices(deferred, dib, dib, 5, GifLzwEncoder::Clears::deferred);
        const Decoded d = Decode(deferred, 4), e = Decode(eager, 4);
        ASSERT_EQ(d.pixels, c.pixels) << c.name;
        ASSERT_EQ(e.pixels, c.pixels) << c.name;
        if (c.repeats) {
            EXPECT_LT(clears(d), clears(e)) << c.name;
            EXPECT_LT(deferred.size(), eager.size()) << c.name;
        }
        // With choices: every pixel one of its two values.
        std::vector<uint8_t> shown = c.pixels;
        const std::vector<uint8_t> pick = Noise(count, 4, 13);
        for (size_t i = 0; i < count; ++i)
            if (pick[i] == 0) shown[i] = 15 - shown[i];
        cDIB image;
        MakeImage(image, w, h, shown);
        std::vector<uint8_t> mixed;
        GifLzwEncoder().EncodeFrameWithChoices(mixed, image, dib, 5, GifLzwEncoder::Clears::deferred);
        const Decoded m = Decode(mixed, 4);
        ASSERT_EQ(m.pixels.size(), count) << c.name;
        for (size_t i = 0; i < count; ++i)
            ASSERT_TRUE(m.pixels[i] == shown[i] || m.pixels[i] == c.pixels[i]) << c.name << " pixel " << i;
    }
}

std::vector<uint8_t> Skewed(size_t count, int colours, uint32_t seed) {
    std::vector<uint8_t> v(count);
    uint8_t value = 0;
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        if ((seed >> 28) < 3) value = static_cast<uint8_t>(((seed >> 8) & 0xFF) * ((seed >> 16) & 0xFF) / 256 % colours);
        b = value;
    }
    return v;
}

// Key k = (prefix, pixel) has home slot (pixel << 4) XOR prefix in the
// 5003-slot table. (16, 1) takes slot 0, so key 0, (0, 0), goes to slot
// 5002. (21, 157) takes slot 2501, so (5, 156), whose home that is, probes
// on to 5002, stops at key 0 and overwrites it: the next (0, 0) is not
// found, where a plain dictionary would find it. Noise follows. Needs 158
// colours or more; with fewer, the image is noise alone.
std::vector<uint8_t> DisplacedKeyZero(size_t count, int colours, uint32_t seed) {
    std::vector<uint8_t> v;
    if (colours >= 158) v = {16, 1, 0, 0, 21, 157, 5, 156, 0, 0, 0};
    const std::vector<uint8_t> tail = Noise(4096, colours, seed);
    while (v.size() < count) v.insert(v.end(), tail.begin(), tail.end());
    v.resize(count);
    return v;
}

TEST(LzwEncoder, FastRoadGivesTheLiteralTablesBytes) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(size_t, int, uint32_t)> make;
    };
    const Case cases[] = {{"noise", Noise}, {"skewed", Skewed}, {"displaced key 0", DisplacedKeyZero}};
    GifLzwEncoder fast, literal;
    for (const Case& c : cases)
        for (const int colours : {2, 4, 17, 64, 216, 256})
            for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{64, 64}, std::pair{320, 240}})
                for (uint32_t seed = 1; seed <= 3; ++seed) {
                    cDIB dib;
                    MakeImage(dib, w, h, c.make(static_cast<size_t>(w * h), colours, seed));
                    int bits = 1;
                    while ((1 << bits) < colours) ++bits;
                    const int initBits = std::max(bits, 2) + 1;
                    for (const bool interlaced : {false, true}) {
                        std::vector<uint8_t> a, b;
                        fast.EncodeFrame(a, dib, initBits, interlaced);
                        literal.EncodeFrameLiterally(b, dib, initBits, interlaced);
                        ASSERT_TRUE(a == b) << c.name << ", " << colours << " colours, " << w << "x" << h << ", seed "
                                            << seed << (interlaced ? ", interlaced" : "");
                    }
                }
}

// Two frames encoded side by side give each its own bytes: frames of every
// kind, widths down to 1 and 2 (the pair loop leaves a row's last pixel to
// the careful code), and frames the pair loop leaves at different places,
// with the encoder reused from pair to pair.
TEST(LzwEncoder, APairGivesEachFrameItsOwnBytes) {
    using Make = std::function<std::vector<uint8_t>(size_t, int, uint32_t)>;
    const std::pair<const char*, Make> kinds[] = {{"noise", Noise}, {"skewed", Skewed}, {"displaced key 0", DisplacedKeyZero}};
    GifLzwEncoder pair, alone;
    for (const auto& [firstName, first] : kinds)
        for (const auto& [secondName, second] : kinds)
            for (const int colours : {2, 17, 216, 256})
                for (const auto& [w, h] : {std::pair{1, 5}, std::pair{2, 3}, std::pair{7, 3}, std::pair{320, 240}}) {
                    const size_t n = static_cast<size_t>(w * h);
                    int bits = 1;
                    while ((1 << bits) < colours) ++bits;
                    const int initBits = std::max(bits, 2) + 1;
                    cDIB a, b;
                    MakeImage(a, w, h, first(n, colours, 1));
                    MakeImage(b, w, h, second(n, colours, 2));
                    std::vector<uint8_t> pairA, pairB, aloneA, aloneB;
                    pair.EncodeFramePair(pairA, a, pairB, b, initBits);
                    alone.EncodeFrame(aloneA, a, initBits, false);
                    alone.EncodeFrame(aloneB, b, initBits, false);
                    ASSERT_TRUE(pairA == aloneA && pairB == aloneB)
                        << firstName << " + " << secondName << ", " << colours << " colours, " << w << "x" << h;
                }
    // Frames of different sizes go one after the other.
    cDIB small, large;
    MakeImage(small, 7, 3, Noise(21, 17, 3));
    MakeImage(large, 64, 64, Skewed(64 * 64, 17, 4));
    std::vector<uint8_t> pairA, pairB, aloneA, aloneB;
    pair.EncodeFramePair(pairA, small, pairB, large, 6);
    alone.EncodeFrame(aloneA, small, 6, false);
    alone.EncodeFrame(aloneB, large, 6, false);
    EXPECT_TRUE(pairA == aloneA && pairB == aloneB);
}

// One encoder reused: its table is emptied by starting a new generation,
// more of them here than there are (a noise frame clears it about twenty
// times), and its memory is shared with the encoding with choices, which
// leaves its own marks in it.
TEST(LzwEncoder, AReusedEncoderKeepsTheLiteralTablesBytes) {
    GifLzwEncoder reused;
    for (uint32_t frame = 1; frame <= 130; ++frame) {
        cDIB dib;
        MakeImage(dib, 320, 240, frame % 2 ? Noise(320 * 240, 256, frame) : DisplacedKeyZero(320 * 240, 256, frame));
        if (frame == 20) {
            std::vector<uint8_t> choices;
            reused.EncodeFrameWithChoices(choices, dib, dib, 9);
        }
        std::vector<uint8_t> a, b;
        reused.EncodeFrame(a, dib, 9, false);
        GifLzwEncoder().EncodeFrameLiterally(b, dib, 9, false);
        ASSERT_TRUE(a == b) << "frame " << frame;
    }
}

// LZW with a plain dictionary (every defined string is found), written as
// the format describes it, with the encoder's code widths and clears; the
// code stream as (code, width) pairs.
std::vector<std::pair<int, int>> DictionaryLzw(const std::vector<uint8_t>& pixels, int initBits) {
    const int clear = 1 << (initBits - 1), end = clear + 1;
    std::map<std::pair<int, int>, int> dictionary;
    int next = clear + 2, width = initBits, maxCode = (1 << width) - 1;
    bool clearPending = false;
    std::vector<std::pair<int, int>> codes;
    const auto emit = [&](int code) {
        codes.emplace_back(code, width);
        if (next > maxCode || clearPending) {
            width = clearPending ? initBits : width + 1;
            maxCode = width == 12 ? 4096 : (1 << width) - 1;
            clearPending = false;
        }
    };
    emit(clear);
    int ent = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const int p = pixels[i];
        if (const auto found = dictionary.find({ent, p}); found != dictionary.end()) {
            ent = found->second;
            continue;
        }
        emit(ent);
        if (next < 4096) {
            dictionary[{ent, p}] = next++;
        } else {
            dictionary.clear();
            next = clear + 2;
            clearPending = true;
            emit(clear);
        }
        ent = p;
    }
    emit(ent);
    emit(end);
    return codes;
}

TEST(LzwEncoder, TheLiteralTableIsADictionaryButForADisplacedKeyZero) {
    // The hashed table finds every string it holds, so it codes like a plain
    // dictionary; a displaced key 0 is the exception, which the comparison
    // above therefore covers.
    for (const bool displaced : {false, true}) {
        const std::vector<uint8_t> pixels = displaced ? DisplacedKeyZero(320 * 240, 256, 1) : Noise(320 * 240, 256, 1);
        cDIB dib;
        MakeImage(dib, 320, 240, pixels);
        std::vector<uint8_t> literal;
        GifLzwEncoder().EncodeFrameLiterally(literal, dib, 9, false);
        EXPECT_EQ(Decode(literal, 8).codes == DictionaryLzw(pixels, 9), !displaced) << displaced;
    }
}

}  // namespace
}  // namespace velmora

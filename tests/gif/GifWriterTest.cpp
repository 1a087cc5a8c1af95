/*
 * Tests for the GIF writer that save a document through cGIF::Save into a temporary folder and
 * check the exact bytes on disk, the header and table fields, frame flags, progress and event
 * calls, and how files are replaced or left untouched on failure. OneFrame builds a minimal
 * document and SaveBytes turns it into file bytes, so most tests only vary one setting between the
 * two.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "gif/cGIF.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// A document of one w x h frame with a global palette of `entries` greys.
void OneFrame(cGIF& gif, int entries, int w = 1, int h = 1) {
    // Destroy comes first so the document starts empty and FrameInsert(1, …) creates the only
    // frame.
    gif.Destroy();
    gif.FrameInsert(1, static_cast<int16_t>(w), static_cast<int16_t>(h));
    gif.SetGlobalPaletteExists(true);
    gif.SetGlobalPaletteEntries(static_cast<int16_t>(entries));
    // The store holds 256 entries, so counts above that (used to provoke failures) set the count
    // without filling past the store.
    for (int i = 0; i < entries && i < 256; ++i)
        gif.lpGlobalPalette()[static_cast<size_t>(i)] = RGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
}

// Each call uses its own temporary folder, so repeated saves never see an earlier file.
std::vector<uint8_t> SaveBytes(cGIF& gif) {
    TempDir dir;
    EXPECT_TRUE(gif.Save(dir.File("out.gif")));
    return ReadFileBytes(dir.File("out.gif"));
}

TEST(GifWriter, TwoColourFrameGoldenBytes) {
    cGIF gif;
    OneFrame(gif, 2);
    gif.lpGlobalPalette()[1] = RGBQuad{0x30, 0x20, 0x10, 0};
    gif.SetAnimationLoops(3);
    gif.SetFrameDelay(1, 0x0102);
    gif.SetFrameDisposalMethod(1, 3);
    // The quad's first field lands last in each table entry, so RGBQuad{0x30, 0x20, 0x10} is
    // written as 10 20 30. The LZW codes 4, 0, 5 at 3 bits each, packed low bit first, give 0x44
    // (4 plus 5's low bit at bit 6) and 0x01 (5's high bit).
    const std::vector<uint8_t> expected = {
        'G', 'I', 'F', '8', '9', 'a',
        0x01, 0x00, 0x01, 0x00,  // screen 1 x 1
        0x80,                    // global table of 2 entries, resolution 1
        0x00, 0x00,              // background index, aspect byte
        0x00, 0x00, 0x00, 0x10, 0x20, 0x30,  // the table: red, green, blue
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x03, 0x00, 0x00,
        0x21, 0xF9, 0x04, 0x0C, 0x02, 0x01, 0x00, 0x00,  // disposal 3, delay 0x0102
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,  // image descriptor
        0x02,                    // minimum code size
        0x02, 0x44, 0x01, 0x00,  // codes 4, 0, 5; block terminator
        0x3B};
    EXPECT_EQ(SaveBytes(gif), expected);
}

// packed is the expected screen descriptor flags byte and tableBytes the padded table length,
// always 3 times a power of two.
struct TableCase {
    int entries;
    bool sorted;
    uint8_t packed;
    size_t tableBytes;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.entries << " entries" << (c.sorted ? ", sorted" : ""); }

class GlobalTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(GlobalTable, PackedByteAndSize) {
    const TableCase c = GetParam();
    cGIF gif;
    OneFrame(gif, c.entries);
    gif.SetGlobalPaletteSorted(c.sorted);
    const auto bytes = SaveBytes(gif);
    EXPECT_EQ(bytes[10], c.packed);
    EXPECT_EQ(gif.ScreenDescriptor().Packed, c.packed);
    // 13 is the 6-byte signature plus the 7-byte screen descriptor.
    EXPECT_EQ(bytes[13 + c.tableBytes], 0x21);  // the loop extension follows the table
    if (c.entries > 0 && static_cast<size_t>(c.entries) * 3 < c.tableBytes) {
        EXPECT_EQ(bytes[13 + c.tableBytes - 1], 0);  // padding entries are black
    }
    if (c.entries > 1) {
        // OneFrame fills entry i with grey i, so the red byte of the last real entry equals
        // entries - 1.
        EXPECT_EQ(bytes[13 + 3 * (c.entries - 1)], c.entries - 1);
    }
}

// The size field n means 2^(n+1) entries and the writer puts the same n in the colour resolution
// bits: 3 entries round up to 4, n = 1, giving 0x80 | 0x10 | 0x01 = 0x91; the sorted flag adds
// 0x08, turning 0xF7 into 0xFF.
INSTANTIATE_TEST_SUITE_P(Sizes, GlobalTable,
                         ::testing::Values(TableCase{0, false, 0x80, 6}, TableCase{2, false, 0x80, 6},
                                           TableCase{3, false, 0x91, 12}, TableCase{16, false, 0xB3, 48},
                                           TableCase{17, false, 0xC4, 96}, TableCase{200, false, 0xF7, 768},
                                           TableCase{256, false, 0xF7, 768}, TableCase{256, true, 0xFF, 768}));

TEST(GifWriter, FrameFlagsAndLocalTable) {
    cGIF gif;
    OneFrame(gif, 4);
    gif.SetFrameTransparentColorIndex(1, 7);
    auto bytes = SaveBytes(gif);
    // Header and screen (13), a 4-entry table (12) and the 19-byte loop extension put the graphic
    // control extension at byte 44.
    const size_t gce = 13 + 12 + 19;
    // The index 7 set above is written as 0 while the transparency flag is off.
    EXPECT_EQ(bytes[gce + 3], 0x00);  // no transparency: flag clear and index 0
    EXPECT_EQ(bytes[gce + 6], 0x00);

    gif.SetFrameUseTransparentColor(1, true);
    gif.SetFrameUserInput(1, true);
    gif.SetLocalPaletteUsed(1, true);
    gif.SetLocalPaletteEntries(1, 16);
    gif.SetFrameInterlaced(1, true);
    gif.SetFrameLeft(1, 0x0203);
    bytes = SaveBytes(gif);
    // 0x03 is the user input bit (0x02) plus the transparency bit (0x01).
    EXPECT_EQ(bytes[gce + 3], 0x03);
    EXPECT_EQ(bytes[gce + 6], 7);
    const size_t descriptor = gce + 8;
    EXPECT_EQ(bytes[descriptor + 1], 0x03);
    EXPECT_EQ(bytes[descriptor + 2], 0x02);
    // 0x80 local table, 0x40 interlaced, size field 3 for 16 entries.
    EXPECT_EQ(bytes[descriptor + 9], 0xC3);  // local table of 16, interlaced
    EXPECT_EQ(bytes[descriptor + 10 + 48], 4);  // code size after the 48-byte table
}

TEST(GifWriter, EmptyDocumentIsAHeaderScreenAndTrailer) {
    cGIF gif;
    gif.Destroy();
    gif.SetGlobalPaletteExists(true);
    const auto bytes = SaveBytes(gif);
    // Signature, screen descriptor, a 2-entry (6-byte) table and the trailer: 20 bytes with no
    // frame blocks.
    ASSERT_EQ(bytes.size(), 6u + 7 + 6 + 1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
    EXPECT_EQ(bytes.back(), 0x3B);
    gif.SetFrameUseTransparentColor(1, true);  // the blank record asks for 89a
    EXPECT_EQ(SaveBytes(gif)[4], '9');
}

TEST(GifWriter, ReportsProgressAndPumpsEventsPerFrame) {
    cGIF gif;
    OneFrame(gif, 2);
    gif.FrameInsert(2, 1, 1);
    gif.FrameInsert(3, 1, 1);
    TempDir dir;
    test::RecordingProgress progress;
    int pumps = 0;
    ASSERT_TRUE(gif.Save(dir.File("a.gif"), &progress, [&] { ++pumps; }));
    // One maximum call with the frame count, then one value per frame in order.
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"max 3", "value 1", "value 2", "value 3"}));
    EXPECT_EQ(pumps, 4);
}

TEST(GifWriter, ReplacesALongerFileWholly) {
    TempDir dir;
    const std::string path = dir.File("x.gif");
    test::WriteFileBytes(path, std::vector<uint8_t>(10000, 0xAA));
    cGIF gif;
    OneFrame(gif, 2);
    ASSERT_TRUE(gif.Save(path));
    const auto bytes = ReadFileBytes(path);
    // 62 bytes is the same layout as the golden file above, so the 10,000-byte file must be
    // truncated, not overwritten in place.
    EXPECT_EQ(bytes.size(), 62u);
    EXPECT_EQ(bytes.back(), 0x3B);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0444, 0u);  // a normal readable file, not a private temporary one
}

TEST(GifWriter, FailuresLeaveTheExistingFileAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::function<void(cGIF&)> spoil;
    };
    const Case cases[] = {
        {"no palette at all", [](cGIF& g) { g.SetGlobalPaletteExists(false); }},
        {"global entries above 256", [](cGIF& g) { g.SetGlobalPaletteEntries(257); }},
        {"local entries above 256",
         [](cGIF& g) {
             g.SetLocalPaletteUsed(1, true);
             g.SetLocalPaletteEntries(1, 300);
         }},
        {"disposal above 63", [](cGIF& g) { g.SetFrameDisposalMethod(1, 64); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("keep.gif");
        test::WriteFileBytes(path, {1, 2, 3});
        cGIF gif;
        OneFrame(gif, 2);
        c.spoil(gif);
        EXPECT_FALSE(gif.Save(path)) << c.name;
        EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3})) << c.name;
        // Only keep.gif may remain, so a failed save leaves no temporary file in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << c.name;
    }
    // A cGIF that never went through Destroy or any setup must also refuse to save.
    cGIF fresh;  // never emptied or filled
    TempDir dir;
    EXPECT_FALSE(fresh.Save(dir.File("x.gif")));
}

TEST(GifWriter, UnusedLocalTableAndTheFrameLimit) {
    // A local entry count beyond the store does not matter while no local
    // table is written.
    TempDir dir;
    cGIF gif;
    OneFrame(gif, 2);
    gif.SetLocalPaletteEntries(1, 300);
    EXPECT_TRUE(gif.Save(dir.File("unused.gif")));

    // Every frame count up to the limit saves and loads back.
    cGIF full;
    OneFrame(full, 2);
    // n is int32_t so the loop can reach INT16_MAX without the counter overflowing int16_t.
    for (int32_t n = 2; n <= INT16_MAX; ++n) full.FrameInsert(static_cast<int16_t>(n), 1, 1);
    ASSERT_EQ(full.FramesCount(), INT16_MAX);
    ASSERT_TRUE(full.Save(dir.File("full.gif")));
    cGIF back;
    ASSERT_TRUE(back.LoadFromFile(dir.File("full.gif")));
    EXPECT_EQ(back.FramesCount(), INT16_MAX);
}

TEST(GifWriter, UnwritablePlacesFail) {
    cGIF gif;
    OneFrame(gif, 2);
    EXPECT_FALSE(gif.Save("/proc/velmora-test.gif"));  // read-only file system, even for root
    EXPECT_FALSE(gif.Save("/nonexistent-folder/x.gif"));
    TempDir dir;
    // The directory with the file's name makes the final rename or open fail; afterwards it must
    // be the only entry left.
    std::filesystem::create_directory(dir.Path() / "taken.gif");  // a folder where the file should go
    EXPECT_FALSE(gif.Save(dir.File("taken.gif")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

}  // namespace
}  // namespace velmora

/*
 * Exercises the frame list of the GIF document. A fresh document holds no records, while Destroy
 * leaves one blank record at index 1 that can be read but is not counted. The helpers fill a
 * document with frames marked by their delay, width and palette, so inserts, moves and removes can
 * be traced by the order of delays. ErrorNumber turns a thrown VbError into its number, with 0
 * meaning nothing was thrown. Indexes out of range raise 9, and values too large for their field
 * raise 6 and keep the old value.
 */
#include <gtest/gtest.h>

#include "gif/cGIF.h"
#include "imaging/VbError.h"

namespace velmora {
namespace {

// Only VbError is caught, so any other exception still fails the test.
int ErrorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const VbError& e) {
        return e.Number();
    }
    return 0;
}

// A document of `count` frames whose delays are 10, 20, 30, ...
void Fill(cGIF& gif, int count) {
    // Destroy comes first so frames from an earlier fill cannot shift the new ones. Frame i is 10
    // * i wide and 5 high, with delay 10 * i and palette entry 0 red set to i, so its width and
    // palette show where it came from after a move.
    gif.Destroy();
    for (int i = 1; i <= count; ++i) {
        gif.FrameInsert(static_cast<int16_t>(i), static_cast<int16_t>(10 * i), 5);
        gif.SetFrameDelay(static_cast<int16_t>(i), static_cast<int16_t>(10 * i));
        gif.lpLocalPalette(static_cast<int16_t>(i))[0].Red = static_cast<uint8_t>(i);
    }
}

std::vector<int> Delays(const cGIF& gif) {
    std::vector<int> out;
    for (int16_t i = 1; i <= gif.FramesCount(); ++i) out.push_back(gif.FrameDelay(i));
    return out;
}

TEST(cGIF, NewDocumentHasNoRecordsAndEmptiedOneBlankRecord) {
    cGIF gif;
    EXPECT_EQ(gif.FramesCount(), 0);
    EXPECT_EQ(ErrorNumber([&] { gif.FrameDelay(1); }), 9);
    gif.Destroy();
    EXPECT_EQ(gif.FrameDelay(1), 0);  // the blank record
    EXPECT_EQ(gif.FrameDIBXOR(1), nullptr);
    EXPECT_EQ(ErrorNumber([&] { gif.FrameDelay(2); }), 9);
    EXPECT_EQ(ErrorNumber([&] { gif.FrameDelay(0); }), 9);
    // By the GIF formula, a PixelAspect of 0 reads as (0 + 15) / 64 = 0.234375.
    EXPECT_EQ(gif.ScreenPixelAspectRatio(), 0.234375f);
    EXPECT_EQ(gif.Signature(), "0  ");
}

TEST(cGIF, FrameInsertMakesBlankSurfacesAndSetsTheScreenOnce) {
    cGIF gif;
    gif.Destroy();
    gif.FrameInsert(1, 7, 3);
    const auto xorImage = gif.FrameDIBXOR(1);
    const auto mask = gif.FrameDIBAND(1);
    ASSERT_TRUE(xorImage && mask);
    EXPECT_EQ(xorImage->BPP(), 8);
    EXPECT_EQ(xorImage->Width(), 7);
    EXPECT_EQ(mask->BPP(), 1);
    // The mask's entry 1 is white with a zero reserved byte, and every mask bit starts at 0.
    EXPECT_EQ(mask->ColorTable()[1], (RGBQuad{255, 255, 255, 0}));
    EXPECT_TRUE(std::all_of(mask->lpBits(), mask->lpBits() + mask->Size(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(gif.ScreenWidth(), 7);
    EXPECT_EQ(gif.ScreenHeight(), 3);
    // The screen size comes from the first frame only, so a larger later frame leaves it at 7 by
    // 3.
    gif.FrameInsert(2, 20, 20);
    EXPECT_EQ(gif.ScreenWidth(), 7);
}

TEST(cGIF, FrameInsertPositions) {
    cGIF gif;
    Fill(gif, 2);
    gif.FrameInsert(5, 1, 1);  // beyond the end: appended
    EXPECT_EQ(Delays(gif), (std::vector<int>{10, 20, 0}));
    Fill(gif, 2);
    gif.FrameInsert(1, 1, 1);  // at the front: the others move back with their palettes
    EXPECT_EQ(Delays(gif), (std::vector<int>{0, 10, 20}));
    // Red 2 and width 10 show that the old frames 2 and 1 each moved back one place.
    EXPECT_EQ(gif.lpLocalPalette(3)[0].Red, 2);
    EXPECT_EQ(gif.FrameDIBXOR(2)->Width(), 10);
    EXPECT_EQ(ErrorNumber([&] { gif.FrameInsert(0, 1, 1); }), 9);
    EXPECT_EQ(gif.FramesCount(), 3);  // unchanged by the failed insert
}

TEST(cGIF, RemoveAndMove) {
    cGIF gif;
    Fill(gif, 3);
    // Moving frame 2 up swaps it with frame 1. The first frame cannot move up, and the last cannot
    // move down.
    gif.FrameMoveUp(2);
    EXPECT_EQ(Delays(gif), (std::vector<int>{20, 10, 30}));
    gif.FrameMoveDown(1);
    EXPECT_EQ(Delays(gif), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(ErrorNumber([&] { gif.FrameMoveUp(1); }), 9);
    EXPECT_EQ(ErrorNumber([&] { gif.FrameMoveDown(3); }), 9);
    gif.FrameRemove(2);
    EXPECT_EQ(Delays(gif), (std::vector<int>{10, 30}));
    EXPECT_EQ(ErrorNumber([&] { gif.FrameRemove(3); }), 9);
    gif.FrameRemove(1);
    gif.FrameRemove(1);
    EXPECT_EQ(gif.FramesCount(), 0);
    EXPECT_EQ(gif.FrameDelay(1), 0);
    EXPECT_EQ(ErrorNumber([&] { gif.FrameDelay(2); }), 9);
}

TEST(cGIF, FieldOverflowsKeepTheOldValue) {
    cGIF gif;
    Fill(gif, 1);
    gif.SetFrameDisposalMethod(1, 3);
    EXPECT_EQ(ErrorNumber([&] { gif.SetFrameDisposalMethod(1, 256); }), 6);
    EXPECT_EQ(ErrorNumber([&] { gif.SetFrameDisposalMethod(1, -1); }), 6);
    EXPECT_EQ(gif.FrameDisposalMethod(1), 3);
    // 1.0 is stored as 49, since (49 + 15) / 64 = 1. 5.0 would need 305, which does not fit the
    // byte, so it raises 6 and leaves 49.
    gif.SetScreenPixelAspectRatio(1.0f);
    EXPECT_EQ(gif.ScreenDescriptor().PixelAspect, 49);
    EXPECT_EQ(gif.ScreenPixelAspectRatio(), 1.0f);
    EXPECT_EQ(ErrorNumber([&] { gif.SetScreenPixelAspectRatio(5.0f); }), 6);
    EXPECT_EQ(gif.ScreenDescriptor().PixelAspect, 49);
}

TEST(cGIF, FrameInsertAtTheFrameLimitRaisesOverflow) {
    cGIF gif;
    gif.Destroy();
    // Inserting at 32767, past the end, appends each time until the count reaches the int16_t
    // maximum.
    for (int i = 0; i < 32767; ++i) gif.FrameInsert(32767, 1, 1);
    EXPECT_EQ(gif.FramesCount(), 32767);
    EXPECT_EQ(ErrorNumber([&] { gif.FrameInsert(1, 1, 1); }), 6);
    EXPECT_EQ(gif.FramesCount(), 32767);
}

TEST(cGIF, PaletteEntriesAsColourReferences) {
    cGIF gif;
    gif.Destroy();
    gif.lpGlobalPalette()[4] = RGBQuad{0x30, 0x20, 0x10, 0};
    // Entries read as 0 until the global palette is marked present. After that, the first
    // initializer component lands in the high byte, as 0x30 does in 0x302010.
    EXPECT_EQ(gif.GlobalPaletteRGBEntry(4), 0u);  // no global palette yet
    gif.SetGlobalPaletteExists(true);
    EXPECT_EQ(gif.GlobalPaletteRGBEntry(4), 0x302010u);
    gif.FrameInsert(1, 1, 1);
    gif.lpLocalPalette(1)[255] = RGBQuad{3, 2, 1, 0};
    EXPECT_EQ(gif.LocalPaletteRGBEntry(1, 255), 0x030201u);

    // Destroy keeps the present flag but sets the entry count to 0, after which entry 4 reads 0
    // again.
    gif.SetGlobalPaletteEntries(16);
    gif.Destroy();
    EXPECT_TRUE(gif.GlobalPaletteExists());
    EXPECT_EQ(gif.GlobalPaletteEntries(), 0);
    EXPECT_EQ(gif.GlobalPaletteRGBEntry(4), 0u);
}

}  // namespace
}  // namespace velmora

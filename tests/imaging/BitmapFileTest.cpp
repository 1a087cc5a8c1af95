/*
 * Checks how BMP files are read and loaded, and how JPEG files are converted to BMP, using files
 * written in a temporary directory. ReadBitmapFile splits a file into its file header, an
 * information block holding the info header and colour table, and the pixel bytes. It reports Ok,
 * Damaged, NotBitmap or Missing. cDIB::CreateFromBitmapFile builds a surface from such a file and
 * returns its bit depth, or 0 on failure; it throws only when the file is missing. The JPEG test
 * needs the ffmpeg tool to make its input and is skipped without it.
 */
#include <gtest/gtest.h>

#include "imaging/BmpFile.h"
#include "imaging/cDIB.h"
#include "imaging/JpegFile.h"
#include "imaging/VbError.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

// A bitmap file assembled byte by byte.
std::vector<uint8_t> MakeBitmap(int32_t width, int32_t height, uint16_t bitCount, uint32_t tableEntries,
                                uint32_t sizeImageField, size_t pixelBytes) {
    // Pixel bytes count up from 0 and colour table bytes are all 0x11, so a test can tell which
    // bytes were read. OffBits is 14 file-header bytes plus 40 info-header bytes plus 4 per table
    // entry, so an 8-bit file with 256 entries gives 54 + 1024 = 1078.
    BitmapInfoHeader info = UncompressedInfoHeader(width, height, bitCount, sizeImageField);
    info.ClrUsed = tableEntries;
    BitmapFileHeader file{kBitmapFileType, 0, 0, 0, static_cast<uint32_t>(54 + 4 * tableEntries)};
    file.Size = static_cast<uint32_t>(file.OffBits + pixelBytes);
    std::vector<uint8_t> bytes = SerializeFileHeader(file);
    const auto infoBytes = SerializeInfoHeader(info);
    bytes.insert(bytes.end(), infoBytes.begin(), infoBytes.end());
    bytes.insert(bytes.end(), 4 * tableEntries, 0x11);
    for (size_t i = 0; i < pixelBytes; ++i) bytes.push_back(static_cast<uint8_t>(i));
    return bytes;
}

TEST(BitmapFile, ReadsBlocksAndRefusesDamage) {
    test::TempDir dir;
    BitmapFile bmp;
    // A 3-pixel 24-bit row is 9 bytes, padded to 12, so two rows make the 24 pixel bytes.
    test::WriteFileBytes(dir.File("24.bmp"), MakeBitmap(3, 2, 24, 0, 24, 24));
    ASSERT_EQ(ReadBitmapFile(dir.File("24.bmp"), bmp), BitmapReadResult::Ok);
    EXPECT_EQ(bmp.infoBlock.size(), 40u);
    EXPECT_EQ(bmp.pixels.size(), 24u);
    EXPECT_EQ(bmp.infoHeader.Width, 3);

    test::WriteFileBytes(dir.File("8.bmp"), MakeBitmap(4, 4, 8, 256, 16, 16));
    ASSERT_EQ(ReadBitmapFile(dir.File("8.bmp"), bmp), BitmapReadResult::Ok);
    EXPECT_EQ(bmp.fileHeader.OffBits, 1078u);
    // The block is the 40-byte info header plus the 1024-byte table, which is 1078 - 14 = 1064.
    EXPECT_EQ(bmp.infoBlock.size(), 1064u);

    // An uncompressed bitmap may leave the image size 0: its rows say it.
    test::WriteFileBytes(dir.File("zero.bmp"), MakeBitmap(3, 2, 24, 0, 0, 24));
    ASSERT_EQ(ReadBitmapFile(dir.File("zero.bmp"), bmp), BitmapReadResult::Ok);
    EXPECT_EQ(bmp.pixels.size(), 24u);

    auto headersOnly = MakeBitmap(3, 2, 24, 0, 24, 24);
    headersOnly.resize(30);  // the information header cut short
    // 20 bytes falls short of the 24 that two rows need. 30 bytes holds the 14-byte file header
    // but only 16 of the 40 info-header bytes. The four-byte file is shorter than a file header,
    // and a PK start lacks the BM signature.
    const std::pair<std::vector<uint8_t>, BitmapReadResult> bad[] = {
        {MakeBitmap(3, 2, 24, 0, 24, 20), BitmapReadResult::Damaged},          // pixels cut short
        {MakeBitmap(3, 2, 24, 0, 0xFFFFFFF0, 24), BitmapReadResult::Damaged},  // absurd size
        {{'B', 'M', 1, 2}, BitmapReadResult::NotBitmap},
        {{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, BitmapReadResult::NotBitmap},
        {headersOnly, BitmapReadResult::Damaged},
    };
    for (const auto& [bytes, result] : bad) {
        test::WriteFileBytes(dir.File("bad.bmp"), bytes);
        EXPECT_EQ(ReadBitmapFile(dir.File("bad.bmp"), bmp), result);
    }
    EXPECT_EQ(ReadBitmapFile(dir.File("missing.bmp"), bmp), BitmapReadResult::Missing);
}

TEST(BitmapFile, LoadsIntoASurfaceInFileRowOrder) {
    test::TempDir dir;
    // Top row blue-ish, bottom row red-ish, as top-down rows of blue, green, red.
    const std::vector<uint8_t> rows = {200, 0, 0, 201, 0, 0, 0, 0, 100, 0, 0, 101};
    // The rows are given top-down, 6 bytes each, in blue, green, red order per pixel.
    ASSERT_TRUE(WriteBitmap24(dir.File("a.bmp"), 2, 2, rows.data(), 6));
    cDIB dib;
    EXPECT_EQ(dib.CreateFromBitmapFile(dir.File("a.bmp")), 24);
    EXPECT_EQ(dib.Width(), 2);
    EXPECT_EQ(dib.Height(), 2);
    // Index 2 is the red byte of the bottom row's first pixel, and one scanline on lies the top
    // row's blue 200.
    EXPECT_EQ(dib.lpBits()[2], 100);  // row 0 is the file's first row: the bottom one
    EXPECT_EQ(dib.lpBits()[dib.BytesPerScanline()], 200);

    test::WriteFileBytes(dir.File("8.bmp"), MakeBitmap(4, 2, 8, 256, 8, 8));
    EXPECT_EQ(dib.CreateFromBitmapFile(dir.File("8.bmp")), 8);
    // Every colour table byte was written as 0x11, including the reserved one.
    EXPECT_EQ(dib.ColorTable()[3], (RGBQuad{0x11, 0x11, 0x11, 0x11}));

    test::WriteFileBytes(dir.File("empty.bmp"), {});
    // An empty file returns 0 and leaves the surface as it was, while a damaged one returns 0 and
    // empties it. Only a missing file throws.
    EXPECT_EQ(dib.CreateFromBitmapFile(dir.File("empty.bmp")), 0);
    EXPECT_EQ(dib.BPP(), 8);  // left as it was
    test::WriteFileBytes(dir.File("bad.bmp"), {'B', 'M', 0});
    EXPECT_EQ(dib.CreateFromBitmapFile(dir.File("bad.bmp")), 0);
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_THROW(dib.CreateFromBitmapFile(dir.File("missing.bmp")), VbError);
}

TEST(JpegFile, DecodesToABottomUpBitmap) {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    test::TempDir dir;
    // Top half red, bottom half blue, 16 x 16.
    const auto r = test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                     "color=red:s=16x8,pad=16:16:0:0:blue", "-frames:v", "1", "-q:v", "1",
                                     dir.File("in.jpg")});
    // The lavfi colour source makes a red 16 by 8 frame padded with blue to 16 by 16, so the top
    // half is red and the bottom half blue.
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    JpegFileToBitmapFile(dir.File("in.jpg"), dir.File("out.bmp"));
    BitmapFile bmp;
    ASSERT_EQ(ReadBitmapFile(dir.File("out.bmp"), bmp), BitmapReadResult::Ok);
    EXPECT_EQ(bmp.infoHeader.BitCount, 24);
    EXPECT_EQ(bmp.infoHeader.Height, 16);  // positive: bottom-up
    // Rows are 16 * 3 = 48 bytes, already a multiple of 4, so stored row 15, the top one, starts
    // at 15 * 48. Bytes run blue, green, red, and the loose bounds allow for JPEG loss.
    const uint8_t* firstStored = &bmp.pixels[0];              // the bottom row: blue
    const uint8_t* lastStored = &bmp.pixels[15 * 48];         // the top row: red
    EXPECT_GT(firstStored[0], 200);
    EXPECT_LT(firstStored[2], 60);
    EXPECT_GT(lastStored[2], 200);
    EXPECT_LT(lastStored[0], 60);

    const auto errorOf = [&](const std::string& path) {
        try {
            JpegFileToBitmapFile(path, dir.File("x.bmp"));
        } catch (const VbError& e) {
            return e.Number();
        }
        return 0;
    };
    EXPECT_EQ(errorOf(dir.File("missing.jpg")), 53);
    // The file opens with the JPEG start-of-image marker FF D8, then breaks off into junk.
    test::WriteFileBytes(dir.File("junk.jpg"), {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3});
    EXPECT_EQ(errorOf(dir.File("junk.jpg")), 481);
}

}  // namespace
}  // namespace velmora

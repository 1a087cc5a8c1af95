/*
 * Checks cDIBAVI's two ways in and one way out: loading a bitmap file, building from a packed info
 * header followed by its pixels, and writing a bitmap file that loads back. Loading reports a
 * missing or unsupported file through the message sink given to the constructor. Said collects
 * each message with its icon so tests can check text and order, and PackedBitmap fills sizeImage
 * pixel bytes after the header.
 */
#include <gtest/gtest.h>

#include "imaging/BmpFile.h"
#include "imaging/VbError.h"
#include "support/TestSupport.h"
#include "video/cDIBAVI.h"

namespace velmora {
namespace {

struct Said {
    std::vector<std::pair<std::string, MessageIcon>> messages;
    MessageSink Sink() {
        return [this](const std::string& text, MessageIcon icon) { messages.emplace_back(text, icon); };
    }
};

std::vector<uint8_t> PackedBitmap(int32_t w, int32_t h, uint16_t bitCount, uint32_t sizeImage) {
    auto bytes = SerializeInfoHeader(UncompressedInfoHeader(w, h, bitCount, sizeImage));
    bytes.resize(bytes.size() + sizeImage, 0x5A);
    return bytes;
}

TEST(cDIBAVI, FromFileWithItsMessages) {
    test::TempDir dir;
    Said said;
    cDIBAVI dib(said.Sink());
    const std::string bmp = dir.File("a.bmp");
    std::vector<uint8_t> rgb(2 * 2 * 3, 0x40);
    ASSERT_TRUE(WriteBitmap24(bmp, 2, 2, rgb.data(), 6));
    ASSERT_TRUE(dib.CreateFromFile(bmp));
    // BitOffset 54 is the 14-byte file header plus this 40-byte info header, where the pixels
    // start.
    EXPECT_EQ(dib.SizeBitmapInfo(), 40);
    EXPECT_EQ(dib.SizeImage(), 16);  // two rows of 6 bytes padded to 8
    EXPECT_EQ(dib.PointerToBits().size(), 16u);
    EXPECT_EQ(dib.FileType(), 19778);
    EXPECT_EQ(dib.BitOffset(), 54);
    EXPECT_TRUE(said.messages.empty());

    // A missing file is reported as an error and a GIF signature as unsupported; each returns
    // false and adds one message.
    EXPECT_FALSE(dib.CreateFromFile(dir.File("none.bmp")));
    test::WriteFileBytes(dir.File("x.bmp"), {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(dib.CreateFromFile(dir.File("x.bmp")));
    ASSERT_EQ(said.messages.size(), 2u);
    EXPECT_EQ(said.messages[0].first, "File does not exist:\r\n" + dir.File("none.bmp"));
    EXPECT_EQ(said.messages[0].second, MessageIcon::Error);
    EXPECT_EQ(said.messages[1].first, "File is not a supported bitmap format:\r\n" + dir.File("x.bmp"));
    EXPECT_EQ(said.messages[1].second, MessageIcon::Information);

    auto shortFile = test::ReadFileBytes(bmp);
    shortFile.resize(60);
    test::WriteFileBytes(dir.File("short.bmp"), shortFile);
    // 60 bytes keep the 54 header bytes but only 6 of the 16 pixel bytes, and this throws VbError
    // rather than returning false.
    EXPECT_THROW(dib.CreateFromFile(dir.File("short.bmp")), VbError);
}

TEST(cDIBAVI, FromPackedBitmapAndBack) {
    test::TempDir dir;
    cDIBAVI dib;
    ASSERT_TRUE(dib.CreateFromPackedDIBPointer(PackedBitmap(10, 10, 32, 400)));
    // 454 is the 54 header bytes plus 400 pixel bytes, 10 x 10 pixels at 4 bytes each, and the
    // written file has exactly that size.
    EXPECT_EQ(dib.SizeFileHeader(), 454);
    EXPECT_EQ(dib.BitOffset(), 54);
    EXPECT_TRUE(dib.WriteToFile(dir.File("p.bmp")));
    EXPECT_EQ(test::ReadFileBytes(dir.File("p.bmp")).size(), 454u);
    cDIBAVI back;
    ASSERT_TRUE(back.CreateFromFile(dir.File("p.bmp")));
    EXPECT_EQ(back.Width(), 10);
    EXPECT_EQ(back.BitCount(), 32);

    EXPECT_FALSE(dib.CreateFromPackedDIBPointer(PackedBitmap(10, 10, 8, 100)));  // needs a colour table
    EXPECT_FALSE(dib.CreateFromPackedDIBPointer(PackedBitmap(10, 10, 24, 0)));
    auto cut = PackedBitmap(10, 10, 32, 400);
    // 200 bytes hold the 40-byte header but only 160 of the 400 pixel bytes.
    cut.resize(200);
    EXPECT_FALSE(dib.CreateFromPackedDIBPointer(cut));  // the pixels end early
    EXPECT_TRUE(dib.WriteToFile("/proc/cannot-write.bmp"));
}

}  // namespace
}  // namespace velmora

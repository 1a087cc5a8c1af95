// The swfextract tool: its listing, its extraction, and its byte repairs.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <sstream>

#include "SwfReader.h"
#include "imaging/BmpFile.h"
#include "imaging/JpegFile.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

// Runs the built swfextract binary with the given arguments, returning the exit code and the
// captured output and errors that test::RunCommand reports.
test::CommandResult SwfExtract(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VELMORA_SWFEXTRACT};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunCommand(argv);
}

// Whether the file is a JPEG our decoder reads, and its size.
bool DecodesAsJpeg(const std::string& jpeg, const test::TempDir& dir, int32_t* width = nullptr) {
    // Decodes by converting to a bitmap in the temp folder. Any exception from the converter
    // counts as "not a JPEG", and each call overwrites the same check.bmp.
    try {
        JpegFileToBitmapFile(jpeg, dir.File("check.bmp"));
    } catch (...) {
        return false;
    }
    BitmapFile bmp;
    if (ReadBitmapFile(dir.File("check.bmp"), bmp) != BitmapReadResult::Ok) return false;
    // The width is read back from the written bitmap's info header, and only when the caller asks
    // for it.
    if (width) *width = bmp.infoHeader.Width;
    return true;
}

TEST(SwfExtract, RepeatedCharacterIdsAreListedAndExtractedOnceEach) {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    test::TempDir dir;
    const std::string movie = dir.File("m.swf");
    // ffmpeg writes three 32x24 frames of its testsrc2 pattern as MJPEG into an SWF container. The
    // test expects every frame to carry character ID 0, so the tool must list them apart.
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x24:rate=5", "-frames:v",
                                "3", "-c:v", "mjpeg", "-f", "swf", movie})
                  .exitCode,
              0);
    const auto listing = SwfExtract({movie});
    EXPECT_EQ(listing.exitCode, 0);
    // The repeated ID 0 is listed once as plain "0". Later copies take a ".N" suffix, so the IDs
    // "0.2" and "0.3" select the second and third images.
    EXPECT_EQ(listing.output, "Objects in file " + movie + ":\n [-j] 3 JPEGs: ID(s) 0, 0.2, 0.3\n");
    for (const char* id : {"0", "0.2", "0.3"}) {
        const std::string jpeg = dir.File(std::string("img") + id + ".jpg");
        EXPECT_EQ(SwfExtract({"-j", id, "-o", jpeg, movie}).exitCode, 0) << id;
        int32_t width = 0;
        EXPECT_TRUE(DecodesAsJpeg(jpeg, dir, &width)) << id;
        // Every extracted frame must decode at the 32-pixel width that ffmpeg was given.
        EXPECT_EQ(width, 32);
    }
    // The first and third frames must differ, which shows a suffixed ID does not fall back to the
    // first image with that ID.
    EXPECT_NE(test::ReadFileBytes(dir.File("img0.jpg")), test::ReadFileBytes(dir.File("img0.3.jpg")));
}

// One shared-media movie and the exact image line its listing must contain.
struct MediaListing {
    const char* file;
    const char* line;  // the image line, or "" when the movie has no JPEG image
};

// Makes gtest print a parameter as its file name only.
void PrintTo(const MediaListing& c, std::ostream* os) { *os << c.file; }

class SwfExtractMedia : public ::testing::TestWithParam<MediaListing> {};

// Compares the whole listing, then extracts each listed ID and checks that the output starts like
// a JPEG and that Pillow can fully load it.
TEST_P(SwfExtractMedia, ListsAndExtractsValidJpegs) {
    const std::string media = test::SharedMediaDir();
    // The test is skipped rather than failed when no shared media folder is configured.
    if (media.empty()) GTEST_SKIP() << "no shared media folder";
    const MediaListing c = GetParam();
    const std::string movie = media + "/" + c.file;
    const auto listing = SwfExtract({movie});
    ASSERT_EQ(listing.exitCode, 0) << listing.errors;
    const std::string head = "Objects in file " + movie + ":\n";
    // An empty expected line means the listing is the header alone, with no image line.
    EXPECT_EQ(listing.output, head + (*c.line ? std::string(c.line) + "\n" : ""));
    if (!*c.line) return;
    test::TempDir dir;
    // Takes the text after "ID(s) ", whose six characters are skipped by the +6; " [-j] 2 JPEGs:
    // ID(s) 2, 4" gives "2, 4".
    std::string ids = std::string(c.line).substr(std::string(c.line).find("ID(s) ") + 6);
    std::istringstream pieces(ids);
    for (std::string id; std::getline(pieces, id, ',');) {
        // Splitting on commas leaves a leading space, so " 4" becomes "4" before it is passed to
        // -j.
        id = id.substr(id.find_first_not_of(' '));
        const std::string jpeg = dir.File("x" + id + ".jpg");
        ASSERT_EQ(SwfExtract({"-j", id, "-o", jpeg, movie}).exitCode, 0) << c.file << " " << id;
        const auto bytes = test::ReadFileBytes(jpeg);
        ASSERT_GE(bytes.size(), 4u);
        // Bytes FF D8 are the JPEG start-of-image marker, so any leading junk must have been
        // stripped.
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        // Pillow reads every one, the progressive 65000-pixel strips included.
        const auto check = test::RunCommand({VELMORA_PYTHON, "-c",
                                             "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load()",
                                             jpeg});
        EXPECT_EQ(check.exitCode, 0) << c.file << " " << id << ": " << check.errors;
    }
}

// Test names come from each movie's file name through test::TestNameOf.
INSTANTIATE_TEST_SUITE_P(
    Shared, SwfExtractMedia,
    ::testing::Values(MediaListing{"swf_cws_v21_bits_510frames.swf", " [-j] 1 JPEG: ID(s) 1"},
                      MediaListing{"swf_cws_v41_jpeg2_png_progressive_huge.swf", " [-j] 2 JPEGs: ID(s) 2, 4"},
                      MediaListing{"swf_cws_v6_jpeg2_ffd9ffd8_lead.swf",
                                   " [-j] 8 JPEGs: ID(s) 60, 62, 65, 68, 71, 74, 77, 90"},
                      MediaListing{"swf_cws_v8_jpeg4_empty_image.swf", ""},
                      MediaListing{"swf_cws_v9_bits_jpeg3_buttons.swf", " [-j] 2 JPEGs: ID(s) 1, 5"},
                      MediaListing{"swf_cws_v9_jpeg2_carsite.swf", " [-j] 4 JPEGs: ID(s) 12, 15, 18, 21"},
                      MediaListing{"swf_fws_v12_jpeg3_alpha.swf", " [-j] 1 JPEG: ID(s) 1"},
                      MediaListing{"swf_fws_v1_definebits_jpegtables.swf", " [-j] 1 JPEG: ID(s) 1"},
                      MediaListing{"swf_fws_v2_jpeg2_tables_in_stream.swf", " [-j] 1 JPEG: ID(s) 1"},
                      MediaListing{"swf_fws_v7_minimal_nojpeg.swf", ""},
                      MediaListing{"swf_zws_v33_jpeg2_512px.swf", " [-j] 6 JPEGs: ID(s) 20, 23, 24, 27, 28, 29"},
                      MediaListing{"swf_zws_v50_vector_nojpeg.swf", ""}),
    [](const auto& info) { return test::TestNameOf(info.param.file); });

// Each malformed file must fail with a nonzero exit and an error prefixed "swfextract:". A missing
// file and a missing argument only need a nonzero exit.
TEST(SwfExtract, BadInputIsRefusedWithAMessage) {
    test::TempDir dir;
    std::vector<uint8_t> cws = {'C', 'W', 'S', 9, 0xFF, 0xFF, 0xFF, 0xFF};  // claims 4 GiB
    cws.insert(cws.end(), 64, 0x00);                                        // not zlib data
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"empty.swf", {}}, {"text.swf", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}}, {"bad.swf", cws}};
    for (const auto& [name, bytes] : files) {
        test::WriteFileBytes(dir.File(name), bytes);
        const auto r = SwfExtract({dir.File(name)});
        EXPECT_NE(r.exitCode, 0) << name;
        EXPECT_NE(r.errors.find("swfextract:"), std::string::npos) << name;
    }
    EXPECT_NE(SwfExtract({dir.File("missing.swf")}).exitCode, 0);
    EXPECT_NE(SwfExtract({}).exitCode, 0);
    // An uncompressed movie whose header declares 15 bytes, its own size, and which holds no
    // images.
    const std::vector<uint8_t> noImages = {'F', 'W', 'S', 7, 15, 0, 0, 0, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x00};
    test::WriteFileBytes(dir.File("none.swf"), noImages);
    const auto r = SwfExtract({"-j", "1", "-o", dir.File("o.jpg"), dir.File("none.swf")});
    // A well-formed movie without the requested ID exits with 1 and names the ID.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("no JPEG image with ID 1"), std::string::npos);
}

TEST(SwfExtract, SpecialFilesAndUsage) {
    test::TempDir dir;
    const std::vector<uint8_t> noImages = {'F', 'W', 'S', 7, 15, 0, 0, 0, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x00};
    // A valid 15-byte movie followed by a gigabyte of holes: only the
    // declared length is read, so a 200 MB address-space limit is plenty.
    test::WriteFileBytes(dir.File("sparse.swf"), noImages);
    // Extends the file to 1 << 30 bytes (1 GiB) of holes. The tool must read only the 15 declared
    // bytes and still list the movie.
    std::filesystem::resize_file(dir.File("sparse.swf"), uintmax_t{1} << 30);
    std::filesystem::create_directory(dir.File("folder.swf"));
    // mkfifo must succeed, because the fifo case depends on it.
    ASSERT_EQ(test::RunCommand({"mkfifo", dir.File("fifo.swf")}).exitCode, 0);
    test::WriteFileBytes(dir.File("-dash.swf"), noImages);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* says;  // in standard error, or in standard output for exit 0
    };
    // prlimit caps the tool's address space at 200,000,000 bytes, well below the 1 GiB file. The
    // cap is left out when VELMORA_SANITIZED is set.
    const std::vector<std::string> limit =
        VELMORA_SANITIZED ? std::vector<std::string>{} : std::vector<std::string>{"prlimit", "--as=200000000"};
    std::vector<std::string> sparse = limit;
    sparse.insert(sparse.end(), {VELMORA_SWFEXTRACT, dir.File("sparse.swf")});
    // Exit 2 marks usage errors and exit 1 marks input files that cannot be read as movies.
    const Case cases[] = {
        {"sparse", sparse, 0, "Objects in file"},
        {"folder", {VELMORA_SWFEXTRACT, dir.File("folder.swf")}, 1, "not a regular file"},
        {"fifo", {VELMORA_SWFEXTRACT, dir.File("fifo.swf")}, 1, "not a regular file"},
        {"device", {VELMORA_SWFEXTRACT, "/dev/zero"}, 1, "not a regular file"},
        {"dash name after --", {VELMORA_SWFEXTRACT, "--", "-dash.swf"}, 0, "Objects in file -dash.swf"},
        {"dash name as option", {VELMORA_SWFEXTRACT, "-dash.swf"}, 2, "unknown option"},
        {"-o without -j", {VELMORA_SWFEXTRACT, "-o", dir.File("x.jpg"), dir.File("sparse.swf")}, 2, "-o goes with -j"},
        {"two inputs", {VELMORA_SWFEXTRACT, dir.File("sparse.swf"), dir.File("sparse.swf")}, 2, "one input file"},
    };
    const auto cwd = std::filesystem::current_path();
    // The working directory moves to the temp folder so the relative name "-dash.swf" resolves. It
    // is restored after the loop, which only uses non-fatal checks and so always reaches the
    // restore.
    std::filesystem::current_path(dir.Path());
    for (const Case& c : cases) {
        const auto r = test::RunCommand(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.errors;
        // Successful runs are checked on standard output and failing runs on standard error.
        EXPECT_NE((c.exitCode == 0 ? r.output : r.errors).find(c.says), std::string::npos) << c.name << ": " << r.errors;
    }
    std::filesystem::current_path(cwd);
}

TEST(SwfReader, RepairsStrayMarkers) {
    const std::vector<uint8_t> tables = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xD9};
    const std::vector<uint8_t> image = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0x55, 0xFF, 0xD9};
    const std::vector<uint8_t> merged = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xC0, 0x00,
                                         0x02, 0xFF, 0xDA, 0x00, 0x02, 0x55, 0xFF, 0xD9};
    // Merging drops the tables' closing FF D9 and the image's opening FF D8. That gives 9 - 2 + 13
    // - 2 = 18 bytes.
    EXPECT_EQ(swf::MergeJpegTables(tables, image), merged);
    std::vector<uint8_t> inStream = tables;  // tables block, EOI, SOI, image in one tag
    inStream.insert(inStream.end(), image.begin(), image.end());
    // The same merge must come out when tables and image arrive back to back in one buffer, with
    // the inner FF D9 FF D8 pair removed.
    EXPECT_EQ(swf::CleanJpeg(inStream), merged);
    std::vector<uint8_t> lead = {0xFF, 0xD9, 0xFF, 0xD8};
    lead.insert(lead.end(), image.begin(), image.end());
    // A stray FF D9 FF D8 before the image is removed, and LooksLikeJpeg still accepts the buffer
    // with that lead.
    EXPECT_EQ(swf::CleanJpeg(lead), image);
    EXPECT_TRUE(swf::LooksLikeJpeg(lead));
    // A PNG signature is rejected.
    EXPECT_FALSE(swf::LooksLikeJpeg(std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A}));
    EXPECT_EQ(swf::CleanJpeg(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xDB, 0xFF, 0xFF}).size(), 6u);  // cut short: as is
}

TEST(SwfReader, CompressedBodiesAreBoundedByTheDeclaredLength) {
    // A CWS movie whose zlib body holds far more than the header declares.
    std::vector<uint8_t> body(1 << 20, 0x00);
    // compressBound gives the worst-case packed size. compress then shrinks size to the bytes
    // actually written, and only those are appended.
    uLongf size = compressBound(body.size());
    std::vector<uint8_t> packed(size);
    ASSERT_EQ(compress(packed.data(), &size, body.data(), body.size()), Z_OK);
    // The declared total of 108 bytes is the 8-byte header plus 100 body bytes, far fewer than the
    // 1 MiB packed inside.
    std::vector<uint8_t> file = {'C', 'W', 'S', 9, 108, 0, 0, 0};  // 100 bytes of body
    file.insert(file.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    std::vector<uint8_t> out;
    int version = 0;
    std::string error;
    ASSERT_TRUE(swf::DecompressMovie(file, out, version, error)) << error;
    // Only the declared 100 body bytes come out, without the header, and the version is taken from
    // byte 3.
    EXPECT_EQ(out.size(), 100u);
    EXPECT_EQ(version, 9);
}

}  // namespace
}  // namespace velmora

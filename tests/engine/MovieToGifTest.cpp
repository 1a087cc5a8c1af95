// SWF movies drawn as they play, to GIF files: timing, what is refused and
// why, and movies that would play for ever.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/MovieToGif.h"
#include "support/SwfWriter.h"
#include "support/TestSupport.h"

namespace velmora {
namespace {

using test::TempDir;
using namespace test::swf;

// A movie of `frames` frames at `rate` whose first places a small square,
// optionally a sprite of `spriteFrames` frames instead.
Bytes SquareMovie(int frames, double rate, int spriteFrames = 0) {
    MovieWriter movie(16, 12, rate);
    movie.Shape(1, SquareShape(100));
    Place place;
    place.character = 1;
    // With a sprite asked for, the placed character becomes 2 (the sprite), so the movie shows the
    // sprite's own frames instead of the still square.
    if (spriteFrames > 0) {
        MovieWriter sprite(16, 12, rate);
        for (int f = 0; f < spriteFrames; ++f) {
            // The third argument steps by 10 and wraps every 20 frames, so frame 23 gets 10 * 3 =
            // 30, and each sprite frame differs from the one before it.
            sprite.PlaceObject2(Stepped(f, 1, 10.0 * (f % 20)));
            sprite.ShowFrame();
        }
        // The sprite's frame count goes in as 16 bits; both counts used here, 7 and 3010, fit.
        movie.Sprite(2, static_cast<uint16_t>(spriteFrames), sprite.TagsOnly());
        place.character = 2;
    }
    movie.PlaceObject2(place);
    // The main timeline shows `frames` frames with nothing placed after the first, so any change
    // comes from the sprite.
    for (int f = 0; f < frames; ++f) movie.ShowFrame();
    return movie.Finish(true);
}

TEST(MovieToGif, FramesLastAsLongAsTheMoviesOwnRateSays) {
    TempDir dir;
    struct Case {
        double rate;
        std::vector<std::string> delays;
    };
    // Each delay is in hundredths of a second, and rounding follows the running time rather than
    // each frame alone; at 30 a second the ends fall at 3.33, 6.67 and 10 hundredths, giving 3, 7
    // and 10, so the delays are 3, 4 and 3; at 12 a second they are 8, 9 and 8 the same way.
    for (const Case& c : {Case{0.25, {"400", "400"}}, Case{30, {"3", "4", "3"}}, Case{12, {"8", "9", "8"}}}) {
        test::WriteFileBytes(dir.File("movie.swf"), SquareMovie(static_cast<int>(c.delays.size()), c.rate));
        std::string problem;
        ASSERT_EQ(MovieFileToGif(dir.File("movie.swf"), dir.File("movie.gif"), {}, nullptr, {}, &problem),
                  StreamResult::Converted)
            << problem;
        EXPECT_EQ(test::GifDelays(dir.File("movie.gif")), c.delays) << c.rate;
    }
}

TEST(MovieToGif, MoviesWithNothingToDrawSayWhyAndLeaveNoFile) {
    TempDir dir;
    MovieWriter script(16, 12, 10);
    script.Tag(69, {0x08, 0, 0, 0});  // ActionScript 3
    script.ShowFrame();
    MovieWriter empty(16, 12, 10);
    empty.ShowFrame();
    struct Case {
        const char* name;
        Bytes bytes;
        const char* problem;
    };
    const Case cases[] = {
        {"script", script.Finish(), "drawn by ActionScript 3: not rendered"},
        {"empty", empty.Finish(), "the movie places nothing to draw"},
        {"other", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}, "not an SWF movie"},
    };
    for (const Case& c : cases) {
        test::WriteFileBytes(dir.File("movie.swf"), c.bytes);
        std::string problem;
        EXPECT_EQ(MovieFileToGif(dir.File("movie.swf"), dir.File("movie.gif"), {}, nullptr, {}, &problem),
                  StreamResult::ReadFailed)
            << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
        // A refused movie must leave no partial GIF behind.
        EXPECT_FALSE(std::filesystem::exists(dir.File("movie.gif"))) << c.name;
    }
}

TEST(MovieToGif, ALoneSpriteLastsUntilItHasPlayedOnceWithinALimit) {
    TempDir dir;
    struct Case {
        int spriteFrames;
        int gifFrames;
        bool warned;
    };
    // A one-frame movie holding a 7-frame sprite lasts 7 frames; 3010 sprite frames are cut to
    // 3000 and the cut is reported as a warning, not a failure.
    for (const Case& c : {Case{7, 7, false}, Case{3010, 3000, true}}) {
        test::WriteFileBytes(dir.File("movie.swf"), SquareMovie(1, 50, c.spriteFrames));
        std::string problem, warning;
        ConversionOptions options;
        options.optimize = true;
        ASSERT_EQ(MovieFileToGif(dir.File("movie.swf"), dir.File("movie.gif"), options, nullptr, {}, &problem, &warning),
                  StreamResult::Converted)
            << problem;
        int total = 0;
        // With optimize on, repeated frames merge into one longer delay, so the total of the
        // delays is checked instead of the count of frames; at 50 a second each frame is 2
        // hundredths.
        for (const std::string& d : test::GifDelays(dir.File("movie.gif"))) total += std::stoi(d);
        EXPECT_EQ(total, c.gifFrames * 2) << c.spriteFrames;  // 2 hundredths a frame, repeats merged
        EXPECT_EQ(!warning.empty(), c.warned) << warning;
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(MovieToGif, EveryMediaMovieGivesAGifOrSaysWhyNot) {
    const std::string media = test::SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "no shared media folder";
    TempDir dir;
    int converted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(media)) {
        if (entry.path().extension() != ".swf") continue;
        const std::string name = entry.path().filename();
        std::string problem;
        const std::string gif = dir.File(name + ".gif");
        const StreamResult result = MovieFileToGif(entry.path(), gif, {}, nullptr, {}, &problem);
        if (result == StreamResult::Converted) {
            ++converted;
            EXPECT_GT(test::GifFrameCount(gif), 0) << name;
        } else {
            // A movie that is not converted must fail only as a read failure, give its reason and
            // leave no file.
            EXPECT_EQ(result, StreamResult::ReadFailed) << name;
            EXPECT_FALSE(problem.empty()) << name;
            EXPECT_FALSE(std::filesystem::exists(gif)) << name;
        }
        if (name == "swf_cws_v21_bits_510frames.swf") {
            EXPECT_EQ(test::GifFrameCount(gif), 510);
        }
    }
    // At least 8 of the shared movies must convert, so the test cannot pass by refusing
    // everything.
    EXPECT_GE(converted, 8);
}

}  // namespace
}  // namespace velmora

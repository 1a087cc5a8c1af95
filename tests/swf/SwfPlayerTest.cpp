// Movies playing: which frames show, in which order, as the frame actions
// and placements decide.
#include <gtest/gtest.h>

#include <functional>

#include "support/SwfWriter.h"
#include "support/TestSupport.h"
#include "swf/SwfDisplay.h"

namespace velmora {
namespace {

using test::TempDir;
using namespace test::swf;

// Frame actions, as a DoAction tag's body.
struct Actions {
    Bytes bytes;
    Actions& Stop() { return Op(0x07); }
    Actions& Play() { return Op(0x06); }
    Actions& GotoFrame(uint16_t frame) { return Op(0x81, {static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8)}); }
    Actions& GotoLabel(const std::string& label) { return Op(0x8C, Text(label)); }
    Actions& SetTarget(const std::string& name) { return Op(0x8B, Text(name)); }
    // gotoAndPlay / gotoAndStop of a pushed frame number (from 1).
    Actions& GotoPushed(int frame, bool play) {
        Bytes push = {7};  // an integer
        for (int i = 0; i < 4; ++i) push.push_back(static_cast<uint8_t>(frame >> (8 * i)));
        Op(0x96, push);
        return Op(0x9F, {static_cast<uint8_t>(play ? 1 : 0)});
    }
    Bytes End() {
        Bytes out = bytes;
        out.push_back(0);
        return out;
    }

private:
    static Bytes Text(const std::string& text) {
        Bytes b(text.begin(), text.end());
        b.push_back(0);
        return b;
    }
    Actions& Op(uint8_t code, const Bytes& data = {}) {
        bytes.push_back(code);
        if (code >= 0x80) {
            bytes.push_back(static_cast<uint8_t>(data.size()));
            bytes.push_back(static_cast<uint8_t>(data.size() >> 8));
            bytes.insert(bytes.end(), data.begin(), data.end());
        }
        return *this;
    }
};

// A movie whose main timeline places shape 1 at depth 1 and moves it to x =
// 100 twips times the frame's number, frame by frame; `extra` adds tags to
// frame f before its ShowFrame.
Bytes MovingMovie(int frames, const std::function<void(MovieWriter&, int)>& extra) {
    MovieWriter movie(40, 30, 10);
    movie.Shape(1, SquareShape(100));
    for (int f = 0; f < frames; ++f) {
        movie.PlaceObject2(Stepped(f, 1, 100.0 * f));
        extra(movie, f);
        movie.ShowFrame();
    }
    return movie.Finish();
}

// The frames shown, as the x of depth 1's object in hundreds of twips.
std::vector<int> Shown(const Bytes& file, size_t most = 50) {
    TempDir dir;
    test::WriteFileBytes(dir.File("movie.swf"), file);
    swf::Movie movie;
    std::string error;
    EXPECT_TRUE(swf::ReadMovieFile(dir.File("movie.swf"), movie, error)) << error;
    swf::MoviePlayer player(movie);
    std::vector<int> shown;
    while (shown.size() < most && player.Advance()) {
        const auto& objects = player.Root().objects;
        const auto at = objects.find(1);
        shown.push_back(at == objects.end() ? -1 : static_cast<int>(at->second.matrix.tx / 100));
    }
    return shown;
}

TEST(SwfPlayer, FrameActionsDecideWhichFramesShow) {
    struct Case {
        const char* name;
        int frames;
        std::function<void(MovieWriter&, int)> extra;
        std::vector<int> shown;
    };
    const auto at = [](int frame, std::function<Actions()> actions) {
        return [frame, actions](MovieWriter& m, int f) {
            if (f == frame) m.Tag(12, actions().End());
        };
    };
    const Case cases[] = {
        {"to the end", 4, [](MovieWriter&, int) {}, {0, 1, 2, 3}},
        {"stop at frame 3", 5, at(2, [] { return Actions().Stop(); }), {0, 1, 2}},
        {"a jump ahead", 6, at(1, [] { return Actions().GotoFrame(4); }), {0, 4, 5}},
        {"a label", 6,
         [](MovieWriter& m, int f) {
             if (f == 1) m.Tag(12, Actions().GotoLabel("End").End());
             if (f == 4) m.Tag(43, {'e', 'n', 'd', 0});
         },
         {0, 4, 5}},
        {"gotoAndStop of a pushed number", 6, at(1, [] { return Actions().GotoPushed(4, false); }), {0, 3}},
        {"back to the start: played through", 4, at(3, [] { return Actions().GotoFrame(0); }), {0, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(MovingMovie(c.frames, c.extra)), c.shown) << c.name;
}

TEST(SwfPlayer, SetTargetStopsANamedSprite) {
    // Two copies of a three-frame sprite loop; the main timeline's first
    // frame stops the one named "left".
    MovieWriter movie(40, 30, 10);
    movie.Shape(1, SquareShape(100));
    MovieWriter sprite(40, 30, 10);
    for (int f = 0; f < 3; ++f) {
        sprite.PlaceObject2(Stepped(f, 1, 100.0 * f));
        sprite.ShowFrame();
    }
    movie.Sprite(2, 3, sprite.TagsOnly());
    for (const auto& [depth, name] : {std::pair<uint16_t, std::string>{1, "left"}, {2, "right"}}) {
        Place p;
        p.depth = depth;
        p.character = 2;
        p.name = name;
        movie.PlaceObject2(p);
    }
    movie.Tag(12, Actions().SetTarget("left").Stop().SetTarget("").End());
    movie.ShowFrame();
    for (int f = 1; f < 4; ++f) movie.ShowFrame();
    TempDir dir;
    test::WriteFileBytes(dir.File("movie.swf"), movie.Finish());
    swf::Movie parsed;
    std::string error;
    ASSERT_TRUE(swf::ReadMovieFile(dir.File("movie.swf"), parsed, error)) << error;
    swf::MoviePlayer player(parsed);
    std::vector<int> left, right;
    while (player.Advance()) {
        left.push_back(static_cast<int>(player.Root().objects.at(1).sprite->current));
        right.push_back(static_cast<int>(player.Root().objects.at(2).sprite->current));
    }
    EXPECT_EQ(left, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(right, (std::vector<int>{0, 1, 2, 0}));
}

TEST(SwfPlayer, PlaceObject3NamesAClassWhenItPlacesAnImageWithoutACharacter) {
    // A bitmap placed with its character (no class name follows), then
    // moved by a placement that names a class for its image and no
    // character: the class name comes before the matrix.
    MovieWriter movie(40, 30, 10);
    movie.Bitmap(1, 2, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
    const auto place3 = [&](uint8_t flags, uint8_t flags2, bool character, const std::string& className, double tx) {
        BitWriter w;
        w.U8(flags);
        w.U8(flags2);
        w.U16(1);
        if (!className.empty()) w.String(className);
        if (character) w.U16(1);
        w.Matrix({1, 0, 0, 1, tx, 0});
        movie.Tag(70, w.Take());
    };
    place3(0x06, 0x10, true, "", 40);   // image with its character: no class name
    movie.ShowFrame();
    place3(0x05, 0x10, false, "Photo", 200);  // image without a character: a class name
    movie.ShowFrame();
    place3(0x05, 0x08, false, "Photo", 300);  // the class name's own flag
    movie.ShowFrame();
    EXPECT_EQ(Shown(movie.Finish()), (std::vector<int>{0, 2, 3}));
}

}  // namespace
}  // namespace velmora

// Movies drawn as they play: the display-tag reader, the player with its
// frame actions, and the renderer, on a movie body or a whole file.
#include <cstdint>
#include <span>
#include <string>

#include "imaging/cDIB.h"
#include "swf/SwfRenderer.h"
#include "SwfReader.h"

namespace {

void Play(const velmora::swf::Movie& movie) {
    velmora::swf::MoviePlayer player(movie);
    // A small picture whatever the stage: the drawing, not the memory, is
    // under test.
    velmora::swf::Renderer renderer(movie, 48, 36);
    velmora::cDIB picture;
    for (int frame = 0; frame < 12 && player.Advance(); ++frame) renderer.Draw(player.Root(), picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    const std::span<const uint8_t> bytes(data, size);
    velmora::swf::Movie asBody;
    velmora::swf::ReadDisplayTags(bytes, asBody);
    Play(asBody);
    std::vector<uint8_t> body;
    int version = 0;
    std::string error;
    if (swf::DecompressMovie(bytes, body, version, error)) {
        velmora::swf::Movie movie;
        velmora::swf::ReadDisplayTags(body, movie);
        Play(movie);
    }
    return 0;
}

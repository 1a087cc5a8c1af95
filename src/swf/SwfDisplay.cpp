#include "swf/SwfDisplay.h"

#include <algorithm>

namespace velmora::swf {

namespace {

// Sprites nest within sprites only through the dictionary: a sprite that
// places itself would nest for ever.
constexpr int kMostNesting = 32;

}  // namespace

MoviePlayer::MoviePlayer(const Movie& movie) : m_movie(movie) {
    m_root.timeline = &movie.main;
    m_frameCount = movie.main.frames.size();
    if (m_frameCount <= 1) {
        size_t longest = m_frameCount;
        for (const auto& [id, character] : movie.dictionary)
            if (character.kind == Character::Kind::Sprite) longest = std::max(longest, character.sprite->frames.size());
        m_capped = longest > kMostLoneSpriteFrames;
        m_frameCount = std::min(longest, kMostLoneSpriteFrames);
    }
}

bool MoviePlayer::Advance() {
    if (m_played >= m_frameCount) return false;
    ++m_tick;
    RunFrame(m_root, false, 0);
    ++m_played;
    return true;
}

void MoviePlayer::RunFrame(DisplayList& list, bool loop, int nesting) {
    // The sprites already shown move on a frame; those this frame places
    // show their first.
    for (auto& [depth, object] : list.objects)
        if (object.sprite && object.placedAt != m_tick) RunFrame(*object.sprite, true, nesting + 1);
    const auto& frames = list.timeline->frames;
    if (list.next >= frames.size()) {
        if (!loop || frames.size() <= 1) return;
        // Back to the first frame: what it does not place goes.
        list.next = 0;
        list.objects.clear();
    }
    for (const Placement& place : frames[list.next]) Apply(list, place, nesting);
    ++list.next;
}

void MoviePlayer::Apply(DisplayList& list, const Placement& place, int nesting) {
    if (place.kind == Placement::Kind::Remove) {
        list.objects.erase(place.depth);
        return;
    }
    const auto existing = list.objects.find(place.depth);
    DisplayObject object;
    if (place.move && existing != list.objects.end()) object = existing->second;
    else if (!place.character) return;  // nothing to place or move
    if (place.character && place.character != object.character) {
        object.character = place.character;
        object.sprite.reset();
        object.placedAt = m_tick;
        const auto found = m_movie.dictionary.find(place.character);
        if (found != m_movie.dictionary.end() && found->second.kind == Character::Kind::Sprite &&
            nesting < kMostNesting) {
            object.sprite = std::make_shared<DisplayList>();
            object.sprite->timeline = found->second.sprite.get();
        }
    }
    if (place.hasMatrix) object.matrix = place.matrix;
    if (place.hasColour) object.colour = place.colour;
    if (place.hasRatio) object.ratio = place.ratio;
    if (place.hasClipDepth) object.clipDepth = place.clipDepth;
    const bool fresh = object.sprite && object.placedAt == m_tick && object.sprite->next == 0;
    list.objects[place.depth] = object;
    if (fresh) RunFrame(*list.objects[place.depth].sprite, true, nesting + 1);
}

}  // namespace velmora::swf

/*
 * Plays a movie's timelines one tick at a time. Advance decides whether the movie has ended, then
 * Tick moves each sprite placed in an earlier tick on one frame and moves the list itself to its
 * next frame. GoTo applies every frame on the way through Apply but runs only the arrived frame's
 * actions through RunActions, which can call GoTo again. Apply gives each placed sprite its own
 * display list and plays it to its first frame straight away. A per-tick jump count, a nesting
 * depth and the shared census bound the recursion and the memory, and Snapshot deep-copies a list
 * for drawing.
 */
#include "swf/SwfDisplay.h"

#include <algorithm>

namespace velmora::swf {

namespace {

// Sprites nest within sprites only through the dictionary: a sprite that
// places itself would nest for ever.
constexpr int kMostNesting = 32;
// Jumps one tick may make: a frame whose action goes to itself ends there.
constexpr int kMostGotos = 64;

// The sprite an action's target names, from `list`: a path of instance
// names ("ball", "/ball", "car/wheel"); "" is the list itself.
DisplayList* Target(DisplayList& list, const std::string& path) {
    // Walks the path one segment at a time, going down into the named child sprite at each step.
    DisplayList* at = &list;
    size_t from = 0;
    while (from < path.size()) {
        size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        // With "car/wheel", the first pass takes "car" and sets `from` to 4, and the second pass
        // takes "wheel".
        const std::string name = path.substr(from, to - from);
        from = to + 1;
        // Empty segments and "." stay where they are, so "/ball" and "ball" both name a child of
        // `list`.
        if (name.empty() || name == ".") continue;
        DisplayList* child = nullptr;
        // The map iterates by rising depth and a later match overwrites an earlier one, so among
        // sprites sharing a name the deepest one wins.
        for (auto& [depth, object] : at->objects)
            if (object.sprite && object.name == name) child = object.sprite.get();
        // A name that matches no object, or matches one that has no sprite, leaves the target
        // missing.
        if (!child) return nullptr;
        at = child;
    }
    return at;
}

}  // namespace

// The census is not copied, so destroying a snapshot never changes the player's sprite count.
std::shared_ptr<const DisplayList> Snapshot(const DisplayList& list) {
    auto copy = std::make_shared<DisplayList>();
    copy->timeline = list.timeline;
    copy->current = list.current;
    copy->playing = list.playing;
    // The copied objects still share their live child lists; the loop below swaps each of them for
    // its own copy.
    copy->objects = list.objects;
    for (auto& [depth, object] : copy->objects)
        if (object.sprite) object.sprite = std::const_pointer_cast<DisplayList>(Snapshot(*object.sprite));
    return copy;
}

// With a one-frame main timeline and a 40-frame longest sprite, FrameCount is 40. A 5000-frame
// main timeline gives 3000, and Capped is set.
MoviePlayer::MoviePlayer(const Movie& movie) : m_movie(movie) {
    m_root.timeline = &movie.main;
    movie.ForEachCharacter([&](uint16_t, const Character& character) {
        if (character.kind == Character::Kind::Sprite)
            m_longestSprite = std::max(m_longestSprite, character.sprite->frames.size());
    });
    m_frameCount = movie.main.frames.size();
    if (m_frameCount <= 1) m_frameCount = std::max(m_frameCount, m_longestSprite);
    m_capped = m_frameCount > kMostFrames;
    m_frameCount = std::min(m_frameCount, kMostFrames);
}

bool MoviePlayer::Advance() {
    const auto& frames = m_movie.main.frames;
    if (m_ended || frames.empty()) return false;
    if (m_played >= kMostFrames) {
        m_capped = true;
        return false;
    }
    // A multi-frame main timeline ends, after its first frame, once it is stopped or is on its
    // last frame. With 10 frames and current at 9, 10 >= 10 ends it.
    if (frames.size() > 1 && m_played > 0 && (!m_root.playing || m_root.current + 1 >= int64_t(frames.size()))) {
        m_ended = true;
        return false;
    }
    // A one-frame main timeline plays as many ticks as its longest sprite has frames, and at least
    // one.
    if (frames.size() <= 1 && m_played >= std::max<size_t>(1, m_longestSprite)) {
        m_ended = true;
        return false;
    }
    // Tick numbers mark which objects were placed this tick, so Tick does not move them on again;
    // the per-tick limits start again at zero.
    ++m_tick;
    m_gotos = 0;
    m_madeThisTick = 0;
    m_wentBack = false;
    Tick(m_root, false, 0);
    // A main timeline that goes back to play again has played through: the
    // GIF plays again by itself.
    if (m_wentBack && m_played > 0) {
        m_ended = true;
        return false;
    }
    ++m_played;
    return true;
}

// Children get loop true so sprites wrap around, while Advance passes false for the root, which
// stays on its last frame.
void MoviePlayer::Tick(DisplayList& list, bool loop, int nesting) {
    // The sprites already shown move on a frame; those this frame places
    // show their first.
    for (auto& [depth, object] : list.objects)
        if (object.sprite && object.placedAt != m_tick) Tick(*object.sprite, true, nesting + 1);
    const int64_t count = static_cast<int64_t>(list.timeline->frames.size());
    // A list that has shown a frame and is stopped stays put. A list at -1 always goes to frame 0.
    if (list.current >= 0 && !list.playing) return;
    int64_t next = list.current + 1;
    if (next >= count) {
        // A one-frame timeline never runs its frame again.
        if (!loop || count <= 1) return;
        next = 0;
    }
    GoTo(list, next, nesting);
}

void MoviePlayer::GoTo(DisplayList& list, int64_t frame, int nesting) {
    const auto& frames = list.timeline->frames;
    // On a 5-frame timeline, a jump to frame 7 lands on frame 4.
    frame = std::clamp<int64_t>(frame, 0, static_cast<int64_t>(frames.size()) - 1);
    // A jump to the frame already shown does nothing, and its actions do not run again.
    if (frame < 0 || frame == list.current) return;
    if (frame < list.current) {
        // Advance treats the main timeline going back as the end of the movie.
        if (&list == &m_root) m_wentBack = true;
        // Back: the display list is built again from the first frame.
        list.objects.clear();
        list.current = -1;
    }
    // The frames on the way place and remove; only the frame arrived at runs
    // its actions.
    while (list.current < frame) {
        ++list.current;
        for (const Placement& place : frames[static_cast<size_t>(list.current)].placements) Apply(list, place, nesting);
    }
    // These actions can jump again; m_gotos bounds that chain across the whole tick.
    RunActions(list, frames[static_cast<size_t>(frame)].actions, nesting);
}

void MoviePlayer::RunActions(DisplayList& list, const std::vector<Action>& actions, int nesting) {
    DisplayList* target = &list;
    for (const Action& action : actions) {
        if (action.kind == Action::Kind::SetTarget) {
            // An empty target returns to `list`. A path that resolves to nothing makes the actions
            // that follow do nothing until the next SetTarget.
            target = action.text.empty() ? &list : Target(list, action.text);
            continue;
        }
        if (!target) continue;  // a target that is not there: its actions do nothing
        const auto& labels = target->timeline->labels;
        switch (action.kind) {
            case Action::Kind::Stop: target->playing = false; break;
            case Action::Kind::Play: target->playing = true; break;
            case Action::Kind::NextFrame:
            case Action::Kind::PrevFrame:
            case Action::Kind::GotoFrame:
            case Action::Kind::GotoLabel: {
                // A label the target does not have breaks out before the jump and leaves the play
                // state unchanged.
                int64_t to = target->current;
                if (action.kind == Action::Kind::NextFrame) to = target->current + 1;
                else if (action.kind == Action::Kind::PrevFrame) to = target->current - 1;
                else if (action.kind == Action::Kind::GotoFrame) to = action.frame;
                else if (const auto found = labels.find(action.text); found != labels.end()) to = int64_t(found->second);
                else break;
                // NextFrame and PrevFrame leave the target stopped. PrevFrame on frame 0 asks for
                // -1, which clamps to 0, the current frame, so nothing happens.
                if (action.kind == Action::Kind::NextFrame || action.kind == Action::Kind::PrevFrame)
                    target->playing = false;
                // A value of 1 plays, 0 stops, and a negative value leaves the play state as it
                // is.
                if (action.play >= 0) target->playing = action.play == 1;
                // Once past the limit, this jump and every later one in the tick are skipped, but
                // the play state set just above still stands.
                if (++m_gotos > kMostGotos) break;
                GoTo(*target, to, nesting);
                break;
            }
            case Action::Kind::SetTarget: break;
        }
    }
}

void MoviePlayer::Apply(DisplayList& list, const Placement& place, int nesting) {
    if (place.kind == Placement::Kind::Remove) {
        // Removing an empty depth does nothing.
        list.objects.erase(place.depth);
        return;
    }
    const auto existing = list.objects.find(place.depth);
    DisplayObject object;
    // A move onto an existing object starts from a copy of it, keeping its sprite and playhead.
    // Without a move, a new object replaces whatever is at that depth.
    if (place.move && existing != list.objects.end()) object = existing->second;
    else if (!place.character) return;  // nothing to place or move
    // A move that names the same character keeps its playing sprite. A new character, or a plain
    // placement, starts the sprite again.
    if (place.character && (place.character != object.character || !place.move)) {
        object.character = place.character;
        object.sprite.reset();
        object.placedAt = m_tick;
        // Definitions are looked up by the main timeline's shown frame, even for objects inside
        // sprites.
        const Character* found = m_movie.Find(place.character, m_root.Shown());
        if (found && found->kind == Character::Kind::Sprite &&
            nesting < kMostNesting && *m_census < kMostSprites && m_madeThisTick < kMostSprites) {
            object.sprite = std::make_shared<DisplayList>();
            object.sprite->timeline = found->sprite.get();
            object.sprite->census = m_census;
            ++*m_census;
            ++m_madeThisTick;
        }
    }
    if (place.hasMatrix) object.matrix = place.matrix;
    if (place.hasColour) object.colour = place.colour;
    if (place.hasRatio) object.ratio = place.ratio;
    if (place.hasClipDepth) object.clipDepth = place.clipDepth;
    if (!place.name.empty()) object.name = place.name;
    // Only a sprite list that was just made is still at -1. A kept sprite has already played.
    const bool fresh = object.sprite && object.sprite->current < 0;
    DisplayObject& placed = list.objects[place.depth] = std::move(object);
    // The new sprite shows its first frame at once, including its actions, and placedAt keeps Tick
    // from moving it again in this tick.
    if (fresh && !placed.sprite->timeline->frames.empty()) GoTo(*placed.sprite, 0, nesting + 1);
}

}  // namespace velmora::swf

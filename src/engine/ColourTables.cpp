#include "engine/ColourTables.h"

#include <algorithm>

#include "imaging/cDIB.h"

namespace velmora {

namespace {

// Marks the palette indices an 8-bit image uses.
void MarkUsed(const cDIB& image, std::array<bool, 256>& used) {
    const ConstByteView rows = MapByteView(image);
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint8_t* row = rows.Row(y);
        for (int32_t x = 0; x < image.Width(); ++x) used[row[x]] = true;
    }
}

// The palette indices a planned frame may show: its image's (`own`, as
// MarkUsed gives them), and the colours its transparent pixels may take
// instead.
std::array<bool, 256> ColoursUsedBy(const PlannedFrame& frame, std::array<bool, 256> own) {
    if (frame.colours) MarkUsed(*frame.colours, own);
    return own;
}

}  // namespace

void ColourTables::PutInGlobal(size_t index) {
    m_slot[index] = static_cast<int>(m_global.size());
    m_global.push_back(m_colours[index]);
}

ColourTables::ColourTables(std::vector<RGBQuad> colours, const cDIB& firstFrame, bool optimize)
    : m_colours(std::move(colours)), m_transparent(TransparentIndexFor(m_colours.size())) {
    m_slot.fill(-1);
    if (!optimize) {
        m_global = m_colours;
        m_identity = true;
        return;
    }
    if (m_colours.size() <= 255) m_colours.resize(m_colours.size() + 1);
    // Just the colours of frame 1, and the transparent entry, when that makes
    // the table smaller.
    std::array<bool, 256> used{};
    MarkUsed(firstFrame, used);
    used[m_transparent] = true;
    const auto count = static_cast<int>(std::count(used.begin(), used.end(), true));
    m_identity = GifTableBits(count) >= GifTableBits(static_cast<int>(m_colours.size()));
    for (size_t i = 0; i < m_colours.size(); ++i)
        if (used[i] || m_identity) PutInGlobal(i);
}

ColourTables::ColourTables(std::vector<RGBQuad> colours, const std::vector<PlannedFrame>& frames)
    : m_colours(std::move(colours)), m_transparent(TransparentIndexFor(m_colours.size())) {
    m_slot.fill(-1);
    if (m_colours.size() <= 255) m_colours.resize(m_colours.size() + 1);
    // The order of the table, from its end: the colour that the fewest
    // frames still fitting a shorter table show goes last, and the frames
    // that show it no longer fit; the colours they show lose their votes.
    // Frame 1 is whole and needs codes for the whole table anyway: it only
    // breaks ties. Transparency takes an entry the frame does not show (see
    // ColoursOf), so its own entry goes at the very end.
    std::vector<std::array<bool, 256>> shows(frames.size());
    std::array<int, 256> votes{};
    std::array<bool, 256> used{};
    for (size_t k = 0; k < frames.size(); ++k) {
        MarkUsed(*frames[k].image, shows[k]);
        const std::array<bool, 256> all = ColoursUsedBy(frames[k], shows[k]);
        shows[k][m_transparent] = false;
        for (size_t i = 0; i < 256; ++i) {
            used[i] = used[i] || all[i];
            votes[i] += shows[k][i] ? (k == 0 ? 1 : 1024) : 0;
        }
    }
    std::vector<int> left;
    for (int i = 0; i < static_cast<int>(m_colours.size()); ++i)
        if (used[static_cast<size_t>(i)] && i != m_transparent) left.push_back(i);
    std::vector<bool> fits(frames.size(), true);
    std::vector<int> order(left.size(), m_transparent);
    if (used[m_transparent]) order.push_back(m_transparent);
    for (size_t place = left.size(); place-- > 0;) {
        // The fewest votes; of equals, the highest palette index.
        auto last = left.begin();
        for (auto it = left.begin(); it != left.end(); ++it)
            if (votes[static_cast<size_t>(*it)] <= votes[static_cast<size_t>(*last)]) last = it;
        const auto colour = static_cast<size_t>(*last);
        order[place] = *last;
        left.erase(last);
        for (size_t k = 0; k < frames.size(); ++k) {
            if (!fits[k] || !shows[k][colour]) continue;
            fits[k] = false;
            for (size_t i = 0; i < 256; ++i) votes[i] -= shows[k][i] ? (k == 0 ? 1 : 1024) : 0;
        }
    }
    for (const int i : order) PutInGlobal(static_cast<size_t>(i));
    if (m_global.empty()) m_global.push_back(RGBQuad{});
}

ColourTables ColourTables::OfScene(const std::vector<RGBQuad>& colours) {
    ColourTables tables;
    tables.m_colours = colours;
    tables.m_transparent = TransparentIndexFor(colours.size());
    if (tables.m_colours.size() <= 255) tables.m_colours.resize(tables.m_colours.size() + 1);
    tables.m_slot.fill(-1);  // nothing is in the global table
    return tables;
}

ColourTables::FrameColours ColourTables::ColoursOf(const PlannedFrame& frame) const {
    std::array<bool, 256> own{};
    MarkUsed(*frame.image, own);
    const std::array<bool, 256> used = ColoursUsedBy(frame, own);
    FrameColours local;
    local.slot.fill(-1);
    // Transparency may take any entry the frame's changed pixels do not
    // show, since a still pixel looks the same whether it is transparent or
    // its own colour: the lowest entry no pixel uses, where that needs no
    // wider codes, else the lowest its changed pixels do not show (still
    // pixels of that colour are then transparent whichever value they take).
    const int transparent = frame.header.transparentIndex ? *frame.header.transparentIndex : -1;
    if (transparent >= 0 && m_slot[static_cast<size_t>(transparent)] >= 0) {
        std::array<bool, 257> shown{}, taken{};
        int highestTaken = -1;
        for (size_t i = 0; i < 256; ++i) {
            if (!used[i] || static_cast<int>(i) == transparent || m_slot[i] < 0) continue;
            const auto entry = static_cast<size_t>(m_slot[i]);
            taken[entry] = true;
            shown[entry] = shown[entry] || own[i];
            highestTaken = std::max(highestTaken, m_slot[i]);
        }
        const auto free = static_cast<int>(std::find(taken.begin(), taken.end(), false) - taken.begin());
        local.narrowTransparentEntry = static_cast<int>(std::find(shown.begin(), shown.end(), false) - shown.begin());
        local.transparentEntry =
            GifTableBits(free + 1) <= GifTableBits(highestTaken + 1) ? free : local.narrowTransparentEntry;
        local.coloursGlobalBits = GifTableBits(highestTaken + 1);
    }
    int highest = 0, ownHighest = 0;
    for (size_t i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        local.slot[i] = local.entries++;
        local.inGlobal = local.inGlobal && m_slot[i] >= 0;
        const bool clear = static_cast<int>(i) == transparent && local.transparentEntry >= 0;
        highest = std::max(highest, clear ? local.transparentEntry : m_slot[i]);
        if (own[i]) ownHighest = std::max(ownHighest, clear ? local.narrowTransparentEntry : m_slot[i]);
    }
    local.globalBits = GifTableBits(highest + 1);
    local.ownGlobalBits = GifTableBits(ownHighest + 1);
    if (local.transparentEntry < 0) local.coloursGlobalBits = local.globalBits;
    return local;
}

void ColourTables::Renumber(PlannedFrame& frame, const std::array<int, 256>& to) const {
    const auto renumber = [&](const cDIB& image) {
        auto out = std::make_shared<cDIB>();
        CreateOrRaise(*out, image.Width(), image.Height(), 8);
        const ConstByteView from = MapByteView(image);
        const ByteView into = MapByteView(*out);
        for (int32_t y = 0; y < image.Height(); ++y) {
            const uint8_t* row = from.Row(y);
            uint8_t* target = into.Row(y);
            for (int32_t x = 0; x < image.Width(); ++x) target[x] = static_cast<uint8_t>(to[row[x]]);
        }
        return out;
    };
    if (frame.header.transparentIndex) frame.header.transparentIndex = static_cast<uint8_t>(to[*frame.header.transparentIndex]);
    frame.image = renumber(*frame.image);
    if (frame.colours) frame.colours = renumber(*frame.colours);
}

void ColourTables::UseGlobal(PlannedFrame& frame, const FrameColours* colours) const {
    if (colours && colours->transparentEntry >= 0 && frame.header.transparentIndex) {
        std::array<int, 256> to = m_slot;
        to[*frame.header.transparentIndex] = colours->transparentEntry;
        Renumber(frame, to);
    } else if (!m_identity) {
        Renumber(frame, m_slot);
    }
    frame.header.localTable.clear();
    frame.header.tableBits = colours && colours->inGlobal ? std::min(m_bits, colours->globalBits) : m_bits;
}

void ColourTables::UseLocal(PlannedFrame& frame, const FrameColours& local) const {
    Renumber(frame, local.slot);
    frame.header.localTable.assign(static_cast<size_t>(local.entries), RGBQuad{});
    for (size_t i = 0; i < 256; ++i)
        if (local.slot[i] >= 0)
            frame.header.localTable[static_cast<size_t>(local.slot[i])] = i < m_colours.size() ? m_colours[i] : RGBQuad{};
    frame.header.tableBits = GifTableBits(local.entries);
}

}  // namespace velmora

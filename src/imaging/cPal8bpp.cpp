/*
 * Builds and queries an 8-bit palette. The fixed palettes (grey ramps, the sixteen standard
 * colours, colour cubes and web-safe) are written entry by entry into the 256-entry table, and
 * CreateOptimal fits a palette to a 32-bit surface with an octree. Each creating method ends with
 * BuildLogicalPalette, which copies the used prefix of the table into the snapshot that
 * ClosestIndex searches. The octree lives in m_nodes, with records numbered from 1. AddColor
 * pushes each pixel down to a leaf, ReduceTree folds the deepest inner node into a leaf while the
 * leaf count exceeds nColors, and NewNode and FreeNode recycle records through a free chain.
 */
#include "imaging/cPal8bpp.h"

#include <algorithm>

#include "imaging/VbError.h"
#include "imaging/cDIB.h"

namespace velmora {

// Destroy runs first and drops the old logical palette, so ClosestIndex returns 0 until
// BuildLogicalPalette runs again.
void cPal8bpp::Initialize(int16_t InitialEntries) {
    Destroy();
    m_entries = InitialEntries;
    m_table = std::make_unique<Table>();
}

void cPal8bpp::Destroy() {
    m_entries = 0;
    m_table.reset();
    m_logical.reset();
}

void cPal8bpp::BuildLogicalPalette() {
    m_logical.reset();
    if (!m_table) return;
    // The count is clamped, so a SetEntries of 300 still snapshots only the 256 table entries, and
    // a negative count gives an empty snapshot.
    const int count = std::clamp<int>(m_entries, 0, 256);
    m_logical.emplace(m_table->begin(), m_table->begin() + count);
}

// The index is a byte, so it always lies within the 256-entry table; only a missing table is
// checked.
RGBQuad& cPal8bpp::Entry(uint8_t index) const {
    if (!m_table) Raise(VbErr::SubscriptOutOfRange);
    return (*m_table)[index];
}

// Stores the channels in blue, green, red, reserved order and does not check for a table, so
// callers run Initialize first.
void cPal8bpp::PutColor(int index, uint8_t r, uint8_t g, uint8_t b) { (*m_table)[index] = RGBQuad{b, g, r, 0}; }

// The sixteen standard colours as red, green, blue: the dark eight, then the
// bright eight.
constexpr uint8_t kStandardColors[16][3] = {
    {0, 0, 0},       {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

void cPal8bpp::PutStandardColors(int first, int from) {
    for (int i = 0; i < 8; ++i) {
        const uint8_t* c = kStandardColors[from + i];
        PutColor(first + i, c[0], c[1], c[2]);
    }
}

void cPal8bpp::PutLowStandardColors(int first) { PutStandardColors(first, 0); }

void cPal8bpp::PutHighStandardColors(int first) { PutStandardColors(first, 8); }

// Each step divides 255 evenly and the count is 255 / step + 1: step 255 gives 2 greys (0, 255),
// step 17 gives 16 (0, 17, ... 255), and step 1 gives 256.
void cPal8bpp::CreateGreyScale(int32_t GreyLevels) {
    static constexpr int kSteps[] = {255, 17, 1};
    if (GreyLevels < 0 || GreyLevels > 2) Raise(VbErr::InvalidProcedureCall);
    const int step = kSteps[GreyLevels];
    Initialize(static_cast<int16_t>(255 / step + 1));
    for (int i = 0; i <= 255 / step; ++i) {
        const auto grey = static_cast<uint8_t>(i * step);
        PutColor(i, grey, grey, grey);
    }
    BuildLogicalPalette();
}

void cPal8bpp::CreateEGA() {
    Initialize(16);
    PutLowStandardColors(0);
    PutHighStandardColors(8);
    BuildLogicalPalette();
}

void cPal8bpp::CreateHalftone(int32_t HalftoneLevels) {
    static constexpr int kSteps[] = {256, 128, 85, 64, 51};
    if (HalftoneLevels < 0 || HalftoneLevels > 4) Raise(VbErr::InvalidProcedureCall);
    const int step = kSteps[HalftoneLevels];
    std::vector<uint8_t> values;
    // Values stop once they pass 256, and 256 is held at 255. For example, step 85 gives 0, 85,
    // 170, 255 (n = 4, 64 entries), and step 64 gives 0, 64, 128, 192, 255 (n = 5, 125 entries).
    for (int v = 0; v <= 256; v += step) values.push_back(static_cast<uint8_t>(std::min(v, 255)));
    const int n = static_cast<int>(values.size());
    Initialize(static_cast<int16_t>(n * n * n));
    int index = 0;
    // For example, with n = 3, the cube colour (r, g, b) = (2, 0, 1) lands at index 2 + 0 + 9 =
    // 11.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) PutColor(index++, values[r], values[g], values[b]);
    BuildLogicalPalette();
}

// Entries 0 to 7 hold the dark standard colours and 8 to 215 the cube colours. Entry 216 is black,
// 217 to 247 hold the greys and 248 to 255 the bright standard colours.
void cPal8bpp::CreateWebsafe() {
    Initialize(256);
    PutLowStandardColors(0);
    // Skipping the 8 cube corners leaves 208 of the 216 cube colours, which fill entries 8 through
    // 215.
    int index = 8;
    for (int b = 0; b <= 255; b += 51)
        for (int g = 0; g <= 255; g += 51)
            for (int r = 0; r <= 255; r += 51) {
                const auto isCorner = [](int v) { return v == 0 || v == 255; };
                if (isCorner(r) && isCorner(g) && isCorner(b)) continue;  // a standard colour already
                PutColor(index++, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
            }
    // Entry 216 stays black.
    for (int k = 0; k < 31; ++k) {
        // This gives greys 8, 16, ... 248 at entries 217 to 247.
        const auto grey = static_cast<uint8_t>(8 * (k + 1));
        PutColor(217 + k, grey, grey, grey);
    }
    PutHighStandardColors(248);
    BuildLogicalPalette();
}

namespace {

// Raises the overflow error instead of wrapping. For example, a leaf's red sum passes the 32-bit
// limit after about 8.4 million pixels of red 255.
int32_t CheckedAdd(int32_t a, int32_t b) {
    int32_t sum;
    if (__builtin_add_overflow(a, b, &sum)) Raise(VbErr::Overflow);
    return sum;
}

// The rounded midpoint of a box side: min / 2 + max / 2, halves to even.
uint8_t Midpoint(uint8_t lo, uint8_t hi) { return static_cast<uint8_t>(RoundHalfEven(lo / 2.0 + hi / 2.0)); }

}  // namespace

void cPal8bpp::CreateOptimal(const cDIB& oDIB32, int32_t nColors, int32_t nLevels, float RWeight, float GWeight,
                             float BWeight) {
    if (oDIB32.BPP() != 32) return;
    m_rWeight = RWeight;
    m_gWeight = GWeight;
    m_bWeight = BWeight;
    // There are 51 records at the start: record 0 is unused, record 1 is the root, and NewNode
    // grows the array beyond that.
    m_nodes.assign(51, OctreeNode{});
    std::fill(std::begin(m_levelHeads), std::end(m_levelHeads), 0);
    m_treeLevels = CheckedByte(nLevels);
    if (m_treeLevels < 1 || m_treeLevels > 8) Raise(VbErr::InvalidProcedureCall);
    m_nodeCount = 1;
    m_freeHead = 0;
    m_leafCount = 0;

    const ConstPixelView view = MapPixelView(oDIB32);
    for (int32_t y = 0; y < view.YCount(); ++y) {
        const RGBQuad* row = view.Row(y);
        for (int32_t x = 0; x < view.XCount(); ++x) {
            AddColor(1, 1, 0, 255, 0, 255, 0, 255, row[x].Red, row[x].Green, row[x].Blue);
            // Folding after each pixel keeps the leaf count at no more than nColors as the tree
            // grows. The loop stops early when no linked inner node is left to fold.
            while (m_leafCount > nColors)
                if (!ReduceTree()) break;
        }
    }

    // This replaces the table only; the octree is held in separate members and is still intact for
    // the loop below.
    Initialize(0);
    int k = 0;
    // Leaves are read in record order from 1. Freed records have IsLeaf cleared and are skipped,
    // and leaves past the 256th are dropped.
    for (size_t i = 1; i < m_nodes.size() && k < 256; ++i) {
        const OctreeNode& n = m_nodes[i];
        if (!n.IsLeaf || n.Count == 0) continue;
        // Each entry is the leaf's mean colour rounded half to even; for example, a red sum of 302
        // over 4 pixels gives 75.5, which rounds to 76.
        PutColor(k++, static_cast<uint8_t>(RoundHalfEven(static_cast<double>(n.SumR) / n.Count)),
                 static_cast<uint8_t>(RoundHalfEven(static_cast<double>(n.SumG) / n.Count)),
                 static_cast<uint8_t>(RoundHalfEven(static_cast<double>(n.SumB) / n.Count)));
    }
    m_entries = static_cast<int16_t>(k);
    BuildLogicalPalette();
}

// The box bounds are by-value copies, so each recursion level narrows its own box and passes it
// down one level.
void cPal8bpp::AddColor(int32_t node, int level, uint8_t rMin, uint8_t rMax, uint8_t gMin, uint8_t gMax,
                        uint8_t bMin, uint8_t bMax, uint8_t red, uint8_t green, uint8_t blue) {
    // Each channel halves its box at the rounded midpoint; a value equal to
    // the midpoint takes the lower half.
    const auto choose = [](uint8_t value, float weight, uint8_t& lo, uint8_t& hi) {
        // For example, with red 200 and weight 1, the root midpoint of 0 and 255 is 127.5, which
        // rounds to 128. Since 200 > 128, the box becomes 128..255. Its midpoint, 191.5, rounds to
        // 192, and 200 > 192 picks the upper half again.
        const uint8_t mid = Midpoint(lo, hi);
        const float w = static_cast<float>(value) * weight;
        if (w > mid) {
            lo = mid;
            return 1;
        }
        hi = mid;
        return 0;
    };
    const int i = choose(red, m_rWeight, rMin, rMax) + 2 * choose(green, m_gWeight, gMin, gMax) +
                  4 * choose(blue, m_bWeight, bMin, bMax);
    if (m_nodes[static_cast<size_t>(node)].Child[i] == 0) {
        const int32_t child = NewNode();  // may grow m_nodes: no references held across it
        m_nodes[static_cast<size_t>(node)].Child[i] = child;
        // An inner node's Count tallies the children it has created, not pixels.
        ++m_nodes[static_cast<size_t>(node)].Count;
        OctreeNode& c = m_nodes[static_cast<size_t>(child)];
        c.Next = 0;
        // A child made on the call at level m_treeLevels is a leaf, so the leaves sit nLevels
        // steps below the root.
        c.IsLeaf = level == m_treeLevels;
        c.Count = 0;
        c.SumR = c.SumG = c.SumB = 0;
    }
    const int32_t child = m_nodes[static_cast<size_t>(node)].Child[i];
    OctreeNode& c = m_nodes[static_cast<size_t>(child)];
    if (c.IsLeaf) {
        // m_leafCount counts only leaves holding pixels, so a new leaf is counted on its first
        // pixel.
        if (c.Count == 0) ++m_leafCount;
        c.Count = CheckedAdd(c.Count, 1);
        c.SumR = CheckedAdd(c.SumR, red);
        c.SumG = CheckedAdd(c.SumG, green);
        c.SumB = CheckedAdd(c.SumB, blue);
        return;
    }
    // Each inner node joins its level's chain once, at the front; ReduceTree takes nodes from
    // these chains.
    if (!c.Linked) {
        c.Next = m_levelHeads[level];
        m_levelHeads[level] = child;
        c.Linked = true;
    }
    AddColor(child, level + 1, rMin, rMax, gMin, gMax, bMin, bMax, red, green, blue);
}

// Picks the front node of the deepest non-empty chain. A shallower level is reached only when the
// deeper chains are empty, so the children summed here hold pixel sums and counts.
bool cPal8bpp::ReduceTree() {
    int level = m_treeLevels;
    while (level >= 1 && m_levelHeads[level] == 0) --level;
    if (level < 1) return false;
    const int32_t n = m_levelHeads[level];
    m_levelHeads[level] = m_nodes[static_cast<size_t>(n)].Next;
    int32_t sumR = 0, sumG = 0, sumB = 0, count = 0;
    for (int i = 0; i < 8; ++i) {
        const int32_t child = m_nodes[static_cast<size_t>(n)].Child[i];
        if (child == 0) continue;
        const OctreeNode& c = m_nodes[static_cast<size_t>(child)];
        sumR = CheckedAdd(sumR, c.SumR);
        sumG = CheckedAdd(sumG, c.SumG);
        sumB = CheckedAdd(sumB, c.SumB);
        count = CheckedAdd(count, c.Count);
        FreeNode(child);
        --m_leafCount;
        m_nodes[static_cast<size_t>(n)].Child[i] = 0;
    }
    // The net change is one leaf minus the children folded; for example, folding 5 leaves lowers
    // the count by 4.
    ++m_leafCount;
    OctreeNode& folded = m_nodes[static_cast<size_t>(n)];
    folded.Count = count;
    folded.SumR = sumR;
    folded.SumG = sumG;
    folded.SumB = sumB;
    // The node stays Linked while off its chain, so AddColor does not chain it again, and later
    // pixels reaching it are added as to any leaf.
    folded.IsLeaf = true;
    return true;
}

// With no free records, the live records fill 1..m_nodeCount, so the new record is number
// m_nodeCount.
int32_t cPal8bpp::NewNode() {
    ++m_nodeCount;
    if (m_freeHead == 0) {
        if (static_cast<int64_t>(m_nodes.size()) - 1 < m_nodeCount)
            m_nodes.resize(static_cast<size_t>(RoundHalfEven(m_nodeCount * 1.1)) + 1);
        return m_nodeCount;
    }
    const int32_t n = m_freeHead;
    OctreeNode& node = m_nodes[static_cast<size_t>(n)];
    m_freeHead = node.Next;
    // FreeNode cleared the flags and AddColor resets the count and sums, so only the child slots
    // are cleared here.
    std::fill(std::begin(node.Child), std::end(node.Child), 0);
    return n;
}

void cPal8bpp::FreeNode(int32_t n) {
    OctreeNode& node = m_nodes[static_cast<size_t>(n)];
    // This pushes the record onto the free chain through Next. Clearing Linked lets the record be
    // chained again once reused.
    node.Next = m_freeHead;
    m_freeHead = n;
    node.IsLeaf = false;
    node.Linked = false;
    --m_nodeCount;
}

uint8_t cPal8bpp::ClosestIndex(uint8_t R, uint8_t G, uint8_t B) const {
    if (!m_logical) return 0;
    return static_cast<uint8_t>(NearestEntry(*m_logical, R, G, B));
}

// Reads the table entry at the index found in the logical palette, whose entries are the table's
// first entries in the same order. With no logical palette, that is entry 0, and with no table,
// Entry raises the subscript error.
void cPal8bpp::ClosestColor(uint8_t R, uint8_t G, uint8_t B, uint8_t& cR, uint8_t& cG, uint8_t& cb) const {
    const RGBQuad& e = Entry(ClosestIndex(R, G, B));
    cR = e.Red;
    cG = e.Green;
    cb = e.Blue;
}

bool cPal8bpp::IsGreyScale() const {
    if (m_entries <= 0) return false;
    // Counts above 256 check only the 256 table entries.
    const int count = std::min<int>(m_entries, 256);
    for (int i = 0; i < count; ++i) {
        const RGBQuad& e = Entry(static_cast<uint8_t>(i));
        if (e.Red != e.Green || e.Green != e.Blue) return false;
    }
    return true;
}

}  // namespace velmora

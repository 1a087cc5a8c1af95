#include "imaging/cPal8bpp.h"

#include <algorithm>

#include "imaging/VbError.h"

namespace velmora {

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
    const int count = std::clamp<int>(m_entries, 0, 256);
    m_logical.emplace(m_table->begin(), m_table->begin() + count);
}

RGBQuad& cPal8bpp::Entry(uint8_t index) const {
    if (!m_table) Raise(VbErr::SubscriptOutOfRange);
    return (*m_table)[index];
}

void cPal8bpp::PutColor(int index, uint8_t r, uint8_t g, uint8_t b) { (*m_table)[index] = RGBQuad{b, g, r, 0}; }

void cPal8bpp::PutLowStandardColors(int first) {
    PutColor(first + 0, 0, 0, 0);
    PutColor(first + 1, 128, 0, 0);
    PutColor(first + 2, 0, 128, 0);
    PutColor(first + 3, 128, 128, 0);
    PutColor(first + 4, 0, 0, 128);
    PutColor(first + 5, 128, 0, 128);
    PutColor(first + 6, 0, 128, 128);
    PutColor(first + 7, 192, 192, 192);
}

void cPal8bpp::PutHighStandardColors(int first) {
    PutColor(first + 0, 128, 128, 128);
    PutColor(first + 1, 255, 0, 0);
    PutColor(first + 2, 0, 255, 0);
    PutColor(first + 3, 255, 255, 0);
    PutColor(first + 4, 0, 0, 255);
    PutColor(first + 5, 255, 0, 255);
    PutColor(first + 6, 0, 255, 255);
    PutColor(first + 7, 255, 255, 255);
}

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
    for (int v = 0; v <= 256; v += step) values.push_back(static_cast<uint8_t>(std::min(v, 255)));
    const int n = static_cast<int>(values.size());
    Initialize(static_cast<int16_t>(n * n * n));
    int index = 0;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) PutColor(index++, values[r], values[g], values[b]);
    BuildLogicalPalette();
}

void cPal8bpp::CreateWebsafe() {
    Initialize(256);
    PutLowStandardColors(0);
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
        const auto grey = static_cast<uint8_t>(8 * (k + 1));
        PutColor(217 + k, grey, grey, grey);
    }
    PutHighStandardColors(248);
    BuildLogicalPalette();
}

uint8_t cPal8bpp::ClosestIndex(uint8_t R, uint8_t G, uint8_t B) const {
    if (!m_logical) return 0;
    return static_cast<uint8_t>(NearestEntry(*m_logical, R, G, B));
}

void cPal8bpp::ClosestColor(uint8_t R, uint8_t G, uint8_t B, uint8_t& cR, uint8_t& cG, uint8_t& cb) const {
    const RGBQuad& e = Entry(ClosestIndex(R, G, B));
    cR = e.Red;
    cG = e.Green;
    cb = e.Blue;
}

bool cPal8bpp::IsGreyScale() const {
    if (m_entries <= 0) return false;
    const int count = std::min<int>(m_entries, 256);
    for (int i = 0; i < count; ++i) {
        const RGBQuad& e = Entry(static_cast<uint8_t>(i));
        if (e.Red != e.Green || e.Green != e.Blue) return false;
    }
    return true;
}

}  // namespace velmora

/*
 * Checks cPal8bpp's built-in palettes against fixed colour entries and entry counts, then its
 * nearest-colour search, and the VbError raised when channels are used before a colour table
 * exists. Palettes are chosen by name through Make, so the parameterised cases and the count table
 * share one set of builders. The search test also shows that a changed entry count only reaches
 * ClosestIndex after BuildLogicalPalette.
 */
#include <gtest/gtest.h>

#include "imaging/VbError.h"
#include "imaging/cPal8bpp.h"

namespace velmora {
namespace {

struct EntryCase {
    const char* palette;
    int index;
    uint8_t r, g, b;
};

// gtest calls this to name a failing case, as "websafe entry 217", instead of dumping the struct's
// bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.palette << " entry " << c.index; }

// An unknown name calls no builder and leaves the palette as it was constructed.
void Make(cPal8bpp& pal, const std::string& which) {
    if (which == "halftone4") pal.CreateHalftone(4);
    else if (which == "halftone1") pal.CreateHalftone(1);
    else if (which == "halftone0") pal.CreateHalftone(0);
    else if (which == "websafe") pal.CreateWebsafe();
    else if (which == "grey1") pal.CreateGreyScale(1);
    else if (which == "grey2") pal.CreateGreyScale(2);
    else if (which == "ega") pal.CreateEGA();
}

class PaletteEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PaletteEntries, Entry) {
    const EntryCase c = GetParam();
    cPal8bpp pal;
    Make(pal, c.palette);
    EXPECT_EQ(pal.rgbR(static_cast<uint8_t>(c.index)), c.r);
    EXPECT_EQ(pal.rgbG(static_cast<uint8_t>(c.index)), c.g);
    EXPECT_EQ(pal.rgbB(static_cast<uint8_t>(c.index)), c.b);
}

// The halftone cases imply that red steps fastest: entry 5 is full red, entry 6 is one step of 51
// in green and entry 36 one step in blue. So 216 entries hold six levels per channel, and entry
// 216 lies past them and reads black. Websafe keeps fixed colours in 0 to 7, cube colours in 8 to
// 215 and greys stepping by 8 from 217.
INSTANTIATE_TEST_SUITE_P(
    Fixed, PaletteEntries,
    ::testing::Values(EntryCase{"halftone4", 0, 0, 0, 0}, EntryCase{"halftone4", 5, 255, 0, 0},
                      EntryCase{"halftone4", 6, 0, 51, 0}, EntryCase{"halftone4", 36, 0, 0, 51},
                      EntryCase{"halftone4", 215, 255, 255, 255}, EntryCase{"halftone4", 216, 0, 0, 0},
                      EntryCase{"halftone1", 13, 128, 128, 128}, EntryCase{"halftone0", 7, 255, 255, 255},
                      EntryCase{"websafe", 0, 0, 0, 0}, EntryCase{"websafe", 7, 192, 192, 192},
                      EntryCase{"websafe", 8, 51, 0, 0}, EntryCase{"websafe", 215, 204, 255, 255},
                      EntryCase{"websafe", 216, 0, 0, 0}, EntryCase{"websafe", 217, 8, 8, 8},
                      EntryCase{"websafe", 247, 248, 248, 248}, EntryCase{"websafe", 248, 128, 128, 128},
                      EntryCase{"websafe", 255, 255, 255, 255}, EntryCase{"grey1", 15, 255, 255, 255},
                      EntryCase{"grey1", 1, 17, 17, 17}, EntryCase{"grey2", 200, 200, 200, 200},
                      EntryCase{"ega", 7, 192, 192, 192}, EntryCase{"ega", 8, 128, 128, 128},
                      EntryCase{"ega", 12, 0, 0, 255}));

TEST(cPal8bpp, EntryCountsAndGreyness) {
    const std::pair<const char*, int> counts[] = {{"halftone0", 8},  {"halftone1", 27}, {"halftone4", 216},
                                                  {"websafe", 256},  {"grey1", 16},     {"grey2", 256},
                                                  {"ega", 16}};
    for (const auto& [name, entries] : counts) {
        cPal8bpp pal;
        Make(pal, name);
        EXPECT_EQ(pal.Entries(), entries) << name;
        // Only the grey palettes report greyness; rfind at position 0 tests the name for that
        // prefix.
        EXPECT_EQ(pal.IsGreyScale(), std::string(name).rfind("grey", 0) == 0) << name;
    }
    cPal8bpp pal;
    // An empty table does not count as greyscale.
    pal.Initialize(0);
    EXPECT_FALSE(pal.IsGreyScale());
}

TEST(cPal8bpp, WebsafeCubeLeavesOutTheCorners) {
    cPal8bpp pal;
    pal.CreateWebsafe();
    // None of the cube entries has all three channels at 0 or 255.
    for (int i = 8; i <= 215; ++i) {
        const auto corner = [](uint8_t v) { return v == 0 || v == 255; };
        EXPECT_FALSE(corner(pal.rgbR(uint8_t(i))) && corner(pal.rgbG(uint8_t(i))) && corner(pal.rgbB(uint8_t(i))))
            << i;
    }
}

TEST(cPal8bpp, ClosestIndexSearchesTheLogicalPalette) {
    cPal8bpp pal;
    pal.CreateHalftone(4);
    EXPECT_EQ(pal.ClosestIndex(255, 255, 255), 215);
    EXPECT_EQ(pal.ClosestIndex(250, 5, 5), 5);
    EXPECT_EQ(pal.ClosestIndex(0, 52, 0), 6);
    uint8_t r, g, b;
    // Each channel goes to the nearest step of 51: 100 to 102, 160 to 153 and 210 to 204.
    pal.ClosestColor(100, 160, 210, r, g, b);
    EXPECT_EQ(r, 102);
    EXPECT_EQ(g, 153);
    EXPECT_EQ(b, 204);

    // Changing Entries does not change the logical palette until it is rebuilt.
    pal.SetEntries(1);
    EXPECT_EQ(pal.ClosestIndex(255, 255, 255), 215);
    pal.BuildLogicalPalette();
    // After the rebuild only entry 0, black, is searched, so even white maps to it.
    EXPECT_EQ(pal.ClosestIndex(255, 255, 255), 0);
}

TEST(cPal8bpp, ChannelAccessWithoutTableRaisesSubscriptError) {
    cPal8bpp pal;
    try {
        pal.rgbR(0);
        FAIL();
    } catch (const VbError& e) {
        // A read before any table exists must raise error number 9.
        EXPECT_EQ(e.Number(), 9);
    }
    EXPECT_THROW(pal.SetRgbB(3, 1), VbError);
    pal.Initialize(2);
    pal.SetRgbG(1, 99);
    EXPECT_EQ(pal.rgbG(1), 99);
    EXPECT_EQ((*pal.lpPalette())[1].Green, 99);
    EXPECT_FALSE(pal.HasLogicalPalette());
    pal.Destroy();
    EXPECT_EQ(pal.Entries(), 0);
    EXPECT_EQ(pal.lpPalette(), nullptr);
    // Out-of-range builder arguments throw rather than clamp.
    EXPECT_THROW(pal.CreateHalftone(5), VbError);
    EXPECT_THROW(pal.CreateGreyScale(-1), VbError);
}

}  // namespace
}  // namespace velmora

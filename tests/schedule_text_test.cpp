#include "schedule/text.hpp"

#include <gtest/gtest.h>

namespace {

using schedule::fnv1a_utf16;
using schedule::to_lower;

TEST(Fnv1a16, HashesUtf16CodeUnits) {
    EXPECT_EQ(fnv1a_utf16(""), 2166136261u);
    EXPECT_EQ(fnv1a_utf16("abc"), 440920331u);     // 0x1A47E90B, as byte-wise FNV-1a
    EXPECT_EQ(fnv1a_utf16("\u00e9"), 1812687940u); // one unit, 233
    EXPECT_NE(fnv1a_utf16("\u00e9"), 0x1E9DE8C1u); // byte-wise over C3 A9 would give this
}

TEST(Fnv1a16, CharacterOutsideTheBmpIsItsSurrogatePair) {
    // U+1F600 is D83D DE00 in UTF-16; fold the two units by hand.
    std::uint32_t h = 2166136261u;
    for (std::uint32_t unit : {0xD83Du, 0xDE00u}) {
        h = (h ^ unit) * 16777619u;
    }
    EXPECT_EQ(fnv1a_utf16("\U0001F600"), h);
}

TEST(Fnv1a16, PiecesFeedOneHash) {
    EXPECT_EQ(schedule::Fnv1a16{}.add("2025-03-10").add("mw.chairman").add("p1").value(),
              fnv1a_utf16("2025-03-10mw.chairmanp1"));
}

TEST(ToLower, UnicodeMapping) {
    EXPECT_EQ(to_lower("ENTRETIENS L\u2019INTÉRÊT"), "entretiens l\u2019intérêt");
    EXPECT_EQ(to_lower("ÀÉÎÕÜ Ça"), "àéîõü ça");
    EXPECT_EQ(to_lower("ΣΑΣ"), "σασ");
    EXPECT_EQ(to_lower("\u0130"), "i\u0307");
    EXPECT_EQ(to_lower("\u212A"), "k");
    EXPECT_EQ(to_lower("abc 123 !"), "abc 123 !");
}

} // namespace

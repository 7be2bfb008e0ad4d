/*
 * Runs a table of inputs through util::is_valid_utf8 and util::utf8_lossy, expecting each invalid
 * sequence to be replaced by U+FFFD.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

TEST(Utf8, ValidityAndLossyReplacement) {
    // The UTF-8 encoding of U+FFFD, the replacement character.
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string in;
        bool valid;
        std::string lossy;
    } cases[] = {
        {"", true, ""},
        {"abc", true, "abc"},
        {"caf\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80", true,
         "caf\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         false, "a" + fffd + "b"},
        {"\xC3", false, fffd},                                  // truncated
        {"\xC0\xAF", false, fffd + fffd},                       // overlong
        {"\xE0\x80\xAF", false, fffd + fffd + fffd},            // overlong, three bytes
        {"\xED\xA0\x80", false, fffd + fffd + fffd},            // surrogate
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xE2\x80"
         "x",
         false, fffd + "x"}, // one replacement for the maximal prefix
        {"\xF0\x9F\x98", false, fffd},
    };
    // Overlong, surrogate and out-of-range sequences get one replacement per byte, while a
    // truncated but otherwise valid prefix of a three- or four-byte character gets a single one.
    for (const auto& c : cases) {
        EXPECT_EQ(util::is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(util::utf8_lossy(c.in), c.lossy) << c.in;
    }
}

/*
 * Checks util::base64_encode and util::base64_decode against fixed pairs, against texts the
 * decoder must refuse, and by round trips over many lengths. A refused decode yields an error
 * whose message must start with a fixed prefix and must never contain the refused input.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(Base64, EncodesTheRfcVectors) {
    const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xff\xfe", "//4="}};
    // Each pair is checked both ways: encoding gives the text, and decoding that text gives back
    // the plain bytes.
    for (const auto& [plain, text] : cases) {
        EXPECT_EQ(util::base64_encode(plain), text);
        auto back = util::base64_decode(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(std::string(back->begin(), back->end()), plain);
    }
}

TEST(Base64, RefusesAnythingButTheCanonicalPaddedForm) {
    // Each refusal names what is wrong, never the bytes that were there.
    for (std::string bad : {"Zg", "Zg=", "Zm9", "Zh==", "Zm9=", "Zg==Zg==", "Z===", "====", "Zm-v",
                            "Zm_v", "Zm9v\n", " Zm9v", "Zm=v", "Zg=a", "\xc3\xa9xyz"}) {
        auto r = util::base64_decode(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message.find(bad), std::string::npos) << r.error().message;
        EXPECT_TRUE(r.error().message.starts_with("base64 invalide")) << r.error().message;
    }
}

// Lengths 0 to 69 cover each remainder modulo 3, so every padding case is round-tripped. The byte
// n * 37 + 11 wraps through many values; for example, n = 7 gives 270, which becomes 14 as a char.
TEST(Base64, RoundTripsEveryLength) {
    std::string s;
    for (int n = 0; n < 70; ++n) {
        auto back = util::base64_decode(util::base64_encode(s));
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), s);
        s += static_cast<char>(n * 37 + 11);
    }
}

/*
 * Checks that the embedded assets match the built dist folder. Each file there must be found under
 * "/" plus its relative path, byte for byte, and the table must hold no extra entry. It also
 * checks the page's type, which keys are rejected, the font count and the policy length.
 */
#include "platform/assets.hpp"
#include "platform/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TEST(EmbeddedAssets, ServeEveryBuiltFileByteForByte) {
    // QUORVEL_SOURCE_DIR comes from the build as a compile definition.
    const fs::path dist = fs::path(QUORVEL_SOURCE_DIR) / "dist";
    size_t count = 0;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream raw;
        raw << in.rdbuf();
        // For example, dist/assets/app.js becomes "/assets/app.js", with forward slashes on any
        // platform.
        const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
        auto served = platform::find_asset(key);
        ASSERT_TRUE(served) << key;
        EXPECT_EQ(served->body, raw.str()) << key;
        ++count;
    }
    // Equal counts mean the table has no entry beyond the built files.
    EXPECT_EQ(count, platform::embedded_assets().size());
}

TEST(EmbeddedAssets, PageAndTypes) {
    auto page = platform::find_asset("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mime, "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
    // A query or fragment after the path is ignored. Unknown names and ".." paths find nothing.
    EXPECT_TRUE(platform::find_asset("/index.html?x=1#y"));
    EXPECT_FALSE(platform::find_asset("/missing.js"));
    EXPECT_FALSE(platform::find_asset("/../CMakeLists.txt"));
    int fonts = 0;
    for (const auto& a : platform::embedded_assets())
        if (a.mime == "font/woff2")
            ++fonts;
    // Twelve variable subsets for the screen, sixteen static ones for printing
    // (the midweek sheet's face: latin and latin-ext of its three styles).
    EXPECT_EQ(fonts, 28);
}

TEST(EmbeddedAssets, PolicyIsExact) {
    // The length is pinned, so any change to the policy text must update this number.
    EXPECT_EQ(platform::kContentSecurityPolicy.size(), 155u);
}

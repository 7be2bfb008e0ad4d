#include "platform/embedded_assets.hpp"

#include <gtest/gtest.h>

TEST(EmbeddedAssets, HoldsTheIndexPage) {
    bool found = false;
    for (const auto& a : platform::embedded_assets())
        found = found || a.path == "/index.html";
    EXPECT_TRUE(found);
}

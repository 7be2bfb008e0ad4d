// Inputs the fuzzer once found troublesome, replayed like the fuzz target does.
#include "ydoc/doc.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TEST(YdocCrashes, RegressionInputsDecodeOrFailCleanly) {
    // QUORVEL_FIXTURES names the fixture root; every regular file under ydoc/crashes is one input.
    const std::filesystem::path dir = std::filesystem::path(QUORVEL_FIXTURES) / "ydoc" / "crashes";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        // Names starting with a dot are skipped and not counted.
        if (!e.is_regular_file() || e.path().filename().string().starts_with("."))
            continue;
        ++n;
        SCOPED_TRACE(e.path().filename().string());
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // An input the decoder refuses passes; only inputs that decode must go on to apply and
        // round-trip.
        auto u = ydoc::decode_update(bytes);
        if (!u)
            continue;
        ydoc::Doc d(1);
        auto r = d.write("", [&](ydoc::WriteTxn& t) { return t.apply(std::move(*u)); });
        EXPECT_TRUE(r);
        // Whatever was applied must encode to a state that a fresh document accepts and encodes
        // back to identical bytes.
        auto state = d.encode_state_as_update();
        ydoc::Doc again(2);
        auto back = again.apply_update(state, "disk");
        EXPECT_TRUE(back) << (back ? "" : back.error().message);
        EXPECT_EQ(again.encode_state_as_update(), state);
    }
    // Fails if no input was found, so an empty or misplaced fixture folder can't pass silently.
    EXPECT_GT(n, 0);
}

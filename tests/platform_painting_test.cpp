/*
 * Tests GPU detection from a dri-style folder and how WEBKIT_SKIA_ENABLE_CPU_RENDERING is set.
 * without_gpu is true unless the folder holds a renderD entry. prefer_cpu_painting_without_gpu
 * sets the variable to "1" only then, and leaves any value already set. Each test gets its own
 * folder, named by random seed and test name. The variable is cleared before and after each test.
 */
#include "platform/painting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kVar = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

class Painting : public ::testing::Test {
  protected:
    void SetUp() override {
        dri_ = fs::temp_directory_path() /
               ("quorvel-dri-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dri_);
        fs::create_directories(dri_);
        unsetenv(kVar);
    }
    void TearDown() override {
        fs::remove_all(dri_);
        unsetenv(kVar);
    }
    // Plain one-byte files: only the entry's name counts, not whether it is a device.
    void add(const char* name) { std::ofstream(dri_ / name).put('x'); }
    fs::path dri_;
};

TEST_F(Painting, OnlyARenderNodeCountsAsAGpu) {
    struct Case {
        std::vector<const char*> entries;
        bool without;
    } cases[] = {
        {{}, true},
        {{"card0"}, true}, // a display controller alone renders nothing
        {{"card0", "renderD128"}, false},
        {{"renderD129"}, false},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder so entries from earlier cases do not count.
        fs::remove_all(dri_);
        fs::create_directories(dri_);
        for (auto* e : c.entries)
            add(e);
        EXPECT_EQ(platform::without_gpu(dri_), c.without) << c.entries.size() << " entries";
    }
    EXPECT_TRUE(platform::without_gpu(dri_ / "missing"));
}

TEST_F(Painting, ChoosesCpuPaintingOnlyWithoutAGpu) {
    add("renderD128");
    platform::prefer_cpu_painting_without_gpu(dri_);
    EXPECT_EQ(std::getenv(kVar), nullptr);

    fs::remove(dri_ / "renderD128");
    platform::prefer_cpu_painting_without_gpu(dri_);
    ASSERT_NE(std::getenv(kVar), nullptr);
    EXPECT_STREQ(std::getenv(kVar), "1");
}

TEST_F(Painting, TheUsersOwnChoiceStands) {
    // A "0" set beforehand stays, even though the empty folder means no GPU.
    setenv(kVar, "0", 1);
    platform::prefer_cpu_painting_without_gpu(dri_);
    EXPECT_STREQ(std::getenv(kVar), "0");
}

} // namespace

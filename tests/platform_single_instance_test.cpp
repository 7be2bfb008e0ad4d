#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(SingleInstance, OneClaimPerFolderAndNothingWrittenByTheRefusedOne) {
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-claim-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(platform::claim_data_dir(dir));
    EXPECT_EQ(names(dir), std::vector<std::string>{"tvl.lock"});
    const auto stamp = fs::last_write_time(dir / "tvl.lock");

    // A second claim (another open of the lock file) is refused at once, or
    // after its wait.
    auto again = platform::claim_data_dir(dir);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().held);
    const auto start = std::chrono::steady_clock::now();
    auto waited = platform::claim_data_dir(dir, 300);
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().held);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(names(dir), std::vector<std::string>{"tvl.lock"});
    EXPECT_EQ(fs::last_write_time(dir / "tvl.lock"), stamp);
    fs::remove_all(dir);
}

TEST(SingleInstance, AFolderThatCannotBeUsedSaysWhyInFrench) {
    const fs::path file =
        fs::temp_directory_path() / ("quorvel-claim-file-" + std::to_string(::getpid()));
    { std::ofstream(file) << "x"; }
    for (const fs::path& dir : {file, file / "missing"}) {
        auto r = platform::claim_data_dir(dir);
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().held);
        EXPECT_EQ(r.error().text,
                  "Dossier introuvable : un fichier se trouve à sa place dans le chemin (Not a "
                  "directory)");
    }
    fs::remove(file);
}

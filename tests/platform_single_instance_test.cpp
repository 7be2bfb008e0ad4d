#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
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
                  "Dossier introuvable : un fichier se trouve à sa place dans le chemin (N’est "
                  "pas un dossier)");
    }
    fs::remove(file);
}

namespace {

// Another program on the same machine: a child process that claims `dir` and
// holds it until end_other().
struct Other {
    pid_t pid = -1;
    int stop_fd = -1;
    bool claimed = false;
};

Other start_other(const fs::path& dir) {
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        char c = platform::claim_data_dir(dir) ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(stop[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    return {pid, stop[1], c == 'y'};
}

void end_other(Other& o) {
    ::close(o.stop_fd);
    int status = 0;
    ::waitpid(o.pid, &status, 0);
}

// The folder removed and made again, then claimed by a second start before
// this program writes there.
Other taken_after_removal(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    return start_other(dir);
}

fs::path fresh_dir(const std::string& tag) {
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-claim-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

} // namespace

TEST(SingleInstance, AFolderMadeAgainIsClaimedAgainAndASecondStartIsRefused) {
    const fs::path dir = fresh_dir("remade");
    ASSERT_TRUE(platform::claim_data_dir(dir));
    EXPECT_TRUE(platform::check_claim(dir));

    // Removed while running, then made again by the next write.
    fs::remove_all(dir);
    auto gone = platform::check_claim(dir);
    ASSERT_FALSE(gone);
    EXPECT_FALSE(gone.error().held);
    fs::create_directories(dir);
    ASSERT_TRUE(platform::check_claim(dir));
    EXPECT_TRUE(fs::exists(dir / "tvl.lock"));

    Other second = start_other(dir);
    EXPECT_FALSE(second.claimed);
    end_other(second);
    EXPECT_TRUE(platform::check_claim(dir));
    fs::remove_all(dir);
}

TEST(SingleInstance, AFolderTakenByAnotherProgramIsNeverClaimedBack) {
    const fs::path dir = fresh_dir("taken");
    ASSERT_TRUE(platform::claim_data_dir(dir));

    Other second = taken_after_removal(dir);
    ASSERT_TRUE(second.claimed);
    auto mine = platform::check_claim(dir);
    ASSERT_FALSE(mine);
    EXPECT_TRUE(mine.error().held);

    // Ended, its data stays its own: still not ours to write over.
    end_other(second);
    mine = platform::check_claim(dir);
    ASSERT_FALSE(mine);
    EXPECT_TRUE(mine.error().held);
    fs::remove_all(dir);
}

namespace {

// The lock file replaced by a byte copy of itself, as a backup or
// synchronisation tool can do.
void copy_over_lock(const fs::path& dir) {
    const fs::path lock = dir / "tvl.lock";
    fs::copy_file(lock, dir / "tvl.lock.copy");
    fs::rename(dir / "tvl.lock.copy", lock);
}

} // namespace

TEST(SingleInstance, ALockFileCopiedOverThatNobodyHoldsIsTakenBackWhenTheFilesAreOurs) {
    const fs::path dir = fresh_dir("copied");
    ASSERT_TRUE(platform::claim_data_dir(dir));
    copy_over_lock(dir);
    int asked = 0;
    auto mine = platform::check_claim(dir, [&] {
        ++asked;
        return true;
    });
    ASSERT_TRUE(mine) << mine.error().text;
    EXPECT_EQ(*mine, platform::Claim::Again);
    EXPECT_EQ(asked, 1);
    // Held again: the next check keeps it, and a second start is refused.
    mine = platform::check_claim(dir);
    ASSERT_TRUE(mine);
    EXPECT_EQ(*mine, platform::Claim::Kept);
    Other second = start_other(dir);
    EXPECT_FALSE(second.claimed);
    end_other(second);
    fs::remove_all(dir);
}

TEST(SingleInstance, ALockFileCopiedOverIsNotTakenBackOverAnotherProgramsFiles) {
    const fs::path dir = fresh_dir("copied-theirs");
    ASSERT_TRUE(platform::claim_data_dir(dir));
    copy_over_lock(dir);
    auto mine = platform::check_claim(dir, [] { return false; });
    ASSERT_FALSE(mine);
    EXPECT_TRUE(mine.error().held);
    // Nothing taken: a second start may still claim the folder.
    Other second = start_other(dir);
    EXPECT_TRUE(second.claimed);
    end_other(second);
    fs::remove_all(dir);
}

TEST(SingleInstance, ALockFileHeldByALiveProgramIsNeverTakenBack) {
    const fs::path dir = fresh_dir("live");
    ASSERT_TRUE(platform::claim_data_dir(dir));
    // The second start holds the folder's new lock file.
    Other second = taken_after_removal(dir);
    ASSERT_TRUE(second.claimed);
    int asked = 0;
    auto mine = platform::check_claim(dir, [&] {
        ++asked;
        return true;
    });
    ASSERT_FALSE(mine);
    EXPECT_TRUE(mine.error().held);
    EXPECT_EQ(asked, 0);
    end_other(second);
    fs::remove_all(dir);
}

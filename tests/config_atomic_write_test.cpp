/*
 * Checks config::atomic_write, which writes through a sibling "<name>.tmp" and moves it over the
 * target. Missing parent folders are made, the result has mode 0600, and the temporary never
 * survives, whether the write succeeds or fails. Failures come back as errors and leave the target
 * untouched. Each test gets a fresh folder under the system temp folder, named by process id and
 * test name so that parallel runs do not collide.
 */
#include "config/atomic_write.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class AtomicWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("quorvel-aw-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Returns only the permission bits; if stat fails, st stays zeroed and the result is 0.
    static unsigned mode(const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }

    fs::path dir;
};

} // namespace

TEST_F(AtomicWrite, CreatesMissingFoldersAndWritesPrivately) {
    fs::path target = dir / "a" / "b" / "device.json";
    ASSERT_TRUE(config::atomic_write(target, std::string_view("{\n  \"x\": 1\n}")));
    EXPECT_EQ(slurp(target), "{\n  \"x\": 1\n}");
    EXPECT_EQ(mode(target), 0600u);
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "device.json.tmp"));
}

// A stale .tmp with longer content and mode 0644 must not leak its tail or its looser mode into
// the new file.
TEST_F(AtomicWrite, ReplacesAndTightensALeftoverTemporaryFile) {
    fs::path target = dir / "congregation.ydoc";
    ASSERT_TRUE(config::atomic_write(target, std::string_view("old content, longer")));
    {
        std::ofstream left(dir / "congregation.ydoc.tmp");
        left << "junk left by a crash, much longer than the new content";
    }
    fs::permissions(dir / "congregation.ydoc.tmp", fs::perms(0644));
    const std::uint8_t bytes[] = {0, 1, 2, 255};
    // The span overload is used here; the bytes 0 and 255 show that binary content is written
    // verbatim.
    ASSERT_TRUE(config::atomic_write(target, std::span<const std::uint8_t>(bytes)));
    EXPECT_EQ(slurp(target), std::string("\0\1\2\xFF", 4));
    EXPECT_EQ(mode(target), 0600u);
    EXPECT_FALSE(fs::exists(dir / "congregation.ydoc.tmp"));
}

// A folder at the target makes the final move fail. The error message is non-empty, the folder and
// its contents survive, and busy.tmp is removed.
TEST_F(AtomicWrite, FailuresAreReportedAndLeaveTheTargetAlone) {
    // A folder under the target's name: the move fails, the temporary goes.
    fs::create_directories(dir / "busy" / "inside");
    auto r = config::atomic_write(dir / "busy", std::string_view("x"));
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_TRUE(fs::is_directory(dir / "busy" / "inside"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "busy.tmp")));

    // A parent that is a file: nothing can be written.
    { std::ofstream(dir / "plain") << "p"; }
    // When the parent is a regular file, no folder can be made, and that file keeps its content.
    auto r2 = config::atomic_write(dir / "plain" / "f.json", std::string_view("y"));
    ASSERT_FALSE(r2);
    EXPECT_EQ(slurp(dir / "plain"), "p");
}

// With Shared access too, a FIFO or a symlink at the temporary name is removed and replaced rather
// than opened. The write therefore neither blocks nor goes through the link into "elsewhere".
TEST_F(AtomicWrite, WhatHoldsTheTemporaryNameIsReplacedNotUsed) {
    // A FIFO would block the open, a link would send the bytes elsewhere.
    fs::path target = dir / "copy.qvk";
    { std::ofstream(dir / "elsewhere") << "keep"; }
    ASSERT_EQ(::mkfifo((dir / "copy.qvk.tmp").c_str(), 0644), 0);
    ASSERT_TRUE(config::atomic_write(target, std::string_view("one"), config::FileAccess::Shared));
    EXPECT_EQ(slurp(target), "one");
    fs::create_symlink(dir / "elsewhere", dir / "copy.qvk.tmp");
    ASSERT_TRUE(config::atomic_write(target, std::string_view("two"), config::FileAccess::Shared));
    EXPECT_EQ(slurp(target), "two");
    EXPECT_EQ(slurp(dir / "elsewhere"), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy.qvk.tmp")));
}

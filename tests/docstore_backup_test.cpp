/*
 * Checks DocStore::backup(keep). It writes a byte copy of the saved document into a backups
 * folder, named after the local minute, then deletes the oldest copies by name. Only regular files
 * whose names exactly match is_backup_name are counted or deleted, and the copy just written is
 * never deleted. The fixture opens a store in a temporary folder and writes one person so the
 * document has content. Its helpers fill the folder with placeholder files and list it sorted.
 */
#include "docstore/doc_store.hpp"

#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>

namespace fs = std::filesystem;
using docstore::DocStore;

namespace {

class BackupTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        auto s = DocStore::open(dir);
        ASSERT_TRUE(s);
        store = *s;
        // The entry gives the saved file content, so the byte comparisons below compare something
        // real.
        store->write_entries("people", {{"p1", nlohmann::json{{"firstName", "Ann"}}}}, "main");
    }
    // Each seeded file holds "old", so a seeded name that survives can be told apart from a fresh
    // copy.
    void seed(const std::vector<std::string>& names) {
        fs::create_directories(dir / "backups");
        for (const auto& n : names) {
            put(dir / "backups" / n, "old");
        }
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / "backups")) {
            names.push_back(e.path().filename().string());
        }
        // Sorted because directory_iterator yields entries in no set order.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> program_copies(int from_day, int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char buf[64];
            // Consecutive January days at 08:30. For example, from_day 1 and count 3 give days 01,
            // 02 and 03, which sort oldest first.
            std::snprintf(buf, sizeof buf, "congregation-2025-01-%02d-08-30.ydoc", from_day + i);
            names.push_back(buf);
        }
        return names;
    }

    // Copies named after a clock set to 2099.
    static std::vector<std::string> future_copies(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char buf[64];
            // Dated 2099, these sort after any copy written now, so by name they look newer than
            // the new copy.
            std::snprintf(buf, sizeof buf, "congregation-2099-03-%02d-10-00.ydoc", 1 + i);
            names.push_back(buf);
        }
        return names;
    }

    std::shared_ptr<DocStore> store;
};

// The backup name for `t` at UTC+10, worked out without the local-time code.
std::string name_at_utc_plus_10(std::time_t t) {
    // POSIX TZ "XYZ-10" means ten hours east of UTC, so adding ten hours and formatting as UTC
    // gives the same name. For example, 23:55 UTC on Jan 1 becomes 09:55 on Jan 2.
    t += 10 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "congregation-%Y-%m-%d-%H-%M.ydoc", &tm);
    return buf;
}

} // namespace

TEST_F(BackupTest, NamedAfterTheLocalMinuteAndAByteCopyOfTheSavedFile) {
    const char* old_tz = std::getenv("TZ");
    std::string saved_tz = old_tz ? old_tz : "";
    ::setenv("TZ", "XYZ-10", 1);
    ::tzset();
    // The two times bracket the call. The name may match either one, because the minute can change
    // during the backup.
    std::time_t before = std::time(nullptr);
    auto r = store->backup(20);
    std::time_t after = std::time(nullptr);
    // TZ is restored or unset before any assertion, so a failing check cannot leave the zone
    // changed for later tests.
    if (old_tz) {
        ::setenv("TZ", saved_tz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();

    ASSERT_TRUE(r) << r.error().message;
    std::string name = r->filename().string();
    EXPECT_TRUE(name == name_at_utc_plus_10(before) || name == name_at_utc_plus_10(after)) << name;
    EXPECT_EQ(r->parent_path(), dir / "backups");
    // The copy matches both the saved file and the store's current state, so backup saves before
    // copying.
    EXPECT_EQ(slurp(*r), slurp(dir / "congregation.ydoc"));
    EXPECT_EQ(bytes_of(*r), store->encode_state());
    struct stat st {};
    ::stat(r->c_str(), &st);
    // The copy is readable by its owner only, and the folder is created with owner-only access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::stat((dir / "backups").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(listing(), std::vector<std::string>{name});
}

TEST_F(BackupTest, SameMinuteReplacesTheEarlierCopy) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        fs::remove_all(dir / "backups");
        auto first = store->backup(20);
        store->write_entries("people", {{"p2", nlohmann::json{{"firstName", "Bo"}}}}, "main");
        auto second = store->backup(20);
        ASSERT_TRUE(first && second);
        // When both backups fall in the same minute, the second replaces the first and holds the
        // later write.
        if (*first != *second) {
            continue; // crossed a minute boundary; try again
        }
        EXPECT_EQ(listing().size(), 1u);
        EXPECT_EQ(bytes_of(*second), store->encode_state());
        return;
    }
    FAIL() << "two backups never fell in the same minute";
}

// Each case starts from an empty folder. For 24 copies with keep 20, there are 25 with the new
// one, so days 01 to 05 go and 20 remain. Files not counted stay and add to expected_count. With
// archive.ydoc, 21 copies drop to 20, and 21 files remain.
TEST_F(BackupTest, Rotation) {
    const auto plus = [](std::vector<std::string> v, std::vector<std::string> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const struct {
        const char* what;
        std::vector<std::string> existing;
        std::size_t keep;
        std::vector<std::string> gone; // of `existing`
        std::size_t expected_count;    // entries afterwards, the new copy included
    } cases[] = {
        {"24 earlier copies, keep 20", program_copies(1, 24), 20, program_copies(1, 5), 20},
        {"no earlier copy", {}, 20, {}, 1},
        {"keep 1: only the new copy", program_copies(1, 3), 1, program_copies(1, 3), 1},
        {"archive.ydoc sorts first and is not ours", plus(program_copies(1, 20), {"archive.ydoc"}),
         20, program_copies(1, 1), 21},
        {"notes.ydoc is not ours", plus(program_copies(1, 20), {"notes.ydoc"}), 20,
         program_copies(1, 1), 21},
        {"other names do not count",
         plus(program_copies(1, 20), {"CONGREGATION-X.YDOC", ".ydoc", "a.ydoc.tmp", "b.YDOC"}), 20,
         program_copies(1, 1), 24},
        {"names close to a copy's are not ours",
         plus(program_copies(1, 20),
              {"congregation-2000-01-01-08-30 (copie).ydoc", "congregation-2000-1-01-08-30.ydoc",
               "congregation-2000-01-01-08-3a.ydoc", "congregation-2000-01-01-08-30.YDOC",
               "congregation-2000-01-01_08-30.ydoc", "congregation-.ydoc"}),
         20, program_copies(1, 1), 26},
        // Named after a clock that was ahead: kept until among the oldest,
        // but never at the cost of the copy just written.
        {"20 copies dated 2099", future_copies(20), 20, future_copies(1), 20},
        {"19 dated 2099 and the last close's copy", plus(future_copies(19), program_copies(1, 1)),
         20, program_copies(1, 1), 20},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "backups");
        seed(c.existing);
        auto r = store->backup(c.keep);
        ASSERT_TRUE(r) << c.what;
        auto after = listing();
        EXPECT_EQ(after.size(), c.expected_count) << c.what;
        EXPECT_EQ(bytes_of(*r), store->encode_state()) << c.what;
        // Each seeded name must still exist unless it is listed in gone.
        for (const auto& n : c.existing) {
            bool deleted = std::find(c.gone.begin(), c.gone.end(), n) != c.gone.end();
            EXPECT_EQ(fs::exists(dir / "backups" / n), !deleted) << c.what << ": " << n;
        }
    }
}

// Each close adds one copy and deletes the oldest 2099 copy, so the count stays at 20 copies plus
// notes.ydoc. After three closes, days 01 to 03 of March are gone and day 20 remains.
TEST_F(BackupTest, EveryCloseKeepsItsCopyBesideCopiesDatedInTheFuture) {
    seed(future_copies(20));
    put(dir / "backups" / "notes.ydoc", "mes notes");
    for (int close = 0; close < 3; ++close) {
        store->write_entries("people", {{"p" + std::to_string(close), nlohmann::json{}}}, "main");
        auto r = store->backup(20);
        ASSERT_TRUE(r) << close;
        EXPECT_EQ(bytes_of(*r), store->encode_state()) << close;
        EXPECT_EQ(listing().size(), 21u) << close; // 20 copies and notes.ydoc
    }
    EXPECT_EQ(slurp(dir / "backups" / "notes.ydoc"), "mes notes");
    // The newest of the future ones stay; the oldest of them went first.
    EXPECT_FALSE(fs::exists(dir / "backups" / future_copies(1)[0]));
    EXPECT_TRUE(fs::exists(dir / "backups" / future_copies(20)[19]));
}

// The folder and the link have copy-shaped names that sort first. Skipping them, rotation deletes
// the day 02 copy: 20 plus the new one is 21, less one, plus the folder and the link makes 22.
TEST_F(BackupTest, AFolderOrALinkNamedAsACopyIsNeitherCountedNorDeleted) {
    seed(program_copies(2, 20));
    // Both sort first.
    const fs::path folder = dir / "backups" / "congregation-2000-01-01-00-00.ydoc";
    fs::create_directories(folder);
    put(dir / "mine.ydoc", "à moi");
    const fs::path link = dir / "backups" / "congregation-2000-01-01-00-01.ydoc";
    fs::create_symlink(dir / "mine.ydoc", link);
    auto r = store->backup(20);
    ASSERT_TRUE(r);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(dir / "mine.ydoc"), "à moi");
    EXPECT_FALSE(fs::exists(dir / "backups" / program_copies(2, 1)[0]));
    EXPECT_EQ(listing().size(), 22u);
}

// Only the shape is checked, digits at fixed widths and lowercase names, not whether the date
// exists, so 0000-00-00 passes.
TEST(BackupName, OnlyTheExactShapeOfTheCopiesNames) {
    for (const char* name :
         {"congregation-2026-03-09-18-05.ydoc", "congregation-2099-12-31-23-59.ydoc",
          "congregation-0000-00-00-00-00.ydoc"})
        EXPECT_TRUE(docstore::is_backup_name(name)) << name;
    for (const char* name :
         {"congregation-2026-03-09-18-05.ydoc.tmp", "congregation-2026-03-09-18-5.ydoc",
          "congregation-2026-03-09-18-055.ydoc", "Congregation-2026-03-09-18-05.ydoc",
          "congregation-2026-03-09-18-05.YDOC", "congregation-2026-03-09 18-05.ydoc",
          "congregation-2026-03-09-18-0x.ydoc", "xcongregation-2026-03-09-18-05.ydoc",
          "congregation-2026-03-09-18-05-.ydoc", "notes.ydoc", ""})
        EXPECT_FALSE(docstore::is_backup_name(name)) << name;
}

TEST_F(BackupTest, AFailedSaveMakesNoCopyAndDeletesNothing) {
    seed(program_copies(1, 25));
    // A folder with a child stands where the document file goes, so the save fails. backup then
    // returns an error before touching the 25 seeded copies.
    fs::create_directories(dir / "congregation.ydoc" / "x");
    auto r = store->backup(20);
    ASSERT_FALSE(r);
    EXPECT_EQ(listing(), program_copies(1, 25));
}

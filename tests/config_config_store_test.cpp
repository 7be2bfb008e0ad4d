/*
 * Tests ConfigStore, which loads device.json from a data folder, falls back to defaults when the
 * file is missing or refused, and keeps the file in its own canonical form. load and open read the
 * file (regular files only, up to a size bound) and parse it. A refused file is moved aside to a
 * numbered .bad name with a reset notice, and the defaults are saved. update and change edit the
 * config under a lock and save it by atomic write; a failed save keeps the change in memory and is
 * reported by save_error until save_again succeeds. QUORVEL_DATA_DIR is cleared for each test and
 * restored after, since it changes the default library folder.
 */
#include "config/config_store.hpp"
#include "config/data_dir.hpp"
#include "in_child.hpp"
#include "name_holders.hpp"
#include "peak_resident.hpp"
#include "util/regular_file.hpp"
#include "util/sys_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ConfigStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("quorvel-cs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The caller's value is saved so that TearDown can put it back and later suites see the
        // environment unchanged.
        if (const char* v = std::getenv("QUORVEL_DATA_DIR")) {
            saved_env = v;
        }
        ::unsetenv("QUORVEL_DATA_DIR");
    }
    void TearDown() override {
        fs::remove_all(dir);
        if (saved_env) {
            ::setenv("QUORVEL_DATA_DIR", saved_env->c_str(), 1);
        } else {
            ::unsetenv("QUORVEL_DATA_DIR");
        }
    }
    void write(const std::string& text) { std::ofstream(dir / "device.json") << text; }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string on_disk() const { return slurp(dir / "device.json"); }
    // Passes "/docs" as the documents folder under which the default library folder is built.
    std::shared_ptr<config::ConfigStore> load() { return config::ConfigStore::load(dir, "/docs"); }

    fs::path dir;
    std::optional<std::string> saved_env;
};

} // namespace

// A missing file yields defaults with a 12-character device id and no sync section. They are
// written at once with mode 0600 and no trailing newline, and no .bad file appears since nothing
// was refused.
TEST_F(ConfigStoreTest, MissingFileGivesDefaultsSavedAtOnce) {
    auto store = load();
    auto c = store->get();
    EXPECT_EQ(c.device_id.size(), 12u);
    EXPECT_EQ(c.automation.library_dir, "/docs/TVL/Publications");
    EXPECT_FALSE(c.sync);
    EXPECT_EQ(store->path(), dir / "device.json");
    EXPECT_EQ(on_disk(), config::device_json_text(c));
    EXPECT_EQ(on_disk().find("\"sync\""), std::string::npos);
    EXPECT_NE(on_disk().back(), '\n');
    struct stat st {};
    ::stat((dir / "device.json").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(dir / "device.json.bad"));
}

// Known keys are kept and unknown ones such as "extra" are dropped; "sync":null counts as absent.
// The file is then rewritten as device_json_text of the result, so a second load reads back the
// same config and rewrites identical bytes.
TEST_F(ConfigStoreTest, KnownValuesKeptAndFileRewrittenCanonically) {
    write(R"({"userName":"Ann","extra":{"x":[1,2]},"deviceId":"fixedid",)"
          R"("automation":{"libraryDir":"  "},"sync":null})");
    auto c = load()->get();
    EXPECT_EQ(c.user_name, "Ann");
    EXPECT_EQ(c.device_id, "fixedid");
    // Only an empty value falls back to the default; a value of blanks is kept as given.
    EXPECT_EQ(c.automation.library_dir, "  "); // blanks are not empty
    EXPECT_EQ(on_disk(), config::device_json_text(c));
    EXPECT_EQ(on_disk().find("extra"), std::string::npos);
    EXPECT_EQ(on_disk().find("\"sync\""), std::string::npos);
    // A second start reads back exactly what the first wrote.
    std::string first = on_disk();
    EXPECT_EQ(load()->get(), c);
    EXPECT_EQ(on_disk(), first);
}

// The file is refused as a whole: none of its values survive, not even deviceId or userName, and
// its original bytes go unchanged to device.json.bad.
TEST_F(ConfigStoreTest, RefusedFileIsKeptAsBadAndReplacedByDefaults) {
    const std::string refused =
        R"({"deviceId":"keepme","userName":"Ann","sync":{"folder":"/f","spaceId":"s","key":"SECRET"}})";
    write(refused);
    auto c = load()->get();
    EXPECT_NE(c.device_id, "keepme");
    EXPECT_EQ(c.user_name, "");
    EXPECT_FALSE(c.sync);
    EXPECT_EQ(slurp(dir / "device.json.bad"), refused);
    EXPECT_EQ(on_disk(), config::device_json_text(c));
    // Told once, at this start: the next one reads the new file.
    auto notice = load()->reset_notice();
    EXPECT_FALSE(notice);
    write(refused);
    notice = load()->reset_notice();
    ASSERT_TRUE(notice);
    for (const char* part : {"device.json.bad", "remis à zéro", "Rejoindre un espace"})
        EXPECT_NE(notice->find(part), std::string::npos) << part;
    // The notice also names the data folder, as path_text renders it.
    EXPECT_NE(notice->find(config::path_text(dir)), std::string::npos);
}

TEST_F(ConfigStoreTest, AReadableOrMissingFileTellsNothing) {
    EXPECT_FALSE(load()->reset_notice());
    EXPECT_FALSE(load()->reset_notice());
}

// The default library folder is <QUORVEL_DATA_DIR>/Publications when the variable holds a usable
// value; unset, empty or non-UTF-8 values fall back to the documents folder. device.json is
// removed each round so that defaults are worked out again rather than read back.
TEST_F(ConfigStoreTest, LibraryFolderDefault) {
    const struct {
        const char* env; // nullptr: unset
        const char* expected;
    } cases[] = {
        {nullptr, "/docs/TVL/Publications"},
        {"/data/q", "/data/q/Publications"},
        {"", "/docs/TVL/Publications"}, // empty counts as unset: never a relative folder
        {"\xFF/bad", "/docs/TVL/Publications"},
    };
    for (const auto& c : cases) {
        if (c.env) {
            ::setenv("QUORVEL_DATA_DIR", c.env, 1);
        } else {
            ::unsetenv("QUORVEL_DATA_DIR");
        }
        fs::remove(dir / "device.json");
        EXPECT_EQ(load()->get().automation.library_dir, c.expected) << (c.env ? c.env : "unset");
    }
    ::unsetenv("QUORVEL_DATA_DIR");
    // A library folder stored in the file wins over the default worked out from the environment.
    write(R"({"automation":{"libraryDir":"/mine"}})");
    EXPECT_EQ(load()->get().automation.library_dir, "/mine");
}

// update returns the new config by value and saves it, so the file parses back equal to the
// returned copy. Resetting sync later removes the key from the file entirely.
TEST_F(ConfigStoreTest, UpdateSavesAndReturnsACopy) {
    auto store = load();
    auto changed = store->update([](config::DeviceConfig& c) {
        config::apply_identity(c, config::Identity{"", "Zoé"});
        c.sync = config::SyncConfig{"/s", "id", "Nom", "a2V5", false};
    });
    EXPECT_EQ(changed.user_name, "Zoé");
    EXPECT_EQ(store->get(), changed);
    EXPECT_EQ(config::parse_device_config(on_disk()).value(), changed);

    store->update([](config::DeviceConfig& c) { c.sync.reset(); });
    EXPECT_EQ(on_disk().find("\"sync\""), std::string::npos);
}

// With a folder at device.json, update still applies the change in memory and throws nothing, and
// the folder stays in place.
TEST_F(ConfigStoreTest, FailedSaveKeepsTheChangeInMemory) {
    auto store = load();
    std::string before = on_disk();
    // The file's name taken by a folder: every save fails.
    fs::remove(dir / "device.json");
    fs::create_directories(dir / "device.json" / "x");
    store->update([](config::DeviceConfig& c) { c.user_name = "later"; });
    EXPECT_EQ(store->get().user_name, "later");
    EXPECT_TRUE(fs::is_directory(dir / "device.json"));
    // A folder under the name reads as no file: defaults, and nothing thrown.
    auto again = load();
    EXPECT_EQ(again->get().user_name, "");
}

// Eight threads each run fifty updates that add one to interval_hours. Only serialised
// read-modify-save steps bring the total to the default 6 plus 400, and the file must hold that
// last state whole.
TEST_F(ConfigStoreTest, ConcurrentUpdatesAreSerialised) {
    auto store = load();
    constexpr int threads = 8, rounds = 50;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&store, t] {
            for (int i = 0; i < rounds; ++i) {
                store->update([&](config::DeviceConfig& c) {
                    c.user_name = "t" + std::to_string(t) + "-" + std::to_string(i);
                    c.automation.interval_hours += 1;
                });
            }
        });
    }
    for (auto& th : pool) {
        th.join();
    }
    auto final_config = store->get();
    EXPECT_EQ(final_config.automation.interval_hours, 6u + threads * rounds);
    // The file holds the last change whole, and no temporary is left.
    EXPECT_EQ(config::parse_device_config(on_disk()).value(), final_config);
    EXPECT_FALSE(fs::exists(dir / "device.json.tmp"));
}

// open reports an unreadable file as an error rather than giving defaults: the message is
// "device.json illisible" and the cause is French text with the system's error text in brackets.
// Nothing is moved to .bad, no temporary is made, and the folder's contents are untouched.
TEST_F(ConfigStoreTest, AFileThatCannotBeReadStopsAndStaysUntouched) {
    // A folder in its place cannot be read, even by root.
    fs::create_directory(dir / "device.json");
    std::ofstream(dir / "device.json" / "inside") << "x";
    auto opened = config::ConfigStore::open(dir, "/docs");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "device.json illisible");
    // The cause reads in French, the system's own text too.
    EXPECT_EQ(opened.error().cause, "Un dossier se trouve à la place du fichier (Est un dossier)");
    EXPECT_TRUE(fs::is_directory(dir / "device.json"));
    EXPECT_EQ(slurp(dir / "device.json" / "inside"), "x");
    EXPECT_FALSE(fs::exists(dir / "device.json.bad"));
    EXPECT_FALSE(fs::exists(dir / "device.json.tmp"));

    // A caller that cannot stop gets the defaults in memory; nothing is
    // written over the file, not even by a later change.
    auto store = load();
    store->update([](config::DeviceConfig& c) { c.user_name = "Anne"; });
    EXPECT_EQ(store->get().user_name, "Anne");
    EXPECT_TRUE(fs::is_directory(dir / "device.json"));
    EXPECT_FALSE(fs::exists(dir / "device.json.tmp"));
}

// open succeeds with defaults for a missing file, saved so that a second open sees the same id.
// For a refused one, here a deviceId of the wrong type, it gives a fresh id and a .bad copy.
TEST_F(ConfigStoreTest, OpenGivesDefaultsOnlyForAMissingOrRefusedFile) {
    auto missing = config::ConfigStore::open(dir, "/docs");
    ASSERT_TRUE(missing);
    const std::string id = (*missing)->get().device_id;
    auto again = config::ConfigStore::open(dir, "/docs");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->get().device_id, id);
    write("{\"deviceId\": 3}");
    auto refused = config::ConfigStore::open(dir, "/docs");
    ASSERT_TRUE(refused);
    EXPECT_NE((*refused)->get().device_id, id);
    EXPECT_EQ(slurp(dir / "device.json.bad"), "{\"deviceId\": 3}");
}

// Opens the store in a child with a bound on its memory and time, so that a
// read without end fails the test instead of the machine: the outcome as
// "opened" or "<message>|<cause>".
std::string open_in_child(const fs::path& dir) {
    // in_child runs the lambda in a child process and returns its string for comparison. alarm
    // ends a hang after 20 s, and the 512 MiB address-space limit makes an endless read fail by
    // allocation instead of exhausting the machine.
    return in_child([&] {
        ::alarm(20);
        rlimit memory{std::size_t{512} << 20, std::size_t{512} << 20};
        ::setrlimit(RLIMIT_AS, &memory);
        auto opened = config::ConfigStore::open(dir, "/docs");
        return opened ? std::string("opened")
                      : opened.error().message + "|" + opened.error().cause.value_or("");
    });
}

// A FIFO and the two device links are each refused as not regular, before any read, with
// util::not_regular_text as the cause. Each holder keeps its kind and no .bad copy is made, so a
// device is never moved aside.
TEST_F(ConfigStoreTest, AFifoADeviceOrALinkToOneIsRefusedAtOnceAndLeftInPlace) {
    const fs::path file = dir / "device.json";
    const struct {
        NameHolder holder;
        fs::file_type type;
    } cases[] = {
        {fifo_holder, fs::file_type::fifo},
        {zero_link, fs::file_type::symlink},
        {null_link, fs::file_type::symlink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder.kind);
        fs::remove(file);
        ASSERT_NO_FATAL_FAILURE(c.holder.make(file));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(open_in_child(dir),
                  "device.json illisible|" + std::string(util::not_regular_text));
        // The ten-second bound catches a blocking open well before the child's twenty-second
        // alarm.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(fs::symlink_status(file).type(), c.type);
        EXPECT_FALSE(fs::exists(dir / "device.json.bad"));
    }
}

// The sparse file is over the bound and must be moved aside without being read. Peak resident
// memory may rise by less than 16 MiB, and the .bad copy keeps its full 256 MiB size.
TEST_F(ConfigStoreTest, AFileOverTheBoundIsKeptUnreadAndReplacedByDefaults) {
    // Sparse: 256 MiB on the file system's word, nothing on the disk.
    { std::ofstream(dir / "device.json") << "{"; }
    fs::resize_file(dir / "device.json", std::uintmax_t{256} << 20);
    const long before = peak_resident_kib();
    auto store = load();
    EXPECT_LT(peak_resident_kib() - before, 16 * 1024) << "KiB more at the peak";
    EXPECT_EQ(fs::file_size(dir / "device.json.bad"), std::uintmax_t{256} << 20);
    ASSERT_TRUE(store->reset_notice());
    EXPECT_NE(store->reset_notice()->find("sous le nom device.json.bad dans"), std::string::npos);
    EXPECT_EQ(on_disk(), config::device_json_text(store->get()));

    // Just over the bound is over it; at the bound it is read (and refused
    // here only as JSON).
    for (std::size_t size : {config::max_device_json_size, config::max_device_json_size + 1}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "device.json") << std::string(size - 2, ' ') << "{}";
        auto s = load();
        EXPECT_EQ(s->reset_notice().has_value(), size > config::max_device_json_size) << size;
    }
}

// Successive refused files become device.json.bad, device.json.bad.2 and device.json.bad.3, so no
// earlier copy is overwritten. Each notice names the copy made at that load.
TEST_F(ConfigStoreTest, EachRefusedFileIsKeptUnderANameOfItsOwnAndTheNoticeNamesIt) {
    const std::string damaged[] = {R"({"deviceId": "first", "sync": {"folder": "/x")",
                                   R"({"deviceId": "second")", "third"};
    const char* kept[] = {"device.json.bad", "device.json.bad.2", "device.json.bad.3"};
    for (int i = 0; i < 3; ++i) {
        write(damaged[i]);
        auto store = load();
        ASSERT_TRUE(store->reset_notice()) << i;
        EXPECT_NE(store->reset_notice()->find(std::string("sous le nom ") + kept[i] + " dans"),
                  std::string::npos)
            << *store->reset_notice();
    }
    // None written over another.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slurp(dir / kept[i]), damaged[i]) << kept[i];
    // bad_file_name gives ".bad" for 1 and ".bad.12" for 12.
    EXPECT_EQ(config::bad_file_name(dir / "device.json", 1), dir / "device.json.bad");
    EXPECT_EQ(config::bad_file_name(dir / "device.json", 12), dir / "device.json.bad.12");
}

// change, unlike update, returns the save error, whose message is the errno text for EISDIR. The
// same error stays in save_error, and save_again keeps failing while the folder is there.
TEST_F(ConfigStoreTest, AFailedSaveIsToldAndKeptUntilASaveWorks) {
    auto store = load();
    fs::remove(dir / "device.json");
    fs::create_directories(dir / "device.json" / "x");
    auto changed = store->change([](config::DeviceConfig& c) { c.user_name = "Jean"; });
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message, util::errno_text(EISDIR));
    ASSERT_TRUE(store->save_error());
    EXPECT_EQ(*store->save_error(), changed.error());
    EXPECT_EQ(store->get().user_name, "Jean");
    // Still failing: still told.
    EXPECT_FALSE(store->save_again());
    EXPECT_TRUE(store->save_error());

    // Once the folder is gone, save_again writes the change kept in memory and clears the error.
    fs::remove_all(dir / "device.json");
    ASSERT_TRUE(store->save_again());
    EXPECT_FALSE(store->save_error());
    EXPECT_EQ(config::parse_device_config(on_disk()).value().user_name, "Jean");
}

// refill_data_dir writes the live store's config into a data folder made again, so the same device
// id and sync section come back.
TEST_F(ConfigStoreTest, ADataFolderMadeAgainGetsTheSameIdAndSpaceBack) {
    auto store = load();
    store->update([](config::DeviceConfig& c) {
        c.sync = config::SyncConfig{"/shared", "space-1", "Nord", "a2V5", false};
    });
    const config::DeviceConfig before = store->get();
    fs::remove_all(dir);
    fs::create_directories(dir);
    config::refill_data_dir();
    EXPECT_EQ(config::parse_device_config(on_disk()).value(), before);
    // Once the store is gone, nothing is written.
    store.reset();
    fs::remove_all(dir);
    fs::create_directories(dir);
    config::refill_data_dir();
    EXPECT_FALSE(fs::exists(dir / "device.json"));
}

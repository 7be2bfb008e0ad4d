/*
 * Tests SyncService end to end with several members, each a data folder with its own device config
 * and document store. The members share one space folder under a temporary cloud directory and one
 * in-memory keyring. The fixture's member() builds a member or reopens one, so calling it again on
 * a folder stands for a restart or a copied data folder, and helpers seal payloads with the space
 * key taken from the keyring. The tests cover creating, joining, leaving and rotating a space; how
 * copies in the devices folder are listed, rejected, read once and merged; push failures on
 * read-only or full tmpfs mounts; packages; shared device ids; and how the journal keeps writes
 * until every counted member holds them.
 */
#include "sync/sync_service.hpp"

#include "docstore/doc_store.hpp"
#include "docstore_temp_dir.hpp"
#include "gzip_of_repeats.hpp"
#include "gzip_of_zeros.hpp"
#include "name_holders.hpp"
#include "peak_resident.hpp"
#include "util/base64.hpp"
#include "util/time.hpp"
#include "ydoc/doc.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

using namespace sharing;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Stands in for the system keyring: what it holds, and whether it refuses.
class MemoryKeyring final : public CredentialStore {
  public:
    // Answers with the locked error whenever refuse is set. Otherwise it returns the stored
    // secret, or a not-found error for an unknown account.
    std::expected<std::string, std::string> get(const std::string& account) override {
        if (refuse)
            return std::unexpected(std::string("trousseau verrouillé"));
        auto f = secrets.find(account);
        if (f == secrets.end())
            return std::unexpected(std::string("aucune clé dans le trousseau"));
        return f->second;
    }
    // Also fails while refuse is set; otherwise it stores the secret under the account, replacing
    // any earlier one.
    std::expected<void, std::string> set(const std::string& account,
                                         const std::string& secret) override {
        if (refuse)
            return std::unexpected(std::string("trousseau verrouillé"));
        secrets[account] = secret;
        return {};
    }
    // Removal ignores refuse, and removing an absent account does nothing.
    void remove(const std::string& account) override { secrets.erase(account); }
    std::map<std::string, std::string> secrets;
    bool refuse = false;
};

// One computer: a data folder holding device.json and the document, and the service over both. The
// members are shared pointers, so a copied Member acts on the same objects.
struct Member {
    fs::path data;
    std::shared_ptr<config::ConfigStore> config;
    std::shared_ptr<docstore::DocStore> doc;
    std::shared_ptr<SyncService> sync;
};

// Long enough for the creation rule, which refuses a short passphrase with a message asking for at
// least 12 characters.
const std::string good_pass = "Sable-Bleu-2024:ok";

class SyncServiceTest : public TempDirTest {
  protected:
    // The no-keychain variable is cleared so that the service uses the in-memory keyring. That one
    // keyring serves every member of a test, and members of one space share a single entry under
    // its id.
    void SetUp() override {
        TempDirTest::SetUp();
        unsetenv("QUORVEL_NO_KEYCHAIN");
        keyring = std::make_shared<MemoryKeyring>();
        shared = dir / "cloud";
        fs::create_directories(shared);
    }
    void TearDown() override {
        unsetenv("QUORVEL_NO_KEYCHAIN");
        TempDirTest::TearDown();
    }

    // When device.json already exists in the folder, its content replaces the defaults and the
    // device_id passed in is ignored. Calling member() again on a name is how the tests reopen a
    // member with its saved state.
    Member member(const std::string& name, const std::string& device_id) {
        Member m;
        m.data = dir / name;
        fs::create_directories(m.data);
        config::DeviceConfig c;
        c.device_id = device_id;
        c.device_name = "Poste " + name;
        c.user_name = name;
        auto path = m.data / "device.json";
        if (fs::exists(path))
            c = *config::parse_device_config(slurp(path));
        m.config = std::make_shared<config::ConfigStore>(path, c);
        m.config->update([](config::DeviceConfig&) {});
        m.doc = *docstore::DocStore::open(m.data);
        m.sync = std::make_shared<SyncService>(m.config, m.doc, keyring);
        return m;
    }
    // Writes one record into the people map with origin "main"; the id is both the key and a field
    // of the record.
    static void add_person(Member& m, const std::string& id, const std::string& first) {
        m.doc->write_entries("people", {{id, json{{"id", id}, {"firstName", first}}}}, "main");
    }
    static std::set<std::string> people(Member& m) {
        std::set<std::string> out;
        for (auto& [k, v] : m.doc->read_map("people"))
            out.insert(k);
        return out;
    }
    // The folder that create_space makes for the name "Les Prés" under the cloud directory, prefix
    // and dash included.
    fs::path space() const { return shared / "TVL – Les Prés"; }
    // The key of the space the first member made.
    SpaceKey space_key() const {
        return SpaceKey(std::span<const std::uint8_t, 32>(
            util::base64_decode(keyring->secrets.begin()->second)->data(), 32));
    }
    static std::string sealed_text(const SpaceKey& key, std::span<const std::uint8_t> plain) {
        const Bytes b = seal(key, plain);
        return std::string(b.begin(), b.end());
    }
    // Gzips the text and then seals it, the layout of a readable copy or package; the export check
    // below undoes it with open_sealed and then gunzip_bytes.
    static std::string sealed_json(const SpaceKey& key, std::string_view json) {
        return sealed_text(key, gzip_bytes(as_bytes(json)));
    }

    std::shared_ptr<MemoryKeyring> keyring;
    fs::path shared;
};

} // namespace

TEST_F(SyncServiceTest, ThreeMembersOverOneFolder) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb"),
           c = member("c", "cccccccccccc");
    add_person(a, "p1", "Anne");
    // Slashes, colons and the surrounding spaces are removed from the name, which gives "Les Prés"
    // below.
    ASSERT_TRUE(a.sync->create_space(shared, " Les/ Prés: ", good_pass));
    // The folder, the descriptor and the readme, with default permissions.
    ASSERT_TRUE(fs::exists(space() / "devices" / "aaaaaaaaaaaa.qvk"));
    EXPECT_EQ(slurp(space() / "LISEZ-MOI.txt"), std::string(readme_text));
    auto file = read_space_file(space());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "Les Prés");
    // 36 characters with '4' at index 14 is the text layout of a version-4 UUID. A 24-character
    // salt is the base64 of 16 bytes.
    EXPECT_EQ(file->space_id.size(), 36u);
    EXPECT_EQ(file->space_id[14], '4');
    EXPECT_EQ(file->salt.size(), 24u);
    EXPECT_EQ(slurp(space() / "space.json"), space_file_text(*file));
    struct stat st;
    ::stat((space() / "devices" / "aaaaaaaaaaaa.qvk").c_str(), &st);
    // The read bits for group and others must be whatever the process umask allows. The umask is
    // read by setting it to 0 and then putting the old value back.
    EXPECT_EQ(
        st.st_mode & 0044, 0044 & ~[] {
            mode_t m = umask(0);
            umask(m);
            return m;
        }());
    // The key went to the keyring, not to device.json.
    auto cfg = a.config->get();
    ASSERT_TRUE(cfg.sync);
    EXPECT_TRUE(cfg.sync->key_protected);
    EXPECT_EQ(cfg.sync->key, "");
    // 44 base64 characters encode the 32-byte key; the search below shows that the key does not
    // appear in device.json.
    EXPECT_EQ(keyring->secrets.at(file->space_id).size(), 44u);
    EXPECT_EQ(slurp(a.data / "device.json").find(keyring->secrets.at(file->space_id)),
              std::string::npos);

    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    EXPECT_EQ(people(b), (std::set<std::string>{"p1"}));
    // With the variable set, even to an empty string, c cannot use the keyring, so its key is
    // stored in device.json instead.
    setenv("QUORVEL_NO_KEYCHAIN", "", 1);
    ASSERT_TRUE(c.sync->join_space(space(), good_pass));
    unsetenv("QUORVEL_NO_KEYCHAIN");
    EXPECT_FALSE(c.config->get().sync->key_protected);
    EXPECT_EQ(c.config->get().sync->key.size(), 44u);

    add_person(b, "p2", "Bruno");
    add_person(c, "p3", "Chloé");
    // Each full_sync pushes and then pulls. b writes p2; c writes p3 and takes p2; a takes both;
    // b's last pull brings p3. All three end with the same set, and a and b with the same state.
    b.sync->full_sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    c.sync->full_sync();
    // Copies written within one millisecond would tie on their time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    a.sync->full_sync();
    b.sync->pull();
    for (Member* m : {&a, &b, &c})
        EXPECT_EQ(people(*m), (std::set<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(a.doc->encode_state(), b.doc->encode_state());

    // The status as the interface receives it, keys in order.
    const SyncStatus s = b.sync->status_snapshot();
    ASSERT_EQ(s.devices.size(), 3u);
    json j = json::parse(to_json(s).dump());
    std::string order;
    // The ordered JSON keeps its keys in the order emitted, which the joined string below pins
    // down; j is reparsed only for the value checks.
    const auto ordered = to_json(s);
    for (auto& [k, v] : ordered.items())
        order += k + ",";
    EXPECT_EQ(order, "configured,folder,name,devices,lastPush,lastPull,pending,error,keyProtected,"
                     "runningSince,sharedIdentity,");
    EXPECT_EQ(j["configured"], true);
    EXPECT_EQ(j["folder"], space().string());
    EXPECT_EQ(j["name"], "Les Prés");
    EXPECT_EQ(j["keyProtected"], true);
    EXPECT_EQ(j["pending"], false);
    EXPECT_EQ(j["error"], nullptr);
    EXPECT_TRUE(j["lastPush"].is_number());
    EXPECT_TRUE(j["lastPull"].is_number());
    // Newest first: a pushed last.
    EXPECT_EQ(j["devices"][0], (json{{"deviceId", "aaaaaaaaaaaa"},
                                     {"deviceName", "Poste a"},
                                     {"userName", "a"},
                                     {"writtenAt", s.devices[0].written_at},
                                     {"mine", false}}));
    EXPECT_EQ(j["devices"][1]["deviceId"], "cccccccccccc");
    EXPECT_EQ(j["devices"][2]["deviceId"], "bbbbbbbbbbbb");
    // b's row is listed last and marked mine. A readable row carries no error key at all.
    EXPECT_EQ(j["devices"][2]["mine"], true);
    EXPECT_FALSE(j["devices"][2].contains("error"));
}

TEST_F(SyncServiceTest, CreateRefusalsAndNames) {
    Member a = member("a", "aaaaaaaaaaaa");
    // A short passphrase is refused before anything is made: no folder appears.
    EXPECT_EQ(a.sync->create_space(shared, "x", "court").error().message,
              "Au moins 12 caractères.");
    EXPECT_FALSE(fs::exists(shared / "TVL – x"));
    // A name made only of characters that cannot appear in a folder name falls back to
    // "Assemblée".
    ASSERT_TRUE(a.sync->create_space(shared, " \\/:*?\"<>| ", good_pass));
    EXPECT_TRUE(fs::exists(shared / "TVL – Assemblée" / "space.json"));
    const auto before = slurp(a.data / "device.json");
    // Creating over a folder that already has space.json is refused and leaves device.json byte
    // for byte as it was.
    EXPECT_EQ(a.sync->create_space(shared, "Assemblée", good_pass).error().message,
              "Un espace existe déjà ici : utilisez « Rejoindre ».");
    EXPECT_EQ(slurp(a.data / "device.json"), before);
    // A folder of that name without space.json is used as it is.
    fs::create_directories(shared / "TVL – Nord");
    put(shared / "TVL – Nord" / "notes.txt", "x");
    ASSERT_TRUE(a.sync->create_space(shared, "Nord", good_pass));
    EXPECT_TRUE(fs::exists(shared / "TVL – Nord" / "notes.txt"));
    EXPECT_EQ(a.sync->status_snapshot().name, "Nord");
}

TEST_F(SyncServiceTest, JoinRefusalsChangeNothing) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    const auto before = slurp(b.data / "device.json");
    // Both refusals leave device.json, the configured state and the keyring, still holding only
    // a's key, untouched.
    EXPECT_EQ(b.sync->join_space(space(), "Sable-Bleu-2024:ko").error().message,
              "Phrase de passe incorrecte.");
    EXPECT_EQ(b.sync->join_space(shared, good_pass).error().message,
              "Ce dossier ne contient pas d’espace TVL (space.json manquant).");
    EXPECT_EQ(slurp(b.data / "device.json"), before);
    EXPECT_FALSE(b.sync->is_configured());
    EXPECT_TRUE(keyring->secrets.size() == 1);
    // A passphrase that breaks the rule joins when it is the space's own.
    fs::create_directories(shared / "weak");
    auto file = *read_space_file(space());
    // A space.json built by hand for a passphrase shorter than the creation rule allows: a salt of
    // 16 bytes of 1, a key derived from it, and the check marker sealed with that key.
    file.salt = util::base64_encode(Bytes(16, 1));
    auto weak_key = *derive_key("faible", Bytes(16, 1));
    file.check = util::base64_encode(seal(weak_key, as_bytes(SPACE_CHECK_MARKER)));
    put(shared / "weak" / "space.json", space_file_text(file));
    // The join accepts it, so the length rule is applied at creation and rotation, not when
    // joining.
    EXPECT_TRUE(b.sync->join_space(shared / "weak", "faible"));
    // A salt that is not base64 makes the join fail with the decoder's own message.
    file.salt = "pas du base64";
    put(shared / "weak" / "space.json", space_file_text(file));
    EXPECT_TRUE(b.sync->join_space(shared / "weak", "faible")
                    .error()
                    .message.starts_with("base64 invalide"));
}

TEST_F(SyncServiceTest, PassphraseChangeShutsOthersOutUntilTheyJoinAgain) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    put(space() / "devices" / "notes.txt", "garde");
    const auto id = read_space_file(space())->space_id;
    const auto created = read_space_file(space())->created_at;
    const std::string next = "Nouvelle-Phrase-2025";
    // Rotation removes b's copy but keeps a's own copy and the file that is not a copy. It leaves
    // no space.json.tmp behind and keeps the space id and the creation time.
    ASSERT_TRUE(a.sync->rotate_passphrase(next));
    EXPECT_FALSE(fs::exists(space() / "devices" / "bbbbbbbbbbbb.qvk"));
    EXPECT_TRUE(fs::exists(space() / "devices" / "aaaaaaaaaaaa.qvk"));
    EXPECT_TRUE(fs::exists(space() / "devices" / "notes.txt"));
    EXPECT_FALSE(fs::exists(space() / "space.json.tmp"));
    EXPECT_EQ(read_space_file(space())->space_id, id);
    EXPECT_EQ(read_space_file(space())->created_at, created);
    // b's old key no longer opens the space. Its pull reports that it must join again, and the old
    // passphrase is now refused.
    b.sync->pull();
    EXPECT_EQ(b.sync->status_snapshot().error,
              "La phrase de passe de l’espace a changé ou le dossier est inaccessible. Rejoignez "
              "l’espace à nouveau.");
    EXPECT_EQ(b.sync->join_space(space(), good_pass).error().message,
              "Phrase de passe incorrecte.");
    ASSERT_TRUE(b.sync->join_space(space(), next));
    EXPECT_EQ(b.sync->status_snapshot().error, std::nullopt);
    EXPECT_EQ(b.sync->status_snapshot().devices.size(), 2u);
    // Rotation keeps the creation length rule, and once the space has been left it is refused.
    EXPECT_EQ(a.sync->rotate_passphrase("court").error().message, "Au moins 12 caractères.");
    ASSERT_TRUE(a.sync->leave_space());
    EXPECT_EQ(a.sync->rotate_passphrase(next).error().message, "Aucun espace configuré.");
}

TEST_F(SyncServiceTest, ListingRulesAndUnreadableCopies) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    const fs::path devices = space() / "devices";
    const std::string copy = slurp(devices / "bbbbbbbbbbbb.qvk");
    // Each of these five names holds a valid copy, yet none adds a row: the listing skips them
    // all, leaving a, b and foreign.
    for (const char* skipped : {"x.qvk.tmp", ".hidden.qvk", "UP.QVK", "other.txt", "qvk"})
        put(devices / skipped, copy);
    // This text starts like a copy but is not sealed with this key. It is listed with the
    // passphrase message, "?" as name, no user name, and a time in milliseconds since the epoch
    // rather than zero.
    put(devices / "foreign.qvk.qvk", "QVK1 this is not a copy of this space at all");
    a.sync->pull();
    auto s = a.sync->status_snapshot();
    ASSERT_EQ(s.devices.size(), 3u) << to_json(s).dump();
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(s.last_pull);
    const DeviceEntry* bad = nullptr;
    for (auto& d : s.devices)
        if (d.error)
            bad = &d;
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->device_id, "foreign");
    EXPECT_EQ(bad->device_name, "?");
    EXPECT_EQ(bad->user_name, "");
    EXPECT_EQ(*bad->error, "Illisible (autre phrase de passe ?)");
    EXPECT_GT(bad->written_at, 1e12);
    // A copy whose update the document refuses is listed with its text.
    const SpaceKey key = space_key();
    fs::remove(devices / "foreign.qvk.qvk");
    // The string is cut at the gzip size plus 32, the sealing overhead this test counts on. The
    // payload's update is base64 that the document refuses, so the row reports an unreadable
    // update.
    put(devices / "zzz.qvk",
        std::string(
            reinterpret_cast<const char*>(
                seal(key, gzip_bytes(as_bytes(R"({"deviceId":"z","update":"AQID"})"))).data()),
            32 + gzip_bytes(as_bytes(R"({"deviceId":"z","update":"AQID"})")).size()));
    a.sync->pull();
    auto after = a.sync->status_snapshot();
    EXPECT_EQ(after.error, std::nullopt);
    EXPECT_GE(after.last_pull, s.last_pull);
    ASSERT_EQ(after.devices.size(), 3u) << to_json(after).dump();
    // Only the zzz row has an error. A refused update clears nothing from the other rows and sets
    // no error for the whole status.
    for (auto& d : after.devices)
        EXPECT_EQ(d.error, d.device_id == "zzz"
                               ? std::optional<std::string>("Illisible : mise à jour illisible")
                               : std::nullopt);
}

TEST_F(SyncServiceTest, ACopyRewrittenWithTheSameSizeAndTimeIsApplied) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    const SpaceKey key = space_key();
    // Letters that gzip cannot squeeze, so that the size can be matched.
    auto noise = [](std::size_t n, unsigned seed) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            // A fixed pseudo-random recurrence picks letters that gzip cannot shrink, and each
            // seed and length gives the same text on every run.
            seed = seed * 1103515245u + 12345u;
            out += static_cast<char>('a' + (seed >> 16) % 26);
        }
        return out;
    };
    auto sealed_copy = [&](const std::string& pad) {
        // The pad travels as the device name. written_at is fixed at 1, so only the pad and the
        // state change the size.
        DevicePayload p{"zzzzzzzzzzzz", pad, "", 1, util::base64_encode(b.doc->encode_state()), {}};
        return seal(key, gzip_bytes(as_bytes(device_payload_text(p))));
    };
    const fs::path file = space() / "devices" / "zzzzzzzzzzzz.qvk";
    add_person(b, "p1", "Abel");
    const Bytes first = sealed_copy(noise(120, 1));
    put(file, std::string(first.begin(), first.end()));
    a.sync->pull();
    EXPECT_EQ(people(a), (std::set<std::string>{"p1"}));
    struct stat before;
    ::stat(file.c_str(), &before);
    // A new copy of exactly the same size, written in place with the old
    // modification time put back.
    add_person(b, "p2", "Bela");
    Bytes second;
    // The second state is larger, with p2 added, so shorter pads with several seeds are tried
    // until a sealed copy lands on exactly the first's byte count.
    for (std::size_t pad = 0; pad < 120 && second.size() != first.size(); ++pad)
        for (unsigned seed = 0; seed < 8 && second.size() != first.size(); ++seed)
            second = sealed_copy(noise(pad, seed));
    ASSERT_EQ(second.size(), first.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    put(file, std::string(second.begin(), second.end()));
    // The access and modification times are put back, so size and modification time both match the
    // copy already applied. The pull must still see the new content.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    a.sync->pull();
    EXPECT_TRUE(people(a).contains("p2"));
}

// Without a space, every call does nothing. The status is the empty one, no change was ever
// signalled (version 0), and export refuses without creating a file.
TEST_F(SyncServiceTest, WithoutAKeyNothingHappens) {
    Member a = member("a", "aaaaaaaaaaaa");
    a.sync->mark_pending();
    a.sync->full_sync();
    a.sync->pull();
    EXPECT_EQ(json::parse(to_json(a.sync->status_snapshot()).dump()),
              json::parse(R"({"configured":false,"folder":null,"name":null,"devices":[],)"
                          R"("lastPush":null,"lastPull":null,"pending":false,"error":null,)"
                          R"("keyProtected":null,"runningSince":null,"sharedIdentity":false})"));
    EXPECT_EQ(a.sync->status_changed().version(), 0u);
    EXPECT_EQ(a.sync->export_package(dir / "p.qvk").error().message,
              "Configurez d’abord un espace de partage.");
    EXPECT_FALSE(fs::exists(dir / "p.qvk"));
}

TEST_F(SyncServiceTest, StartUpReportsAKeyThatCannotBeLoaded) {
    {
        Member a = member("a", "aaaaaaaaaaaa");
        ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    }
    {
        // A second service over the same data folder loads the key back from the keyring.
        Member again = member("a", "aaaaaaaaaaaa");
        EXPECT_TRUE(again.sync->is_configured());
    }
    // With the keyring off, the key cannot be loaded: the member is not configured, yet the name
    // from device.json is still shown, together with the reason.
    setenv("QUORVEL_NO_KEYCHAIN", "", 1);
    Member locked = member("a", "aaaaaaaaaaaa");
    auto s = locked.sync->status_snapshot();
    EXPECT_FALSE(s.configured);
    EXPECT_EQ(s.name, "Les Prés");
    EXPECT_EQ(s.error, "Clé illisible : trousseau indisponible");
    unsetenv("QUORVEL_NO_KEYCHAIN");
    // A refusing keyring puts its own text after the prefix.
    keyring->refuse = true;
    EXPECT_EQ(member("a", "aaaaaaaaaaaa").sync->status_snapshot().error,
              "Clé illisible : trousseau verrouillé");
    // A refusing keyring at join puts the key in device.json instead.
    Member b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    EXPECT_FALSE(b.config->get().sync->key_protected);
    // A key kept in device.json that is empty, or that is not base64, is reported at start with
    // its own cause.
    b.config->update([](config::DeviceConfig& c) { c.sync->key = ""; });
    EXPECT_EQ(member("b", "bbbbbbbbbbbb").sync->status_snapshot().error,
              "Clé illisible : clé de longueur invalide");
    b.config->update([](config::DeviceConfig& c) { c.sync->key = "%%%%"; });
    EXPECT_TRUE(member("b", "bbbbbbbbbbbb")
                    .sync->status_snapshot()
                    .error->starts_with("Clé illisible : base64 invalide"));
}

TEST_F(SyncServiceTest, LeaveKeepsTheCopyAndEmptiesTheStatus) {
    Member a = member("a", "aaaaaaaaaaaa");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    auto v = a.sync->status_changed().version();
    ASSERT_TRUE(a.sync->leave_space());
    // Leaving signals a change and deletes both the keyring entry and the sync section. It leaves
    // this computer's copy in the folder for the others.
    EXPECT_GT(a.sync->status_changed().version(), v);
    EXPECT_TRUE(keyring->secrets.empty());
    EXPECT_FALSE(a.config->get().sync);
    EXPECT_TRUE(fs::exists(space() / "devices" / "aaaaaaaaaaaa.qvk"));
    EXPECT_FALSE(a.sync->status_snapshot().configured);
    EXPECT_TRUE(a.sync->status_snapshot().devices.empty());
}

TEST_F(SyncServiceTest, PushFailuresAndABadDeviceId) {
    Member a = member("a", "aaaaaaaaaaaa");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    // The ids are a parent-folder name, one with a slash, the empty string and one with an
    // embedded NUL; the explicit length 3 keeps the NUL. Each must make the push fail without
    // writing anywhere.
    for (std::string id :
         {std::string(".."), std::string("x/y"), std::string(""), std::string("a\0b", 3)}) {
        a.config->update([&](config::DeviceConfig& c) { c.device_id = id; });
        a.sync->mark_pending();
        auto before = a.sync->status_snapshot().last_push;
        // The push alone: the pull that follows clears the error again.
        a.sync->full_sync();
        // A failed push leaves the change pending and last_push where it was.
        EXPECT_TRUE(a.sync->status_snapshot().pending);
        EXPECT_EQ(a.sync->status_snapshot().last_push, before);
    }
    // No stray file appears at names these ids could build, and the devices folder holds only a's
    // own copy.
    EXPECT_FALSE(fs::exists(space() / "devices.qvk"));
    EXPECT_FALSE(fs::exists(space() / "devices" / "x"));
    std::size_t n = 0;
    for (auto& e : fs::directory_iterator(space() / "devices"))
        n += e.path().filename() != "aaaaaaaaaaaa.qvk";
    EXPECT_EQ(n, 0u);
}

TEST_F(SyncServiceTest, AChangeMarkedDuringAPushStaysPending) {
    Member a = member("a", "aaaaaaaaaaaa");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    std::atomic<bool> stop = false;
    // Bounded: on a slow machine an unbounded stream of writes grows the
    // document past the copy's size bound before the runs end.
    std::thread marker([&] {
        // Ids come from 50 values, so the writes replace records as often as they add new ones.
        // Each write is marked pending while the full_syncs run on this thread.
        for (int n = 0; n < 20000 && !stop; ++n) {
            add_person(a, "p" + std::to_string(rand() % 50), "x");
            a.sync->mark_pending();
        }
    });
    for (int i = 0; i < 20; ++i)
        a.sync->full_sync();
    stop = true;
    marker.join();
    // The last mark may have come after the last encoding: then it is still pending.
    a.sync->full_sync();
    // This last run encodes after the writer stopped, so nothing may stay pending, and b joining
    // finds exactly a's records.
    EXPECT_FALSE(a.sync->status_snapshot().pending);
    Member b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    EXPECT_EQ(people(b), people(a));
}

TEST_F(SyncServiceTest, PackagesTravelBetweenMembersOfOneSpaceOnly) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb"),
           other = member("o", "oooooooooooo");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    ASSERT_TRUE(other.sync->create_space(shared, "Autre", good_pass));
    add_person(a, "p9", "Paul");
    ASSERT_TRUE(a.sync->export_package(dir / "tvl-paquet.qvk"));
    // The package is opened by hand, with open_sealed and a's key and then gunzip. The result is
    // JSON that starts with deviceId and update and has no writtenAt field.
    const Bytes package = bytes_of(dir / "tvl-paquet.qvk");
    auto key = SpaceKey(std::span<const std::uint8_t, 32>(
        util::base64_decode(keyring->secrets.at(a.config->get().sync->space_id))->data(), 32));
    auto plain = gunzip_bytes(*open_sealed(key, package));
    const std::string text(plain->begin(), plain->end());
    EXPECT_TRUE(text.starts_with(R"({"deviceId":"aaaaaaaaaaaa","update":")")) << text;
    EXPECT_EQ(text.find("writtenAt"), std::string::npos);

    ASSERT_TRUE(b.sync->import_package(dir / "tvl-paquet.qvk"));
    EXPECT_TRUE(people(b).contains("p9"));
    // Importing one's own package succeeds. A member of another space cannot decrypt it, and plain
    // text is not recognised.
    ASSERT_TRUE(a.sync->import_package(dir / "tvl-paquet.qvk"));
    EXPECT_EQ(other.sync->import_package(dir / "tvl-paquet.qvk").error().message,
              "Déchiffrement impossible");
    put(dir / "texte.qvk", "bonjour");
    EXPECT_EQ(b.sync->import_package(dir / "texte.qvk").error().message, "Fichier non reconnu");
    // A device file imports as a package.
    EXPECT_TRUE(b.sync->import_package(space() / "devices" / "aaaaaaaaaaaa.qvk"));
    // Export into a folder that does not exist fails.
    EXPECT_FALSE(a.sync->export_package(dir / "missing" / "p.qvk"));
    // A package sealed with the right key, but with an update the document refuses, fails with
    // that reason and changes no state.
    const std::string bad = package_text("x", "AQID");
    const Bytes sealed = seal(key, gzip_bytes(as_bytes(bad)));
    put(dir / "bad.qvk", std::string(sealed.begin(), sealed.end()));
    auto before = b.doc->encode_state();
    EXPECT_EQ(b.sync->import_package(dir / "bad.qvk").error().message, "mise à jour illisible");
    EXPECT_EQ(b.doc->encode_state(), before);
}

namespace {

// Runs `work` on a thread of its own; false when it has not ended in time
// (the thread is then left behind, blocked).
bool ends_within(std::function<void()> work, std::chrono::seconds limit) {
    // The promise is shared with the detached thread, so it stays alive after this function
    // returns when the thread is left behind. work is copied into the thread for the same reason.
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([work, done] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(limit) == std::future_status::ready;
}

// A mount namespace of this test process's own, so that a small file system
// can be mounted, made read-only or filled without touching the machine.
bool private_mounts() {
    // A new mount namespace alone needs privilege; when that is refused, a user namespace together
    // with it is tried.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // Making every mount under / private keeps the mounts made afterwards inside this process's
    // namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs over `where` for the test's length; `mounted` tells whether it took.
struct Tmpfs {
    // path is set before the mount uses it. mounted is false when the kernel refused, and the
    // tests assert on it before going on.
    Tmpfs(fs::path where, const char* size) : path(std::move(where)) {
        mounted = ::mount("none", path.c_str(), "tmpfs", 0, size) == 0;
    }
    // A lazy unmount detaches the file system even while files on it are still open.
    ~Tmpfs() {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    fs::path path;
    bool mounted;
};

// A push of `m`'s pending change into a folder that refuses it: the status
// after, which must show the write failure and keep the change pending.
SyncStatus refused_push(Member& m) {
    // The push runs inside full_sync. Its failure must show up as the status error and leave
    // pending set.
    m.sync->mark_pending();
    m.sync->full_sync();
    auto s = m.sync->status_snapshot();
    EXPECT_TRUE(s.error && s.error->starts_with("Écriture impossible : "))
        << s.error.value_or("no error");
    EXPECT_TRUE(s.pending);
    return s;
}

} // namespace

TEST_F(SyncServiceTest, HostileEntriesAreListedNeverWaitedOnAndReadOnce) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    const fs::path devices = space() / "devices";
    const SpaceKey key = space_key();

    // Entries whose open or read could block or never end: a FIFO, /dev/zero through a symlink, a
    // symlink to the FIFO, and a directory.
    ASSERT_EQ(::mkfifo((devices / "pipe.qvk").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", devices / "zero.qvk");
    fs::create_symlink(devices / "pipe.qvk", devices / "pipelink.qvk");
    fs::create_directory(devices / "folder.qvk");
    // Bound under a short name (socket paths are short), then moved in.
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Unix socket paths must fit the small sun_path array, so the socket is bound at a short /tmp
    // path and then renamed into the devices folder.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = "/tmp/qv-sock-" + std::to_string(::getpid());
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fs::rename(sock_path, devices / "sock.qvk");
    // 200 MB of junk (sparse: only its size matters) and a copy sealed with
    // the space key that would decompress to 1 GiB.
    {
        int fd = ::open((devices / "junk.qvk").c_str(), O_WRONLY | O_CREAT, 0644);
        // ftruncate makes a sparse file of 200,000,000 bytes without writing data; its size alone
        // must get it refused.
        ASSERT_EQ(::ftruncate(fd, 200'000'000), 0);
        ::close(fd);
    }
    // A gzip of 2^30 zero bytes is small on disk, and it is sealed with the right key so that only
    // decompression can reveal its size.
    const Bytes bomb = seal(key, gzip_of_zeros(std::size_t{1} << 30));
    put(devices / "bomb.qvk", std::string(bomb.begin(), bomb.end()));

    const auto read_before = a.sync->files_read();
    // Across the pull, peak resident memory may rise by less than 100 MiB (100 × 1024 KiB), and
    // the pull must end within 60 s.
    const long before = peak_resident_kib();
    ASSERT_TRUE(ends_within([&] { a.sync->pull(); }, std::chrono::seconds(60)));
    EXPECT_LT(peak_resident_kib() - before, 100 * 1024) << "KiB more at the peak";
    auto s = a.sync->status_snapshot();
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(s.last_pull);
    std::set<std::string> unreadable, readable;
    for (auto& d : s.devices)
        (d.error ? unreadable : readable).insert(d.device_id);
    EXPECT_EQ(readable, (std::set<std::string>{"aaaaaaaaaaaa", "bbbbbbbbbbbb"}));
    EXPECT_EQ(unreadable, (std::set<std::string>{"pipe", "zero", "pipelink", "folder", "sock",
                                                 "junk", "bomb"}));
    // What is not a file is ignored, not blamed on the passphrase.
    const std::set<std::string> special = {"pipe", "zero", "pipelink", "folder", "sock"};
    for (auto& d : s.devices) {
        if (!d.error)
            continue;
        SCOPED_TRACE(d.device_id);
        if (special.contains(d.device_id))
            EXPECT_EQ(*d.error, "Ignoré : ce n’est pas un fichier ordinaire");
        else if (d.device_id == "junk")
            EXPECT_EQ(*d.error, "Illisible : fichier trop grand");
        else
            EXPECT_EQ(*d.error, "Illisible : contenu décompressé trop grand");
    }

    // Later pulls list the same rows without reading any entry again.
    const auto read = a.sync->files_read();
    EXPECT_EQ(read - read_before, 8u); // the seven and the new copy of b
    // A second pull reads no file and lists the same rows.
    ASSERT_TRUE(ends_within([&] { a.sync->pull(); }, std::chrono::seconds(10)));
    EXPECT_EQ(a.sync->files_read(), read);
    EXPECT_EQ(a.sync->status_snapshot().devices, s.devices);
    // Until an entry changes: only that one is read again.
    const DevicePayload payload{"bomb", "", "", 1, util::base64_encode(b.doc->encode_state()), {}};
    // Rewriting bomb.qvk as a good copy changes it, so only it is read again (read + 1), leaving
    // six rows in error.
    const Bytes copy = seal(key, gzip_bytes(as_bytes(device_payload_text(payload))));
    put(devices / "bomb.qvk", std::string(copy.begin(), copy.end()));
    a.sync->pull();
    EXPECT_EQ(a.sync->files_read(), read + 1);
    std::size_t errors = 0;
    for (auto& d : a.sync->status_snapshot().devices)
        errors += d.error.has_value();
    EXPECT_EQ(errors, 6u);
    ::close(sock);
}

TEST_F(SyncServiceTest, AFailedPushStaysShownAndIsRetriedUntilTheFolderTakesIt) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    // Without a private mount namespace the tmpfs cannot be mounted, so the test is skipped.
    if (!private_mounts())
        GTEST_SKIP() << "no mount namespace here";
    const fs::path devices = space() / "devices";
    const std::string other = slurp(devices / "bbbbbbbbbbbb.qvk");
    // The tmpfs hides the folder's files, so b's copy is put back on it before the remount makes
    // it read-only.
    Tmpfs tmpfs(devices, "size=8m");
    ASSERT_TRUE(tmpfs.mounted);
    put(devices / "bbbbbbbbbbbb.qvk", other);
    ASSERT_EQ(::mount(nullptr, devices.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=8m"), 0);

    add_person(a, "p1", "Anne");
    auto s = refused_push(a);
    ASSERT_TRUE(s.error);
    // The pull still ran after the refused push, so last_pull is set.
    EXPECT_TRUE(s.last_pull);
    // Pulls that run to the end keep it; pulls after folder changes retry
    // only after a pause.
    const auto now = std::chrono::steady_clock::now();
    // Neither a plain pull nor a scheduled pull at the same moment retries the push: the error
    // stays and no copy is written.
    a.sync->pull();
    a.sync->scheduled_pull(false, now);
    EXPECT_EQ(a.sync->status_snapshot().error, s.error);
    EXPECT_FALSE(fs::exists(devices / "aaaaaaaaaaaa.qvk"));

    // Writable again, with no new edit: the next scheduled pull pushes.
    ASSERT_EQ(::mount(nullptr, devices.c_str(), nullptr, MS_REMOUNT, "size=8m"), 0);
    // Once push_retry_interval has passed since `now`, the scheduled pull pushes again with no new
    // edit. The error is cleared, nothing is pending, and b can read p1.
    a.sync->scheduled_pull(false, now + SyncService::push_retry_interval);
    s = a.sync->status_snapshot();
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_FALSE(s.pending);
    ASSERT_TRUE(fs::exists(devices / "aaaaaaaaaaaa.qvk"));
    b.sync->pull();
    EXPECT_EQ(people(b), (std::set<std::string>{"p1"}));
    // Nothing pending: a scheduled pull only pulls.
    const auto pushed = s.last_push;
    // With nothing pending, a scheduled pull, even with its flag true, leaves last_push unchanged.
    a.sync->scheduled_pull(true, now + 2 * SyncService::push_retry_interval);
    EXPECT_EQ(a.sync->status_snapshot().last_push, pushed);
}

TEST_F(SyncServiceTest, AFullDiskKeepsNoTemporaryFile) {
    Member a = member("a", "aaaaaaaaaaaa");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    if (!private_mounts())
        GTEST_SKIP() << "no mount namespace here";
    const fs::path devices = space() / "devices";
    // The devices folder gets only 64 KiB of room.
    Tmpfs tmpfs(devices, "size=64k");
    ASSERT_TRUE(tmpfs.mounted);
    // Text that does not compress, well past the 64 KiB.
    std::string noise;
    unsigned seed = 7;
    // 400,000 characters, drawn from 90 printable ones by a pseudo-random recurrence, stay far
    // above 64 KiB after gzip.
    for (int i = 0; i < 400000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(' ' + (seed >> 16) % 90);
    }
    add_person(a, "p1", noise);
    refused_push(a);
    // Any entry left in the devices folder, temporary or not, fails the test.
    for (auto& e : fs::directory_iterator(devices))
        ADD_FAILURE() << "left behind: " << e.path().filename();
}

TEST_F(SyncServiceTest, ChangesSavedAfterTheLastPushArePendingAtStart) {
    Member a = member("a", "aaaaaaaaaaaa");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    const fs::path saved = a.data / "congregation.ydoc";
    ASSERT_TRUE(a.doc->save());
    // The copy is written after the save, so a fresh start finds no unpushed save.
    a.sync->full_sync();
    // Saved before the copy was written: nothing waits.
    auto fresh = member("a", "aaaaaaaaaaaa");
    fresh.sync->note_unpushed(saved);
    EXPECT_FALSE(fresh.sync->status_snapshot().pending);
    // An edit saved at exit whose push never came.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The 20 ms wait puts this save clearly after the copy, so the reopened member counts it as
    // unpushed and its first scheduled pull pushes it.
    add_person(a, "p1", "Anne");
    ASSERT_TRUE(a.doc->save());
    auto next = member("a", "aaaaaaaaaaaa");
    next.sync->note_unpushed(saved);
    EXPECT_TRUE(next.sync->status_snapshot().pending);
    next.sync->scheduled_pull();
    EXPECT_FALSE(next.sync->status_snapshot().pending);
    Member b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    EXPECT_EQ(people(b), (std::set<std::string>{"p1"}));
}

namespace {

// The device entries of a status by deviceId.
std::map<std::string, DeviceEntry> by_id(const SyncStatus& s) {
    // A row with an id already seen overwrites the earlier one.
    std::map<std::string, DeviceEntry> out;
    for (auto& d : s.devices)
        out[d.device_id] = d;
    return out;
}

// Whether the folder's listing gives `first` before `second`.
bool listed_before(const fs::path& folder, const std::string& first, const std::string& second) {
    // Returns as soon as one of the two names turns up; it also returns false when neither is
    // listed.
    for (auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename() == first)
            return true;
        if (e.path().filename() == second)
            return false;
    }
    return false;
}

} // namespace

TEST_F(SyncServiceTest, ACopyThatFailsStopsNoOtherCopy) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    add_person(b, "p1", "Berthe");
    ASSERT_TRUE(b.sync->push());
    const fs::path devices = space() / "devices";
    // Sealed with the space key, its update refused by the document, and
    // listed before the good copy.
    std::string bad;
    // Directory order depends on the file system, so names "0<i>.qvk" are tried, at most 500 of
    // them, until one is listed before b's copy.
    for (int i = 0; bad.empty(); ++i) {
        ASSERT_LT(i, 500);
        const std::string name = "0" + std::to_string(i) + ".qvk";
        put(devices / name, sealed_json(space_key(), R"({"deviceId":"z","update":"AQID"})"));
        if (listed_before(devices, name, "bbbbbbbbbbbb.qvk"))
            bad = name;
        else
            fs::remove(devices / name);
    }
    // The refused copy is met first, yet b's copy is still merged and no error is set for the
    // whole status.
    a.sync->pull();
    auto s = a.sync->status_snapshot();
    EXPECT_TRUE(people(a).contains("p1"));
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(s.last_pull);
    auto rows = by_id(s);
    ASSERT_TRUE(rows.contains("bbbbbbbbbbbb")) << to_json(s).dump();
    EXPECT_EQ(rows["bbbbbbbbbbbb"].error, std::nullopt);
    // The row id is the file name without its four-character ".qvk".
    const std::string bad_id = bad.substr(0, bad.size() - 4);
    ASSERT_TRUE(rows.contains(bad_id)) << to_json(s).dump();
    EXPECT_EQ(rows[bad_id].error, "Illisible : mise à jour illisible");
    // Not read again while it stays as it is.
    const auto read = a.sync->files_read();
    // While the refused copy stays unchanged it is not read again, and its row is kept as it was.
    a.sync->pull();
    EXPECT_EQ(a.sync->files_read(), read);
    EXPECT_EQ(a.sync->status_snapshot().devices, s.devices);
    EXPECT_EQ(a.sync->status_snapshot().error, std::nullopt);
}

TEST_F(SyncServiceTest, EachFailingCopyIsListedWithItsOwnError) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    add_person(b, "p1", "Berthe");
    ASSERT_TRUE(b.sync->push());
    const fs::path devices = space() / "devices";
    const SpaceKey key = space_key();
    SpaceKey other;
    // A second key, built here and not taken from the keyring, seals a copy that the space key
    // cannot open.
    other.bytes()[0] = 1;
    const std::string passphrase_text = "Illisible (autre phrase de passe ?)";
    const std::string special_text = "Ignoré : ce n’est pas un fichier ordinaire";
    const std::string not_gzip = sealed_text(key, as_bytes("pas du gzip"));
    const std::string not_json = "{\"deviceId\":\"x\",";
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string error;
    };
    // Each case makes one entry under its own name and gives the error its row must show. The
    // texts for bad gzip and bad base64 are built from those helpers' own messages, so the test
    // follows them.
    const std::vector<Case> cases = {
        {"autrecle",
         [&](const fs::path& p) { put(p, sealed_json(other, R"({"deviceId":"x","update":""})")); },
         passphrase_text},
        {"abime", [&](const fs::path& p) { put(p, "QVK1 rien de scellé ici, rien du tout"); },
         passphrase_text},
        // No passphrase is involved in what has no sealed header at all.
        {"vide", [&](const fs::path& p) { put(p, ""); }, "Illisible : fichier vide"},
        {"court", [&](const fs::path& p) { put(p, "QVK1 court"); },
         "Illisible : fichier trop court pour une copie chiffrée"},
        {"etranger",
         [&](const fs::path& p) { put(p, "PK\x03\x04 une archive, pas une copie de TVL"); },
         "Illisible : ce n’est pas une copie chiffrée de TVL"},
        {"texte", [&](const fs::path& p) { put(p, std::string(64, 'x')); },
         "Illisible : ce n’est pas une copie chiffrée de TVL"},
        {"grand",
         [&](const fs::path& p) {
             put(p, "");
             fs::resize_file(p, max_copy_size + 1);
         },
         "Illisible : fichier trop grand"},
        {"bombe",
         [&](const fs::path& p) { put(p, sealed_text(key, gzip_of_zeros(max_gunzip_size + 1))); },
         "Illisible : contenu décompressé trop grand"},
        {"pasgzip", [&](const fs::path& p) { put(p, not_gzip); },
         "Illisible : " + gunzip_bytes(as_bytes("pas du gzip")).error().message},
        {"pasjson", [&](const fs::path& p) { put(p, sealed_json(key, not_json)); },
         "Illisible : contenu JSON invalide"},
        {"sansupdate", [&](const fs::path& p) { put(p, sealed_json(key, R"({"deviceId":"x"})")); },
         "Illisible : champ « update » manquant"},
        {"double",
         [&](const fs::path& p) {
             put(p, sealed_json(key, R"({"deviceId":"x","deviceId":"y","update":""})"));
         },
         "Illisible : champ « deviceId » en double"},
        {"type",
         [&](const fs::path& p) { put(p, sealed_json(key, R"({"deviceId":1,"update":""})")); },
         "Illisible : valeur de type inattendu"},
        {"liste", [&](const fs::path& p) { put(p, sealed_json(key, R"([1,2])")); },
         "Illisible : valeur de type inattendu"},
        {"profond",
         [&](const fs::path& p) {
             put(p, sealed_json(key, R"({"deviceId":"x","update":"","n":)" + std::string(600, '[') +
                                         std::string(600, ']') + "}"));
         },
         "Illisible : contenu trop imbriqué"},
        {"pasbase64",
         [&](const fs::path& p) { put(p, sealed_json(key, R"({"deviceId":"x","update":"A"})")); },
         "Illisible : " + util::base64_decode("A").error().message},
        {"refusee",
         [&](const fs::path& p) {
             put(p, sealed_json(key, R"({"deviceId":"x","update":"AQID"})"));
         },
         "Illisible : mise à jour illisible"},
        {"dossier", [&](const fs::path& p) { fs::create_directory(p); }, special_text},
        {"tube", [&](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, special_text},
        {"zero", [&](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, special_text},
    };
    for (auto& c : cases)
        c.make(devices / (c.name + ".qvk"));
    const auto read_before = a.sync->files_read();
    ASSERT_TRUE(ends_within([&] { a.sync->pull(); }, std::chrono::seconds(60)));
    auto s = a.sync->status_snapshot();
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(s.last_pull);
    EXPECT_TRUE(people(a).contains("p1"));
    auto rows = by_id(s);
    // Every case is listed, plus a and b, both without error.
    EXPECT_EQ(rows.size(), cases.size() + 2) << to_json(s).dump();
    EXPECT_EQ(rows["bbbbbbbbbbbb"].error, std::nullopt);
    EXPECT_EQ(rows["aaaaaaaaaaaa"].error, std::nullopt);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rows.contains(c.name));
        EXPECT_EQ(rows[c.name].error, c.error);
        EXPECT_EQ(rows[c.name].device_name, "?");
    }
    const auto read = a.sync->files_read();
    // Each case file is read once, plus one more file.
    EXPECT_EQ(read - read_before, cases.size() + 1);
    // Read again only once changed: the refused copy becomes a good one.
    a.sync->pull();
    EXPECT_EQ(a.sync->files_read(), read);
    add_person(b, "p2", "Bruno");
    // Rewriting the refused copy as a good one makes it read once more: p2 merges and its row
    // clears.
    const DevicePayload fixed{
        "refusee", "Poste r", "", 1, util::base64_encode(b.doc->encode_state()), {}};
    put(devices / "refusee.qvk", sealed_json(key, device_payload_text(fixed)));
    a.sync->pull();
    EXPECT_EQ(a.sync->files_read(), read + 1);
    EXPECT_TRUE(people(a).contains("p2"));
    EXPECT_EQ(by_id(a.sync->status_snapshot())["refusee"].error, std::nullopt);
}

TEST_F(SyncServiceTest, AHugeCopyCostsLittleMemoryAndIsReadOnce) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    add_person(b, "p1", "Berthe");
    const fs::path devices = space() / "devices";
    const SpaceKey key = space_key();
    // 248 MB of valid JSON, sealed small: an update text of that length.
    put(devices / "enorme.qvk",
        sealed_text(key, gzip_of_repeats(R"({"deviceId":"enorme","update":")", "AAAA", 62'000'000,
                                         R"("})")));
    // Just under the bound: a good copy carrying 63 MB of empty arrays under
    // a key nobody reads.
    const std::string head = R"({"deviceId":"arbre","update":")" +
                             util::base64_encode(b.doc->encode_state()) + R"(","x":[)";
    // 62,000,000 × "AAAA" gives 248,000,000 characters of update, past the decompression bound.
    // The arbre copy repeats "[]," 21,000,000 times, 63,000,000 bytes, which stays under the
    // bound.
    put(devices / "arbre.qvk", sealed_text(key, gzip_of_repeats(head, "[],", 21'000'000, "[]]}")));
    // Just under the bound too: one text of 63 MB where the update goes.
    put(devices / "texte.qvk", sealed_text(key, gzip_of_repeats(R"({"deviceId":"texte","update":")",
                                                                "A", 63'000'001, R"("})")));
    // 63,000,001 "A"s leave one character over a multiple of 4, which no base64 text can have. All
    // three sealed files together stay under 2 MB.
    ASSERT_LT(fs::file_size(devices / "enorme.qvk") + fs::file_size(devices / "arbre.qvk") +
                  fs::file_size(devices / "texte.qvk"),
              2'000'000u);

    const long before = peak_resident_kib();
    ASSERT_TRUE(ends_within([&] { a.sync->pull(); }, std::chrono::seconds(120)));
    // The pull may add less than 300 MiB to peak memory, and it must end within 120 s.
    EXPECT_LT(peak_resident_kib() - before, 300 * 1024) << "KiB more at the peak";
    auto s = a.sync->status_snapshot();
    auto rows = by_id(s);
    EXPECT_EQ(rows["enorme"].error, "Illisible : contenu décompressé trop grand");
    ASSERT_TRUE(rows.contains("arbre")) << to_json(s).dump();
    EXPECT_EQ(rows["arbre"].error, std::nullopt);
    EXPECT_TRUE(rows["texte"].error && rows["texte"].error->starts_with("Illisible : base64"))
        << to_json(s).dump();
    EXPECT_TRUE(people(a).contains("p1"));
    // Even the good 63 MB copy is not read again on the next pull.
    const auto read = a.sync->files_read();
    a.sync->pull();
    EXPECT_EQ(a.sync->files_read(), read);
}

TEST_F(SyncServiceTest, APackageIsReadAsACopyIs) {
    Member a = member("a", "aaaaaaaaaaaa");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    const fs::path fifo = dir / "tube.qvk", zero = dir / "zero.qvk", big = dir / "gros.qvk",
                   bomb = dir / "bombe.qvk";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", zero);
    put(big, "");
    fs::resize_file(big, 600'000'000);
    // Like copies, a package is refused when it is not a regular file, when it is above a size
    // bound, or when it inflates past max_gunzip_size. The 600,000,000-byte file is sparse.
    put(bomb, sealed_text(space_key(), gzip_of_zeros(max_gunzip_size + 1)));
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {fifo, "Paquet refusé : ce n’est pas un fichier ordinaire"},
        {zero, "Paquet refusé : ce n’est pas un fichier ordinaire"},
        {big, "Paquet refusé : fichier trop grand"},
        {bomb, "contenu décompressé trop grand"},
    };
    for (auto& [path, text] : cases) {
        SCOPED_TRACE(path.filename().string());
        const long before = peak_resident_kib();
        // The answer and the service are held by shared pointers, so a thread left blocked keeps
        // alive what it writes to.
        auto answer = std::make_shared<std::expected<void, util::Error>>();
        auto sync = a.sync;
        // A read without end never answers; a loaded machine may take seconds
        // to inflate the bomb up to its bound.
        if (!ends_within([answer, sync, p = path] { *answer = sync->import_package(p); },
                         std::chrono::seconds(10))) {
            ADD_FAILURE() << "no answer within 10 s";
            continue;
        }
        // Each refusal may raise peak memory by less than 16 MiB.
        EXPECT_LT(peak_resident_kib() - before, 16 * 1024) << "KiB more at the peak";
        ASSERT_FALSE(*answer);
        EXPECT_EQ(answer->error().message, text);
    }
}

TEST_F(SyncServiceTest, APackageIsWrittenOnlyIntoARegularFile) {
    Member a = member("a", "aaaaaaaaaaaa");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    const fs::path fifo = dir / "tube.qvk", null = dir / "nul.qvk";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/null", null);
    for (const fs::path& path : {fifo, null}) {
        SCOPED_TRACE(path.filename().string());
        auto answer = std::make_shared<std::expected<void, util::Error>>();
        auto sync = a.sync;
        // An open for writing of a FIFO waits for a reader that never comes.
        if (!ends_within([answer, sync, p = path] { *answer = sync->export_package(p); },
                         std::chrono::seconds(20))) {
            ADD_FAILURE() << "no answer within 20 s";
            continue;
        }
        // The message names the file and its folder, and the FIFO and the symlink are left as they
        // were.
        ASSERT_FALSE(*answer);
        EXPECT_EQ(answer->error().message,
                  "Impossible d’enregistrer « " + path.filename().string() + " » dans le dossier " +
                      dir.string() +
                      " : ce n’est pas un fichier ordinaire. Choisissez un autre nom ou un autre "
                      "dossier");
    }
    EXPECT_TRUE(fs::is_symlink(null));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(SyncServiceTest, NothingAtATemporaryNameBlocksAPush) {
    Member a = member("a", "aaaaaaaaaaaa");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    const fs::path devices = space() / "devices";
    // A directory at the plain temporary name does not stop the push: there is no error, nothing
    // is pending, and b reads p1.
    fs::create_directory(devices / "aaaaaaaaaaaa.qvk.tmp");
    add_person(a, "p1", "Anne");
    a.sync->mark_pending();
    a.sync->full_sync();
    auto s = a.sync->status_snapshot();
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_FALSE(s.pending);
    Member b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    EXPECT_TRUE(people(b).contains("p1"));

    // What a write killed half-way left: this computer's own is removed at
    // its next push, another computer's stays.
    put(devices / "aaaaaaaaaaaa.qvk.0123456789abcdef.tmp", "moitié");
    // Leftovers under the copy name plus 16 hex digits: a's own is removed at its next push, b's
    // stays, and the directory at the plain name is untouched.
    put(devices / "bbbbbbbbbbbb.qvk.0123456789abcdef.tmp", "moitié");
    ASSERT_TRUE(a.sync->push());
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(devices))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"aaaaaaaaaaaa.qvk", "aaaaaaaaaaaa.qvk.tmp", "bbbbbbbbbbbb.qvk",
                                     "bbbbbbbbbbbb.qvk.0123456789abcdef.tmp"}));
}

namespace {

// The update that deletes `id` from the people of `m`'s document.
std::vector<std::uint8_t> deletion_of(Member& m, const std::string& id) {
    // The scratch document takes m's full state before the observer is set, so the only update
    // captured is the removal's. The observer keeps the last update it sees.
    ydoc::Doc scratch;
    EXPECT_TRUE(scratch.apply_update(m.doc->encode_state(), ""));
    std::vector<std::uint8_t> update;
    scratch.set_observer([&update](std::span<const std::uint8_t> u, std::string_view) {
        update.assign(u.begin(), u.end());
    });
    scratch.write("", [&](ydoc::WriteTxn& t) { t.remove("people", id); });
    return update;
}

} // namespace

TEST_F(SyncServiceTest, ACopiedDataFolderExchangesEditsWithItsOriginal) {
    Member a = member("a", "aaaaaaaaaaaa");
    add_person(a, "p1", "Anne");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(a.doc->save());
    // The whole data folder copied to a second computer, as it is.
    fs::copy(a.data, dir / "b", fs::copy_options::recursive);
    // b's data folder is a copy of a's, so member() loads a's device.json and b carries a's id.
    Member b = member("b", "bbbbbbbbbbbb");
    ASSERT_EQ(b.config->get().device_id, "aaaaaaaaaaaa");
    // The first scheduled pull finds only the copy both share, so there is nothing to tell.
    b.sync->scheduled_pull();
    EXPECT_FALSE(b.sync->status_snapshot().shared_identity);

    // Each edits; each run merges the other's edits, through the one file
    // that both write.
    add_person(a, "p2", "Alice");
    // a and b write the same file, aaaaaaaaaaaa.qvk, in turn, and each full_sync merges what the
    // other last wrote there.
    a.sync->full_sync();
    add_person(b, "p3", "Bruno");
    b.sync->full_sync();
    EXPECT_EQ(people(b), (std::set<std::string>{"p1", "p2", "p3"}));
    a.sync->scheduled_pull();
    EXPECT_EQ(people(a), (std::set<std::string>{"p1", "p2", "p3"}));
    // A deletion alone travels too.
    ASSERT_TRUE(b.doc->apply_update(deletion_of(b, "p1"), "main"));
    // The update holds only the removal: it reaches a, and b keeps it after pulling.
    b.sync->full_sync();
    a.sync->scheduled_pull();
    EXPECT_EQ(people(a), (std::set<std::string>{"p2", "p3"}));
    b.sync->scheduled_pull();
    EXPECT_EQ(people(b), (std::set<std::string>{"p2", "p3"}));

    // Both are told, and the status carries it.
    for (Member* m : {&a, &b}) {
        auto s = m->sync->status_snapshot();
        EXPECT_TRUE(s.shared_identity);
        EXPECT_EQ(to_json(s)["sharedIdentity"], true);
        EXPECT_EQ(s.error, std::nullopt);
    }
    // Leaving gives a new id: joining again parts the two for good.
    ASSERT_TRUE(b.sync->leave_space());
    // Leaving gives b a new id that passes is_safe_device_id, and joining writes a copy under that
    // id.
    EXPECT_FALSE(b.sync->status_snapshot().shared_identity);
    const std::string renewed = b.config->get().device_id;
    EXPECT_NE(renewed, "aaaaaaaaaaaa");
    EXPECT_TRUE(is_safe_device_id(renewed)) << renewed;
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    EXPECT_TRUE(fs::exists(space() / "devices" / (renewed + ".qvk")));
    add_person(b, "p4", "Berthe");
    b.sync->full_sync();
    a.sync->scheduled_pull();
    EXPECT_TRUE(people(a).contains("p4"));
}

TEST_F(SyncServiceTest, AnOwnCopyReplacedBeforeItWasMergedIsWrittenAgain) {
    Member a = member("a", "aaaaaaaaaaaa");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(a.doc->save());
    fs::copy(a.data, dir / "b", fs::copy_options::recursive);
    Member b = member("b", "bbbbbbbbbbbb");
    const fs::path own = space() / "devices" / "aaaaaaaaaaaa.qvk";
    // b starts from the same state as a, so this pull finds nothing new.
    b.sync->scheduled_pull();
    add_person(a, "p1", "Anne");
    a.sync->full_sync();
    const std::string a_copy = slurp(own);
    // The other computer's write lands between b's merge and b's write,
    // so that b's copy, with p2, is replaced by one without it.
    add_person(b, "p2", "Bruno");
    // b merges a's p1 and writes its own copy with p1 and p2. The file is then overwritten with
    // a's copy, which lacks p2.
    b.sync->full_sync();
    EXPECT_TRUE(people(b).contains("p1"));
    put(own, a_copy);
    // b sees a copy under its name that lacks its state and writes again.
    b.sync->scheduled_pull();
    // b finds its name holding a state without its own, writes again and is told; a then pulls p2
    // from that copy.
    a.sync->scheduled_pull();
    EXPECT_EQ(people(a), (std::set<std::string>{"p1", "p2"}));
    EXPECT_TRUE(b.sync->status_snapshot().shared_identity);
}

TEST_F(SyncServiceTest, AnOwnCopyThatIsOnlyThisComputersStateChangesNothing) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    add_person(a, "p1", "Anne");
    a.sync->full_sync();
    ASSERT_TRUE(a.doc->save());
    EXPECT_FALSE(a.doc->unsaved());
    // Repeated runs see only a's own copy: no update is applied, nothing becomes unsaved, and
    // neither member is told.
    for (int i = 0; i < 3; ++i) {
        a.sync->full_sync();
        a.sync->scheduled_pull();
    }
    // No update came from the shared folder, no second write was needed.
    EXPECT_FALSE(a.doc->unsaved());
    EXPECT_FALSE(a.sync->status_snapshot().shared_identity);
    EXPECT_FALSE(b.sync->status_snapshot().shared_identity);
    // A restart finds the copy of its last run: merged, nothing told.
    Member again = member("a", "aaaaaaaaaaaa");
    // A reopened a finds the copy from its previous run and merges it without marking the document
    // unsaved or telling anything.
    again.sync->scheduled_pull();
    EXPECT_TRUE(people(again).contains("p1"));
    EXPECT_FALSE(again.sync->status_snapshot().shared_identity);
    EXPECT_FALSE(again.doc->unsaved());
}

namespace {

// Two computers on one space under one device id: `a` makes the space under
// shared/<tag>, and its whole data folder is copied to `b` as it is.
class SharedIdentityTest : public SyncServiceTest {
  protected:
    // The one id that both computers of a pair carry.
    static constexpr std::string_view shared_id = "aaaaaaaaaaaa";

    fs::path space_of(const std::string& tag) const { return shared / tag / "TVL – Les Prés"; }

    // a saves p1 and creates the space under shared/<tag>. Its whole data folder is then copied
    // for b, and b makes one scheduled pull before any edit.
    std::pair<Member, Member> copied_pair(const std::string& tag) {
        fs::create_directories(shared / tag);
        Member a = member(tag + "-a", std::string(shared_id));
        add_person(a, "p1", "Anne");
        EXPECT_TRUE(a.sync->create_space(shared / tag, "Les Prés", good_pass));
        EXPECT_TRUE(a.doc->save());
        fs::copy(a.data, dir / (tag + "-b"), fs::copy_options::recursive);
        Member b = member(tag + "-b", "bbbbbbbbbbbb");
        EXPECT_EQ(b.config->get().device_id, shared_id);
        b.sync->scheduled_pull();
        return {std::move(a), std::move(b)};
    }

    // Only `a` edits: `b` finds a version of its copy that it did not write,
    // and `a` one that `b` wrote in return.
    static void one_sided_edit(Member& a, Member& b) {
        // Only a edits. b's scheduled pull finds a copy under its id that it did not write, and
        // a's pull finds b's reply.
        add_person(a, "p2", "Alice");
        a.sync->full_sync();
        // Two versions of one state written within one millisecond cannot
        // be told apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        b.sync->scheduled_pull();
        a.sync->scheduled_pull();
    }

    // The computer `m` as it is after a restart of the program.
    Member restarted(const Member& m) { return member(m.data.filename().string(), "ffffffffffff"); }

    // Checks that the JSON field agrees with the struct before returning whether this member is
    // told.
    static bool told(const Member& m) {
        const SyncStatus s = m.sync->status_snapshot();
        EXPECT_EQ(to_json(s)["sharedIdentity"], s.shared_identity);
        return s.shared_identity;
    }
};

} // namespace

TEST_F(SharedIdentityTest, BothAreToldEvenWhenOnlyOneEditsAndARestartKeepsIt) {
    auto [a, b] = copied_pair("told");
    EXPECT_FALSE(told(a));
    EXPECT_FALSE(told(b));
    one_sided_edit(a, b);
    EXPECT_TRUE(told(b));
    EXPECT_TRUE(told(a));
    EXPECT_EQ(people(b), (std::set<std::string>{"p1", "p2"}));
    EXPECT_EQ(a.sync->status_snapshot().error, std::nullopt);
    // Told at once after a restart, before any run against the folder.
    for (Member* m : {&a, &b}) {
        // restarted passes another id, but device.json exists, so the reopened member keeps
        // shared_id and is told from the start.
        Member again = restarted(*m);
        EXPECT_EQ(again.config->get().device_id, shared_id);
        EXPECT_TRUE(told(again)) << m->data;
        again.sync->scheduled_pull();
        EXPECT_TRUE(told(again)) << m->data;
    }
}

TEST_F(SharedIdentityTest, LeavingAndJoiningOnEitherPartsTheTwo) {
    struct Case {
        std::string tag;
        bool copy_leaves; // otherwise the original leaves
        bool restart;     // the program of the one who leaves was restarted
    };
    // In each case either the original or the copy leaves, with or without a restart first.
    for (const Case& c : {Case{"orig", false, false}, Case{"copy", true, false},
                          Case{"orig-restart", false, true}, Case{"copy-restart", true, true}}) {
        SCOPED_TRACE(c.tag);
        auto [a, b] = copied_pair(c.tag);
        one_sided_edit(a, b);
        ASSERT_TRUE(told(a));
        ASSERT_TRUE(told(b));
        Member& stays = c.copy_leaves ? a : b;
        // leaves is a new Member, either a copy of the pointers or a reopened one; stays refers to
        // the other computer.
        Member leaves = c.restart ? restarted(c.copy_leaves ? b : a) : (c.copy_leaves ? b : a);

        // Leaving renews the shared id, and joining keeps the renewed id and writes a copy under
        // it. The one who leaves is no longer told, even after a restart.
        ASSERT_TRUE(leaves.sync->leave_space());
        const std::string renewed = leaves.config->get().device_id;
        EXPECT_NE(renewed, shared_id);
        EXPECT_TRUE(is_safe_device_id(renewed)) << renewed;
        EXPECT_FALSE(told(leaves));
        ASSERT_TRUE(leaves.sync->join_space(space_of(c.tag), good_pass));
        EXPECT_EQ(leaves.config->get().device_id, renewed);
        EXPECT_TRUE(fs::exists(space_of(c.tag) / "devices" / (renewed + ".qvk")));
        EXPECT_FALSE(told(leaves));
        EXPECT_FALSE(told(restarted(leaves)));

        // The one who stays is told until its next pull finds the other's
        // copy under its new id; then no more, restart or not.
        EXPECT_TRUE(told(stays));
        // stays is told until its pull sees the leaver's copy under the new id, and it keeps
        // shared_id.
        stays.sync->scheduled_pull();
        EXPECT_FALSE(told(stays));
        EXPECT_EQ(stays.config->get().device_id, shared_id);
        EXPECT_FALSE(told(restarted(stays)));

        // Both are listed, and edits travel between the two ids.
        add_person(leaves, "p3", "Bruno");
        leaves.sync->full_sync();
        stays.sync->scheduled_pull();
        EXPECT_TRUE(people(stays).contains("p3"));
        std::set<std::string> ids;
        for (const DeviceEntry& e : stays.sync->status_snapshot().devices)
            ids.insert(e.device_id);
        EXPECT_EQ(ids, (std::set<std::string>{std::string(shared_id), renewed}));
        // Leaving again, no longer shared, keeps the id.
        ASSERT_TRUE(stays.sync->leave_space());
        // No longer shared, leaving keeps the id.
        EXPECT_EQ(stays.config->get().device_id, shared_id);
    }
}

TEST_F(SharedIdentityTest, TheRememberedNoticeCountsOnlyForItsOwnId) {
    struct Case {
        std::string note;
        bool told;
    };
    Member a = member("a", std::string(shared_id));
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    const fs::path note = a.data / "shared-identity.json";
    // The notice in shared-identity.json tells only when sharedDeviceId is a string equal to this
    // device's id. Another id, another key, a number, unreadable bytes or an empty file tell
    // nothing.
    for (const Case& c :
         {Case{R"({"sharedDeviceId": "aaaaaaaaaaaa"})", true},
          Case{R"({"sharedDeviceId": "bbbbbbbbbbbb"})", false},
          Case{R"({"formerDeviceId": "aaaaaaaaaaaa"})", false},
          Case{R"({"sharedDeviceId": 12})", false}, Case{"\x01garbage", false}, Case{"", false}}) {
        SCOPED_TRACE(c.note);
        put(note, c.note);
        EXPECT_EQ(told(restarted(a)), c.told);
    }
    // Without a space there is nothing to tell.
    put(note, R"({"sharedDeviceId": "aaaaaaaaaaaa"})");
    Member again = restarted(a);
    // With the sync section removed there is no space, so even a matching notice tells nothing.
    again.config->update([](config::DeviceConfig& cfg) { cfg.sync.reset(); });
    EXPECT_FALSE(told(again));
}

TEST_F(SyncServiceTest, WhateverHoldsTheReadmeNameIsReplacedNeverOpened) {
    int n = 0;
    // Each kind of holder takes the readme name in a fresh space folder, and elsewhere.txt is
    // given as a path outside the space.
    for (const NameHolder& k : replaced_holders(dir / "elsewhere.txt")) {
        SCOPED_TRACE(k.kind);
        fs::remove_all(space());
        fs::create_directories(space());
        ASSERT_NO_FATAL_FAILURE(k.make(space() / "LISEZ-MOI.txt"));
        ++n;
        // Each round uses a new data folder and a device id of 12 copies of one letter.
        Member m = member("m" + std::to_string(n), std::string(12, static_cast<char>('a' + n)));
        // The answer within 20 s: a hang bound, so that a name that blocks
        // the open fails the test instead of holding it.
        auto answer = std::make_shared<std::promise<bool>>();
        auto answered = answer->get_future();
        // This runs on a detached thread with a promise, so an open that blocks fails the test
        // after 20 s.
        std::thread([sync = m.sync, parent = shared, answer] {
            answer->set_value(bool(sync->create_space(parent, "Les Prés", good_pass)));
        }).detach();
        if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            FAIL() << "no answer within 20 s";
        EXPECT_TRUE(answered.get());
        // symlink_status looks at the name itself, so a symlink left there fails the test; the
        // name must now hold a regular file with the readme text.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(space() / "LISEZ-MOI.txt")));
        EXPECT_EQ(slurp(space() / "LISEZ-MOI.txt"), std::string(readme_text));
        EXPECT_TRUE(read_space_file(space()));
        // elsewhere.txt, when a holder made it, keeps its own text.
        if (fs::exists(dir / "elsewhere.txt")) {
            EXPECT_EQ(slurp(dir / "elsewhere.txt"), elsewhere_text);
        }
    }
}

TEST_F(SyncServiceTest, JoiningOrLeavingThatDeviceJsonCannotRecordFailsAndChangesNothing) {
    Member a = member("a", "dev-a");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    Member b = member("b", "dev-b");
    // A computer of its own, with its own keyring.
    auto b_keyring = std::make_shared<MemoryKeyring>();
    // b gets its own keyring, so a's key in the shared keyring cannot count for b.
    b.sync = std::make_shared<SyncService>(b.config, b.doc, b_keyring);
    const fs::path file = b.data / "device.json";
    const std::string written = slurp(file);
    // A folder in device.json's place: no write can replace it, even as root.
    const auto block = [&] {
        fs::remove(file);
        fs::create_directory(file);
    };
    const auto unblock = [&] {
        fs::remove(file);
        std::ofstream(file) << written;
    };
    const std::string refused = "Enregistrement impossible : Un dossier se trouve à la place du "
                                "fichier (Est un dossier)";

    // With device.json blocked, the join fails with the store's message. It leaves no sync
    // section, no space folder and no key in b's keyring.
    block();
    auto joined = b.sync->join_space(space(), good_pass);
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().message, refused);
    EXPECT_FALSE(b.config->get().sync);
    EXPECT_FALSE(b.sync->space_folder());
    // No key left behind for a space this computer is not in.
    EXPECT_TRUE(b_keyring->secrets.empty());
    unblock();
    // With the file put back, a reopened b is still outside the space.
    EXPECT_FALSE(member("b", "dev-b").config->get().sync);

    Member c = member("c", "dev-c");
    ASSERT_TRUE(c.sync->join_space(space(), good_pass));
    const fs::path c_file = c.data / "device.json";
    const std::string c_written = slurp(c_file);
    // c's device.json is blocked after c has joined.
    fs::remove(c_file);
    fs::create_directory(c_file);
    auto left = c.sync->leave_space();
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().message, refused);
    ASSERT_TRUE(c.config->get().sync);
    EXPECT_EQ(c.config->get().sync->name, "Les Prés");
    // The failed leave keeps c in the space: its sync section remains, and so does the single
    // keyring entry that a and c share.
    EXPECT_EQ(keyring->secrets.size(), 1u);
    // The close writes what the page shows: still in the space.
    fs::remove(c_file);
    // With the folder gone, save_again writes the configuration held in memory, which matches the
    // file c had before.
    ASSERT_TRUE(c.config->save_again());
    ASSERT_TRUE(member("c", "dev-c").config->get().sync);
    EXPECT_EQ(slurp(c_file), c_written);
}

TEST_F(SyncServiceTest, AMemberWhoseCopyIsUnchangedForSixtyDaysHoldsNoEntriesUntilItComesBack) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb"),
           c = member("c", "cccccccccccc");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    ASSERT_TRUE(c.sync->join_space(space(), good_pass));
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    const SpaceKey key = space_key();
    const fs::path c_copy = space() / "devices" / "cccccccccccc.qvk";
    // A day is 86,400,000 ms.
    const double day_ms = 24.0 * 3600 * 1000;
    // c's copy as c wrote it `written_days` ago, its file last changed
    // `file_days` ago; c itself stays closed.
    auto age_c = [&](double written_days, double file_days) {
        // c's copy gets its own written_at `written_days` back, and its file times are set
        // `file_days` back in whole seconds.
        const double now = util::now_ms();
        const DevicePayload p{"cccccccccccc",
                              "Poste c",
                              "c",
                              now - written_days * day_ms,
                              util::base64_encode(c.doc->encode_state()),
                              {}};
        put(c_copy, sealed_json(key, device_payload_text(p)));
        const auto at = static_cast<time_t>((now - file_days * day_ms) / 1000);
        struct timespec times[2] = {{at, 0}, {at, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, c_copy.c_str(), times, 0), 0);
    };
    // a writes a record that b's copy then holds and c's does not.
    int written = 0;
    // a writes and pushes, b pulls and pushes a copy that holds the write, and a pulls to see b's
    // copy; c's copy never holds it. The pauses keep copies from tying on the millisecond.
    auto write_held_by_b = [&] {
        add_person(a, "q" + std::to_string(++written), "Quentin");
        pause();
        a.sync->full_sync();
        pause();
        b.sync->pull();
        pause();
        ASSERT_TRUE(b.sync->push());
        pause();
        a.sync->pull();
    };
    struct Case {
        const char* name;
        double written_days;
        double file_days;
        bool holds;
    };
    // c still counts when either its copy's written_at or its file time is within sixty days. When
    // both are older, it stops counting.
    const std::vector<Case> cases = {
        {"both within sixty days", 59, 59, true},
        {"the file older, the copy's own time recent", 1, 61, true},
        {"the copy's own time older, the file recent", 61, 1, true},
        {"both older than sixty days", 61, 61, false},
        {"a year old", 365, 365, false},
    };
    std::size_t held = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        age_c(k.written_days, k.file_days);
        write_held_by_b();
        // Entries b holds are kept only for a member that still counts.
        held = k.holds ? held + 1 : 0;
        // While c counts, each write stays journaled and the size grows 1, 2, 3. Once c stops
        // counting the journal empties, because b holds everything: 0, 0.
        EXPECT_EQ(a.doc->journal_size(), held);
    }
    // c comes back: its new copy lacks a's next write, which stays until it
    // holds it.
    pause();
    // c comes back with a copy written before a's next write, so that write stays journaled (1).
    c.sync->full_sync();
    write_held_by_b();
    EXPECT_EQ(a.doc->journal_size(), 1u);
    pause();
    // c's first run pulls a's write after pushing, and its second pushes a copy that holds it;
    // then a's pull empties the journal.
    c.sync->full_sync();
    pause();
    c.sync->full_sync();
    pause();
    a.sync->pull();
    EXPECT_EQ(a.doc->journal_size(), 0u);
}

TEST_F(SyncServiceTest, WritesStayJournaledUntilEveryMemberHoldsThemAndConcurrentEditsMerge) {
    Member a = member("a", "aaaaaaaaaaaa"), b = member("b", "bbbbbbbbbbbb"),
           c = member("c", "cccccccccccc");
    ASSERT_TRUE(a.sync->create_space(shared, "Les Prés", good_pass));
    ASSERT_TRUE(b.sync->join_space(space(), good_pass));
    ASSERT_TRUE(c.sync->join_space(space(), good_pass));
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };

    add_person(a, "p1", "Anne");
    EXPECT_EQ(a.doc->journal_size(), 1u);
    a.sync->full_sync();
    EXPECT_EQ(a.doc->journal_size(), 1u) << "no other copy holds it yet";
    // A run pushes before it pulls: the second run's copy holds a's write.
    pause();
    // b's first run pushes before it pulls a's write, so only its second copy holds the write,
    // while c's copy still lacks it.
    b.sync->full_sync();
    pause();
    b.sync->full_sync();
    pause();
    a.sync->pull();
    EXPECT_EQ(a.doc->journal_size(), 1u) << "c's copy lacks it";
    c.sync->full_sync();
    pause();
    c.sync->full_sync();
    pause();
    a.sync->pull();
    EXPECT_EQ(a.doc->journal_size(), 0u);

    // Copies unchanged since (taken from the memo) still count for what
    // they do not hold.
    add_person(a, "p2", "Paul");
    // a's pull reads nothing new, yet b's and c's remembered copies still count as lacking p2.
    a.sync->pull();
    EXPECT_EQ(a.doc->journal_size(), 1u);

    // Two members edit p1 without seeing each other: both changes stay.
    b.sync->pull();
    c.sync->pull();
    // a sets phone and b sets notes on p1, without seeing each other's change.
    json pa = a.doc->get("people", "p1").value();
    pa["phone"] = "0601";
    a.doc->write_entries("people", {{"p1", pa}}, "renderer");
    json pb = b.doc->get("people", "p1").value();
    pb["notes"] = "clé";
    b.doc->write_entries("people", {{"p1", pb}}, "renderer");
    pause();
    b.sync->full_sync();
    pause();
    a.sync->full_sync();
    pause();
    b.sync->full_sync();
    pause();
    c.sync->full_sync();
    pause();
    a.sync->full_sync();
    // Each member runs twice more so that every copy ends up holding both edits, after which a's
    // journal is empty.
    for (Member* m : {&b, &c}) {
        pause();
        m->sync->full_sync();
        pause();
        m->sync->full_sync();
    }
    a.sync->pull();
    for (Member* m : {&a, &b, &c}) {
        json p = m->doc->get("people", "p1").value();
        EXPECT_EQ(p["phone"], "0601");
        EXPECT_EQ(p["notes"], "clé");
    }
    EXPECT_EQ(a.doc->journal_size(), 0u);
}

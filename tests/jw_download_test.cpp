/*
 * Exercises download_file, which fetches a MediaFile through an HttpClient into a `.part` file
 * beside the target, checks the declared size and optional MD5, and only then renames the part
 * into place. The Download fixture serves a fixed payload at /file from a loopback server and aims
 * the target into a month folder of the temp dir. Tests add their own routes to that server before
 * calling download_file. Trickle adds a chunked route that drips bytes to reach the speed and
 * whole-download bounds of HttpLimits. download_within_bound runs a download on a detached thread,
 * so a blocking open fails the test instead of hanging it.
 */
#include "jw/api/download.hpp"

#include "docstore_temp_dir.hpp"
#include "loopback_server.hpp"
#include "md5_hex_of.hpp"
#include "name_holders.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>

using namespace jw::api;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so a file can be written under a month folder that does not
// exist yet. The stream is a temporary, so it is flushed and closed when the statement ends.
void write(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

struct Download : TempDirTest {
    // Held through a pointer so that Trickle can destroy the server in TearDown before the
    // fixture's other members go, and a test can swap in a fresh server between rounds.
    std::unique_ptr<LoopbackServer> server = std::make_unique<LoopbackServer>();
    HttpClient client;
    std::string payload = "the workbook bytes";
    fs::path target;
    void SetUp() override {
        TempDirTest::SetUp();
        // The loopback server speaks plain HTTP, which the client refuses unless this is set, as
        // PlainHttpIsRefusedUnlessAllowedForLoopback shows.
        client.allow_loopback_http(true);
        // The month folder is not created here. The first test removes it before each round, so
        // download_file has to create it.
        target = dir / "2027-01" / "mwb_F_202701.epub";
        // The handler captures this, so the body served is whatever payload holds at request time.
        server->server.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload, "application/epub+zip");
        });
    }
    // The MediaFile fields are, in order: a title, the full URL on the loopback server, the file
    // name, the optional MD5 and the declared size.
    MediaFile file(std::optional<std::string> checksum, std::uint64_t size,
                   std::string path = "/file") {
        return {"t", server->base() + path, "mwb_F_202701.epub", checksum, size};
    }
    // Appends to the full name rather than replacing the extension, so `mwb_F_202701.epub` becomes
    // `mwb_F_202701.epub.part`.
    fs::path part() const { return fs::path(target.string() + ".part"); }
};

} // namespace

// checksum_mismatch treats a missing expected sum as a match and compares hex without regard to
// case. A shorter string or one changed digit counts as a mismatch.
TEST(Md5, HexAndChecksumComparison) {
    EXPECT_EQ(md5_of(""), "d41d8cd98f00b204e9800998ecf8427e");
    const std::string hex = md5_of("abc");
    EXPECT_FALSE(checksum_mismatch(std::nullopt, hex));
    EXPECT_FALSE(checksum_mismatch(hex, hex));
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(c));
    EXPECT_FALSE(checksum_mismatch(upper, hex));
    EXPECT_TRUE(checksum_mismatch(hex.substr(1), hex));
    std::string one_off = hex;
    // Swaps the digit for a different hex digit whatever it was, so the altered sum can never
    // equal the real one.
    one_off[5] = one_off[5] == '0' ? '1' : '0';
    EXPECT_TRUE(checksum_mismatch(one_off, hex));
}

TEST_F(Download, VerifiedFileIsRenamedIntoPlaceWithAnyChecksumCase) {
    std::string upper = md5_of(payload);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(c));
    // One round runs with an upper-case sum and one with no sum. Removing the month folder first
    // means each round also proves that the folder is created.
    for (auto sum : {std::optional<std::string>(upper), std::optional<std::string>()}) {
        fs::remove_all(dir / "2027-01");
        ASSERT_TRUE(download_file(client, file(sum, payload.size()), target).has_value());
        EXPECT_EQ(slurp(target), payload);
        EXPECT_FALSE(fs::exists(part()));
    }
}

TEST_F(Download, WrongSizeOrChecksumDeletesThePartAndKeepsTheTarget) {
    // Every failed attempt below must leave this file untouched, so a rejected download never
    // replaces a file already in place.
    write(target, "old");
    std::string bad = md5_of(payload);
    bad[0] = bad[0] == 'a' ? 'b' : 'a';
    // A size one byte over, a size one byte under, a wrong digit and a truncated digest must all
    // fail the same check with the same text.
    struct Case {
        std::optional<std::string> sum;
        std::uint64_t size;
    } cases[] = {{std::nullopt, payload.size() + 1},
                 {std::nullopt, payload.size() - 1}, // stops once past the size
                 {bad, payload.size()},
                 {md5_of(payload).substr(1), payload.size()}};
    for (const auto& c : cases) {
        auto r = download_file(client, file(c.sum, c.size), target);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "Fichier incomplet ou altéré : mwb_F_202701.epub");
        EXPECT_FALSE(fs::exists(part()));
        EXPECT_EQ(slurp(target), "old");
    }
}

// A 404 must be reported before any file is opened, so no `.part` is left behind.
TEST_F(Download, ErrorStatusCreatesNoPartFile) {
    server->server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    auto r = download_file(client, file(std::nullopt, 4, "/missing"), target);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Téléchargement impossible (404)");
    EXPECT_FALSE(fs::exists(part()));
}

// The redirect points at /file, so the body that finally arrives is the payload and the MD5 given
// for it matches.
TEST_F(Download, RedirectsAreFollowed) {
    server->server.Get(
        "/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
    ASSERT_TRUE(download_file(client, file(md5_of(payload), payload.size(), "/hop"), target));
    EXPECT_EQ(slurp(target), payload);
}

TEST_F(Download, CutConnectionKeepsThePartWhichTheNextAttemptReplaces) {
    server->server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // The response declares 100 bytes but writes only 10 before the provider returns false, so
        // the body ends short.
        res.set_content_provider(100, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write("0123456789", 10);
                                     return false; // the connection ends here
                                 });
    });
    auto r = download_file(client, file(std::nullopt, 100, "/cut"), target);
    ASSERT_FALSE(r.has_value());
    // Only a non-blank error is required, because the wording comes from the transport.
    EXPECT_NE(r.error().find_first_not_of(' '), std::string::npos);
    ASSERT_TRUE(fs::exists(part()));
    EXPECT_EQ(slurp(part()), "0123456789");
    EXPECT_FALSE(fs::exists(target));

    // The retry overwrites the leftover part instead of appending to it: the target holds the
    // payload alone, not the ten digits followed by the payload.
    ASSERT_TRUE(download_file(client, file(md5_of(payload), payload.size()), target));
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(slurp(target), payload);
}

// The download itself succeeds and passes its checks. Only the final rename fails, because the
// target path is a non-empty folder.
TEST_F(Download, FailedRenameKeepsTheOldTargetAndThePart) {
    fs::create_directories(target / "inside"); // a non-empty folder cannot be replaced
    auto r = download_file(client, file(std::nullopt, payload.size()), target);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // The part still holds the whole verified payload after the failed rename.
    EXPECT_EQ(slurp(part()), payload);
}

// A server name is kept only when it is one plain component. Otherwise the result is
// pub_lang_issue with the extension in lower case. The cutoff is 255 bytes kept and 256 refused.
TEST(LocalFileName, HostileNamesGetThePublisherForm) {
    const std::string fallback = "mwb_F_202701.epub";
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a\\b.epub", std::string("a\x01.epub"),
                                  std::string(256, 'a'), std::string("x\xff.epub")})
        EXPECT_EQ(local_file_name(bad, "mwb", "F", "202701", "EPUB"), fallback) << bad;
    EXPECT_EQ(local_file_name(std::string(255, 'a'), "mwb", "F", "202701", "EPUB"),
              std::string(255, 'a'));
    // A query string is kept as literal text in the name.
    EXPECT_EQ(local_file_name("w_S_202610.pdf?x=1", "w", "S", "202610", "PDF"),
              "w_S_202610.pdf?x=1");
    // The language comes from the document: it cannot lead out either.
    EXPECT_EQ(local_file_name("..", "w", "../../x", "202610", "JWPUB"), "w_.._.._x_202610.jwpub");
    // month_folder turns `YYYYMM` into `YYYY-MM`.
    EXPECT_EQ(month_folder("202610"), "2026-10");
    EXPECT_EQ(month_folder("202701"), "2027-01");
}

namespace {

// Serves `/trickle` at `bytes_per_tick` bytes every 500 ms (none: headers
// only) until the client goes or the test ends.
struct Trickle : Download {
    // Set in TearDown. The provider's next tick then returns false instead of dripping on forever.
    std::atomic<bool> done{false};
    void serve(std::size_t bytes_per_tick) {
        server->server.Get("/trickle", [this, bytes_per_tick](const httplib::Request&,
                                                              httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/epub+zip", [this, bytes_per_tick](size_t, httplib::DataSink& sink) {
                    // A zero-length chunk writes nothing. This models a server that sent its
                    // headers and then fell silent.
                    const std::string chunk(bytes_per_tick, 'x');
                    if (!chunk.empty() && !sink.write(chunk.data(), chunk.size()))
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    return !done.load() && sink.is_writable();
                });
        });
    }
    // done is set first so the providers stop, then the server is destroyed, and only after that
    // does the base TearDown clear the temp dir.
    void TearDown() override {
        done = true;
        server.reset();
        Download::TearDown();
    }
};

} // namespace

// The defaults are a floor of 1024 bytes per second averaged over 60 s, and 30 minutes for a whole
// download. The texts render these as 1 Kio/s and 1 min.
TEST(HttpLimits, DefaultsBoundEveryTransfer) {
    const HttpLimits d;
    EXPECT_EQ(d.low_speed_bytes, 1024u);
    EXPECT_EQ(d.low_speed_time, std::chrono::seconds(60));
    EXPECT_EQ(d.download_timeout, std::chrono::minutes(30));
    EXPECT_EQ(too_slow_text(d),
              "Transfert abandonné : le serveur envoie moins de 1 Kio/s en moyenne depuis 1 min");
    EXPECT_EQ(too_long_text(d), "Téléchargement abandonné : il dure depuis plus de 30 min");
}

TEST_F(Trickle, ATrickleOrASilenceAfterTheHeadersEndsWithTheSpeedText) {
    // 1 byte per 500 ms is the 2 B/s trickle; 0 is a server that stops
    // after its headers.
    for (std::size_t per_tick : {std::size_t{1}, std::size_t{0}}) {
        // Each round builds a new server and registers /trickle on it afresh.
        server = std::make_unique<LoopbackServer>();
        serve(per_tick);
        // Only the speed window is shortened, to 3 s. The other limits keep their defaults.
        const HttpLimits limits{.low_speed_time = std::chrono::seconds(3)};
        client.set_limits(limits);
        const auto start = std::chrono::steady_clock::now();
        // The declared size of 1,000,000 is never reached at 2 B/s or 0 B/s, so only the speed
        // bound can end the call.
        auto r = download_file(client, file(std::nullopt, 1'000'000, "/trickle"), target);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(r.has_value()) << per_tick;
        EXPECT_EQ(r.error(), too_slow_text(limits));
        // The call must last at least the 3 s window and end well before 10 s.
        EXPECT_GE(took, std::chrono::seconds(3));
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(Trickle, ADownloadFastEnoughButEndlessStopsAtTheWholeBound) {
    serve(4096); // 8 KiB/s: above the speed bound
    // 3 s at 8 KiB/s is about 24 KiB, far below the 1,000,000,000 declared bytes. The
    // whole-download bound therefore ends the call while the speed bound never fires.
    const HttpLimits limits{.low_speed_time = std::chrono::seconds(2),
                            .download_timeout = std::chrono::seconds(3)};
    client.set_limits(limits);
    const auto start = std::chrono::steady_clock::now();
    auto r = download_file(client, file(std::nullopt, 1'000'000'000, "/trickle"), target);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value());
    // Below a minute, the text gives the bound in seconds.
    EXPECT_EQ(r.error(), "Téléchargement abandonné : il dure depuis plus de 3 s");
    EXPECT_LT(took, std::chrono::seconds(10));
}

namespace {

// The download's answer, or nothing past 20 s: a hang bound, so that a
// `.part` name that blocks the open fails the test instead of holding it.
std::optional<std::expected<void, std::string>>
download_within_bound(HttpClient& client, const MediaFile& file, const fs::path& target) {
    // The promise is shared and the thread detached, so the test can give up after 20 s without
    // joining. file and target are copied into the thread; client is captured by reference.
    auto answer = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto answered = answer->get_future();
    std::thread([&client, file, target, answer] {
        answer->set_value(download_file(client, file, target));
    }).detach();
    if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return std::nullopt;
    return answered.get();
}

} // namespace

TEST_F(Download, WhateverHoldsThePartNameIsReplacedNeverOpened) {
    // Each holder from replaced_holders puts something at the `.part` name, given a path elsewhere
    // in the temp dir. download_file must replace it rather than open it.
    for (const NameHolder& k : replaced_holders(dir / "elsewhere.txt")) {
        SCOPED_TRACE(k.kind);
        fs::remove_all(target.parent_path());
        fs::create_directories(target.parent_path());
        ASSERT_NO_FATAL_FAILURE(k.make(part()));
        auto r = download_within_bound(client, file(md5_of(payload), payload.size()), target);
        if (!r)
            FAIL() << "no answer within 20 s";
        ASSERT_TRUE(r->has_value()) << r->error();
        // A regular file holds the download, and the `.part` is gone.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(slurp(target), payload);
        EXPECT_FALSE(fs::exists(fs::symlink_status(part())));
        // The file elsewhere is only checked when the holder created it. It must keep its text, so
        // the download wrote nothing through the holder.
        if (fs::exists(dir / "elsewhere.txt")) {
            EXPECT_EQ(slurp(dir / "elsewhere.txt"), elsewhere_text);
        }
    }
}

TEST_F(Download, APartNameThatCannotBeReplacedIsToldForThatFileAndTheNextGoesOn) {
    // A non-empty folder at the part name cannot be replaced, so the open fails with a message
    // naming both the file and the folder.
    fs::create_directories(part() / "inside");
    auto r = download_within_bound(client, file(md5_of(payload), payload.size()), target);
    if (!r)
        FAIL() << "no answer within 20 s";
    ASSERT_FALSE(r->has_value());
    EXPECT_TRUE(r->error().starts_with("Impossible d’enregistrer « mwb_F_202701.epub.part » dans "
                                       "le dossier " +
                                       target.parent_path().string() + " : "))
        << r->error();
    EXPECT_TRUE(r->error().ends_with(". Vérifiez ce dossier ou choisissez un autre dossier des "
                                     "publications dans les Réglages"))
        << r->error();
    EXPECT_TRUE(fs::is_directory(part() / "inside"));
    EXPECT_FALSE(fs::exists(target));

    // A later file in another month folder must still download, so one failing name does not block
    // the rest.
    const fs::path next = dir / "2027-03" / "mwb_F_202703.epub";
    r = download_within_bound(client, file(md5_of(payload), payload.size()), next);
    ASSERT_TRUE(r && r->has_value());
    EXPECT_EQ(slurp(next), payload);
}

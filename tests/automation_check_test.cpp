/*
 * Tests `run_check`, which takes each due issue in each checked format and asks a media-links
 * endpoint about it. It downloads published files into month folders of a library, passes
 * downloaded EPUB bytes to an importer, and records one item per issue and format plus a log. The
 * fixture runs a loopback server that answers queries from `answers` and file requests from
 * `files`, and points the service at it. It also replaces the importer with one that records each
 * call and returns whatever `import_result` gives. Each test sets these up, runs a check and
 * compares statuses, messages, log lines, requests and files on disk.
 */
#include "automation/check.hpp"

#include "automation/import_bytes.hpp"
#include "automation_fixture.hpp"
#include "epub_builder.hpp"
#include "jw/api/download.hpp"
#include "loopback_server.hpp"
#include "md5_hex_of.hpp"
#include "name_holders.hpp"

#include <atomic>
#include <future>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

using namespace automation;
namespace fs = std::filesystem;

namespace {

struct Check : AutomationTest {
    std::unique_ptr<LoopbackServer> server;
    // The value is the HTTP status and the JSON body returned for that key.
    std::map<std::string, std::pair<int, std::string>> answers; // "pub issue format"
    std::map<std::string, std::string> files;                   // path → content
    std::vector<std::string> imports;
    // By default an import reports zero weeks.
    std::function<std::expected<std::size_t, util::Error>()> import_result = [] {
        return std::size_t{0};
    };

    void SetUp() override {
        AutomationTest::SetUp();
        server = std::make_unique<LoopbackServer>();
        server->server.Get("/apis/pub-media/GETPUBMEDIALINKS", [this](const httplib::Request& req,
                                                                      httplib::Response& res) {
            // The key is built from the query's pub, issue and fileformat parameters. An unknown
            // key gets 404, which the check reports as "waiting".
            auto key = req.get_param_value("pub") + " " + req.get_param_value("issue") + " " +
                       req.get_param_value("fileformat");
            auto it = answers.find(key);
            if (it == answers.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.first;
            res.set_content(it->second.second, "application/json");
        });
        server->server.Get(R"(/files/(.*))",
                           [this](const httplib::Request& req, httplib::Response& res) {
                               // `matches[1]` is everything after "/files/", so names containing
                               // dots or backslashes reach the map as they are.
                               auto it = files.find(req.matches[1]);
                               if (it == files.end()) {
                                   res.status = 404;
                                   return;
                               }
                               res.set_content(it->second, "application/octet-stream");
                           });
        service->http().set_media_links_base(server->base());
        // Plain HTTP is refused unless loopback is allowed, so both settings are needed for the
        // local server.
        service->http().allow_loopback_http(true);
        // The last argument, the file name, is ignored; only pub, issue and content are recorded.
        service->set_importer([this](std::string_view pub, std::string_view issue,
                                     std::span<const std::uint8_t> bytes, std::string_view) {
            imports.push_back(std::string(pub) + " " + std::string(issue) + " " +
                              std::string(bytes.begin(), bytes.end()));
            return import_result();
        });
    }

    // Publishes `content` for one issue and format under the url path `name`.
    void publish(const std::string& key, const std::string& name, const std::string& content,
                 bool with_checksum = true) {
        files[name] = content;
        std::string lang = "F", fmt = key.substr(key.rfind(' ') + 1);
        answers[key] = {
            200, R"({"pubName":"Pub","files":{")" + lang + R"(":{")" + fmt +
                     R"(":[{"title":"t","file":{"url":")" + server->base() + "/files/" + name +
                     "\"" + (with_checksum ? R"(,"checksum":")" + md5_of(content) + "\"" : "") +
                     R"(},"filesize":)" + std::to_string(content.size()) + "}]}}}"};
    }

    std::vector<std::string> statuses() {
        std::vector<std::string> s;
        for (const auto& i : service->items())
            s.push_back(i.pub + " " + i.issue + " " + i.format + " " + i.status);
        return s;
    }
    // The log is newest first, so `[0]` is the line written last.
    std::vector<std::string> log_texts() {
        std::vector<std::string> s;
        for (const auto& e : service->log())
            s.push_back(e.level + " " + e.text);
        return s;
    }
    fs::path library() const { return dir / "library"; }
};

using V = std::vector<std::string>;

} // namespace

TEST_F(Check, NothingPublishedMakesEveryItemWaitingInOrder) {
    // `check_formats` puts EPUB before the configured PDF, so each issue yields an EPUB item then
    // a PDF item, ten in all.
    config->update([](config::DeviceConfig& c) { c.automation.formats = {"PDF"}; });
    const auto before = service->changes().version();
    run_check(*service);
    EXPECT_EQ(statuses(),
              (V{"mwb 202611 EPUB waiting", "mwb 202611 PDF waiting", "w 202610 EPUB waiting",
                 "w 202610 PDF waiting", "mwb 202701 EPUB waiting", "mwb 202701 PDF waiting",
                 "w 202611 EPUB waiting", "w 202611 PDF waiting", "w 202612 EPUB waiting",
                 "w 202612 PDF waiting"}));
    EXPECT_EQ(service->items()[0].message, "Pas encore publié sur publications.example");
    EXPECT_EQ(service->items()[0].covers, "Semaine · nov. 2026 – déc. 2026");
    EXPECT_EQ(log_texts(), V{"info Vérification terminée : tout est à jour"});
    EXPECT_EQ(service->last_run(), december_ms);
    EXPECT_FALSE(service->running());
    // A finished check must bump the change version so that watchers see the new state.
    EXPECT_GT(service->changes().version(), before);
    // Requests came one at a time, in the check's order.
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 10u);
    // The second request is the first issue's PDF, and the query carries the language as
    // `langwritten=F`.
    EXPECT_NE(seen[1].target.find("pub=mwb&issue=202611&langwritten=F&fileformat=PDF"),
              std::string::npos);
    // Nothing was downloaded, so the library folder is never created.
    EXPECT_FALSE(fs::exists(library()));
}

TEST_F(Check, DownloadImportThenASecondCheckFindsEverythingInPlace) {
    publish("mwb 202611 EPUB", "mwb_F_202611.epub", "workbook");
    // Without a checksum the download is checked by size alone and still succeeds.
    publish("w 202610 PDF", "w_F_202610.pdf", "study pdf", false);
    config->update([](config::DeviceConfig& c) { c.automation.formats = {"PDF"}; });
    import_result = [] { return std::size_t{4}; };
    run_check(*service);
    const fs::path epub = library() / "2026-11" / "mwb_F_202611.epub";
    EXPECT_EQ(slurp(epub), "workbook");
    EXPECT_EQ(slurp(library() / "2026-10" / "w_F_202610.pdf"), "study pdf");
    // Only the EPUB is passed to the importer; the PDF is stored but not imported.
    EXPECT_EQ(imports, V{"mwb 202611 workbook"});
    auto items = service->items();
    EXPECT_EQ(to_json(items[0]).dump(),
              R"({"pub":"mwb","issue":"202611","covers":"Semaine · nov. 2026 – déc. 2026",)"
              R"("format":"EPUB","status":"downloaded","file":")" +
                  epub.string() + R"(","title":"Pub","imported":4})");
    EXPECT_EQ(items[3].status, "downloaded");
    EXPECT_FALSE(items[3].imported.has_value());
    // When something was downloaded, no "up to date" summary is written. The import line falls
    // between its download and the later PDF download.
    EXPECT_EQ(log_texts(), (V{"info Téléchargé : w_F_202610.pdf",
                              "info 4 semaines mises à jour depuis mwb_F_202611.epub",
                              "info Téléchargé : mwb_F_202611.epub"}));

    // Second check: same sizes in place, nothing downloaded, import again.
    import_result = [] { return std::size_t{0}; };
    // Second check: the files are in place with the same sizes, so nothing is downloaded, but the
    // EPUB is imported again.
    const auto requests = server->requests().size();
    run_check(*service);
    items = service->items();
    EXPECT_EQ(items[0].status, "ok");
    EXPECT_EQ(items[0].imported, 0u);
    EXPECT_EQ(items[3].status, "ok");
    EXPECT_EQ(imports.size(), 2u);
    EXPECT_EQ(log_texts()[0], "info Vérification terminée : tout est à jour");
    // One query per item and no file request, since the sizes match.
    EXPECT_EQ(server->requests().size(), requests + 10); // queries only, no file
}

TEST_F(Check, SizeOnlySkipAndRedownloadOnOtherSize) {
    publish("mwb 202611 EPUB", "mwb_F_202611.epub", "workbook");
    config->update([](config::DeviceConfig& c) { c.automation.auto_import = false; });
    fs::create_directories(library() / "2026-11");
    // "WRONGBYT" has the same 8 bytes as "workbook". A file in place is judged by size only, so it
    // is kept as "ok".
    std::ofstream(library() / "2026-11" / "mwb_F_202611.epub") << "WRONGBYT"; // same size
    run_check(*service);
    EXPECT_EQ(service->items()[0].status, "ok");
    EXPECT_EQ(slurp(library() / "2026-11" / "mwb_F_202611.epub"), "WRONGBYT");
    EXPECT_TRUE(imports.empty());
    // Nine bytes now differ from the published size, so the file is downloaded again.
    std::ofstream(library() / "2026-11" / "mwb_F_202611.epub") << "WRONGBYTE";
    run_check(*service);
    EXPECT_EQ(service->items()[0].status, "downloaded");
    EXPECT_EQ(slurp(library() / "2026-11" / "mwb_F_202611.epub"), "workbook");
}

TEST_F(Check, FailuresBecomeItemErrorsAndLogLines) {
    // A 500 for the first item; the others are published but fail in later steps.
    answers["mwb 202611 EPUB"] = {500, "{}"};
    publish("w 202610 EPUB", "w_F_202610.epub", "study");
    publish("mwb 202701 EPUB", "mwb_F_202701.epub", "wb2");
    // The served file is one byte short of the published size, so its item fails and no `.part`
    // file is left behind.
    files["w_F_202610.epub"] = "stud"; // one byte short
    int calls = 0;
    // The first import (the third item) throws, and every later one returns an error.
    import_result = [&]() -> std::expected<std::size_t, util::Error> {
        if (++calls == 1)
            throw std::runtime_error("bad \xff parse");
        return std::unexpected(util::Error("EPUB illisible"));
    };
    publish("w 202611 EPUB", "w_F_202611.epub", "s2");
    publish("w 202612 EPUB", "w_F_202612.epub", "s3");
    run_check(*service);
    auto items = service->items();
    EXPECT_EQ(statuses(),
              (V{"mwb 202611 EPUB error", "w 202610 EPUB error", "mwb 202701 EPUB error",
                 "w 202611 EPUB error", "w 202612 EPUB error"}));
    EXPECT_EQ(items[0].message, "publications.example a répondu 500");
    EXPECT_EQ(items[1].message, "Fichier incomplet ou altéré : w_F_202610.epub");
    EXPECT_FALSE(fs::exists(library() / "2026-10" / "w_F_202610.epub.part"));
    // Invalid UTF-8 in an exception's text is replaced by the U+FFFD replacement character in the
    // item's message.
    EXPECT_EQ(items[2].message, "bad \xef\xbf\xbd parse");
    EXPECT_EQ(items[3].message, "EPUB illisible");
    // The item keeps its stored file path even though its import failed.
    EXPECT_EQ(items[2].file, (library() / "2027-01" / "mwb_F_202701.epub").string());
    auto log = log_texts();
    // Failed items are not up to date: the last line counts them.
    EXPECT_EQ(log[0], "error Vérification terminée : 5 erreurs");
    EXPECT_EQ(log[1], "error w 202612 EPUB : EPUB illisible");
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "error mwb 202611 EPUB : publications.example a répondu 500"),
              log.end());
    EXPECT_FALSE(service->running());
}

TEST_F(Check, ADownloadedFileWithoutWeeksIsAnErrorNotUpToDate) {
    // The real `import_bytes` runs here, so each EPUB is actually read for weeks.
    service->set_importer(
        [this](std::string_view pub, std::string_view issue, std::span<const std::uint8_t> bytes,
               std::string_view file) { return import_bytes(*doc, pub, issue, bytes, file); });
    auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    const std::string study = testepub::xhtml(
        "<div class='du-bgColor--orange'><p>9-15 novembre 2026</p></div><h1>Étude</h1>");
    // A study edition under a workbook name, a page without numbered part, an
    // empty spine; beside them a study edition that is read.
    publish("mwb 202611 EPUB", "mwb_F_202611.epub", text(testepub::issue({{"s.xhtml", study}})));
    publish(
        "mwb 202701 EPUB", "mwb_F_202701.epub",
        text(testepub::issue({{"w.xhtml", testepub::xhtml("<h1>4-10 JANVIER</h1><h2 "
                                                          "class='teal'>JOYAUX</h2><p>x</p>")}})));
    // An EPUB with an empty spine.
    publish("w 202611 EPUB", "w_F_202611.epub", text(testepub::issue({})));
    // The only readable case: a study page under a study name. It imports one week.
    publish("w 202610 EPUB", "w_F_202610.epub", text(testepub::issue({{"s.xhtml", study}})));
    run_check(*service);
    // The last study issue is not published, so it stays "waiting" and is not counted as an error.
    EXPECT_EQ(statuses(),
              (V{"mwb 202611 EPUB error", "w 202610 EPUB downloaded", "mwb 202701 EPUB error",
                 "w 202611 EPUB error", "w 202612 EPUB waiting"}));
    auto items = service->items();
    EXPECT_EQ(items[0].message, "Aucune semaine trouvée dans mwb_F_202611.epub");
    EXPECT_EQ(items[2].message, "Aucune semaine trouvée dans mwb_F_202701.epub");
    EXPECT_EQ(items[3].message, "Aucune semaine trouvée dans w_F_202611.epub");
    EXPECT_EQ(items[1].imported, 1u);
    auto log = log_texts();
    EXPECT_EQ(log[0], "error Vérification terminée : 3 erreurs");
    EXPECT_EQ(log[1], "error w 202611 EPUB : Aucune semaine trouvée dans w_F_202611.epub");

    // Again: the weeks read are already there and say so; the others still fail.
    run_check(*service);
    items = service->items();
    EXPECT_EQ(items[1].status, "ok");
    // The second check finds the week already stored, so it reports "ok" with zero imported. The
    // unreadable files still fail.
    EXPECT_EQ(items[1].imported, 0u);
    EXPECT_EQ(items[0].status, "error");
    EXPECT_EQ(log_texts()[0], "error Vérification terminée : 3 erreurs");
}

TEST_F(Check, APlaceholderSourceSendsNoRequestAndFailsNothing) {
    // Every proxy variable leads to the loopback server: a request for any
    // host would reach it.
    const std::string proxy = server->base();
    // Every proxy variable points at the loopback server, so a request to any host would show up
    // in its request list.
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::setenv(v, proxy.c_str(), 1);
    // The destructor clears the variables even if an assertion below ends the test early.
    struct Unset {
        ~Unset() {
            for (const char* v :
                 {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
                ::unsetenv(v);
        }
    } unset;
    // The build-time default address, the example hosts with and without a port, and the empty
    // string must all count as "not configured".
    for (const std::string& address :
         {std::string(QUORVEL_MEDIA_LINKS_URL), std::string("http://media.example"),
          std::string("http://media.example:8080"), std::string("")}) {
        service->http().set_media_links_base(address);
        EXPECT_FALSE(service->source_configured()) << address;
        EXPECT_EQ(service->automation_snapshot()["sourceConfigured"], false) << address;
        run_check(*service);
        EXPECT_TRUE(server->requests().empty()) << address;
        EXPECT_TRUE(service->items().empty()) << address;
        EXPECT_TRUE(service->log().empty()) << address;
        // A check with no configured source leaves no trace: no request, no item, no log and no
        // last run.
        EXPECT_FALSE(service->last_run().has_value()) << address;
    }
    // A real address is asked as before, through the same proxy.
    service->http().set_media_links_base("http://media.example.org");
    EXPECT_EQ(service->automation_snapshot()["sourceConfigured"], true);
    run_check(*service);
    // Five requests, one per due issue in the single default format. Because they go through the
    // proxy, the target is the full absolute URL.
    ASSERT_EQ(server->requests().size(), 5u);
    EXPECT_TRUE(server->requests()[0].target.starts_with("http://media.example.org/apis/"))
        << server->requests()[0].target;
}

TEST_F(Check, EveryFetchFailingEndsWithTheFailureCount) {
    // Port 1 has no listener, so every fetch gets "connection refused".
    service->http().set_media_links_base("http://127.0.0.1:1"); // nothing listens
    run_check(*service);
    auto log = log_texts();
    // Five item errors plus the summary. `log[1]` is the last item's error, because the log is
    // newest first.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "error Vérification terminée : 5 erreurs");
    EXPECT_TRUE(log[1].starts_with("error w 202612 EPUB : Connexion refusée")) << log[1];
    for (const auto& i : service->items())
        EXPECT_EQ(i.status, "error");
}

TEST_F(Check, OneFailingItemAmongDownloadsEndsWithTheFailureLine) {
    publish("mwb 202611 EPUB", "mwb_F_202611.epub", "wb1");
    answers["w 202610 EPUB"] = {500, "{}"};
    run_check(*service);
    auto log = log_texts();
    // With a single failure, the summary uses the singular "erreur".
    EXPECT_EQ(log[0], "error Vérification terminée : 1 erreur");
    EXPECT_NE(std::find(log.begin(), log.end(), "info Téléchargé : mwb_F_202611.epub"), log.end());
}

TEST_F(Check, ARelativeOrEmptyLibraryIsRefusedWithoutTouchingTheWorkingFolder) {
    publish("mwb 202611 EPUB", "mwb_F_202611.epub", "wb1");
    const fs::path cwd = fs::current_path();
    fs::create_directories(dir / "cwd");
    // Working from an empty folder lets the test check afterwards that a relative library wrote
    // nothing there.
    fs::current_path(dir / "cwd");
    // Empty, relative, "." and "./x/.." are all refused, including the one that resolves back to
    // the working folder.
    for (std::string folder : {"", "library", ".", "./x/.."}) {
        config->update([&](config::DeviceConfig& c) { c.automation.library_dir = folder; });
        run_check(*service);
        for (const auto& i : service->items()) {
            EXPECT_EQ(i.status, "error") << folder;
            EXPECT_TRUE(i.message->starts_with("Le dossier des publications")) << *i.message;
        }
        EXPECT_EQ(log_texts()[0], "error Vérification terminée : 5 erreurs");
    }
    EXPECT_TRUE(fs::is_empty(dir / "cwd"));
    fs::current_path(cwd);
    // The library is refused before any query is sent.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(Check, SecondCheckWhileOneRunsChangesNothing) {
    // With the running flag already set, the check returns at once. It touches no items, log, last
    // run or version, and sends no request.
    service->running() = true;
    const auto v = service->changes().version();
    run_check(*service);
    EXPECT_TRUE(service->items().empty());
    EXPECT_TRUE(service->log().empty());
    EXPECT_FALSE(service->last_run());
    EXPECT_EQ(service->changes().version(), v);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(Check, HostileAnswersLeaveNothingOutsideTheMonthFolder) {
    // Names with "..", a backslash or a control character fall back to the publisher's form.
    const std::string base = server->base();
    auto answer = [&](std::string url) {
        return std::pair<int, std::string>{
            200, R"({"files":{"F":{"EPUB":[{"title":"t","file":{"url":")" + url +
                     R"("},"filesize":4}]}}})"};
    };
    files[".."] = "evil";
    answers["mwb 202611 EPUB"] = answer(base + "/files/..");
    // The doubled escapes survive both C++ and JSON, so the URL carries single backslashes,
    // matching the `files` key below.
    answers["w 202610 EPUB"] = answer(base + "/files/a\\\\..\\\\b");
    answers["mwb 202701 EPUB"] = answer("file:///etc/hostname");
    answers["w 202611 EPUB"] = answer(base + "/files/x\\u0001y");
    files["a\\..\\b"] = "evil";
    files["x\x01y"] = "evil";
    run_check(*service);
    auto items = service->items();
    EXPECT_EQ(items[0].file, (library() / "2026-11" / "mwb_F_202611.epub").string());
    EXPECT_EQ(items[1].file, (library() / "2026-10" / "w_F_202610.epub").string());
    EXPECT_EQ(items[2].status, "error");
    EXPECT_EQ(items[3].file, (library() / "2026-11" / "w_F_202611.epub").string());
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        auto rel = fs::relative(e.path(), dir).string();
        // Only the library and the fixture's own files may exist under the test folder.
        EXPECT_TRUE(rel.starts_with("library") || rel == "device.json" ||
                    rel == "automation-log.json" || rel.starts_with("congregation"))
            << rel;
        if (rel.starts_with("library") && e.is_regular_file()) {
            // Every file in the library sits exactly one folder (its month) below the library.
            EXPECT_EQ(e.path().parent_path().parent_path(), library()) << rel;
        }
    }
}

TEST_F(Check, ImportFileReadIsBounded) {
    fs::create_directories(dir / "big");
    const fs::path big = dir / "big" / "mwb_F_202701.epub";
    // The comma expression creates an empty file, then passes its path on to be resized one byte
    // past the limit.
    fs::resize_file((std::ofstream(big), big), max_import_bytes + 1);
    auto r = read_import_file(big);
    ASSERT_FALSE(r.has_value());
    // A file over the limit gets the same message as an unreadable EPUB.
    EXPECT_EQ(r.error(), "EPUB illisible");
    auto missing = read_import_file(dir / "none.epub");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              "Fichier ou dossier introuvable (Aucun fichier ou dossier de ce nom)");
}

TEST_F(Check, AStalledDownloadEndsItsItemAndTheNextCheckRuns) {
    // The file arrives at 2 bytes a second, for ever.
    std::atomic<bool> done{false};
    // One byte every 500 ms, until `done` is set or the client goes away.
    server->server.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/epub+zip", [&](size_t, httplib::DataSink& sink) {
                sink.write("x", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                return !done.load() && sink.is_writable();
            });
    });
    answers["mwb 202611 EPUB"] = {200, R"({"files":{"F":{"EPUB":[{"title":"t","file":{"url":")" +
                                           server->base() + R"(/stall"},"filesize":100000}]}}})"};
    jw::api::HttpLimits limits;
    // A transfer that stays too slow for 3 s is dropped, which ends the item well within 20 s.
    limits.low_speed_time = std::chrono::seconds(3);
    service->http().set_limits(limits);
    for (int round = 0; round < 2; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run_check(*service);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_FALSE(service->running());
        EXPECT_EQ(service->items()[0].status, "error");
        EXPECT_EQ(service->items()[0].message, jw::api::too_slow_text(limits));
        EXPECT_EQ(log_texts()[0], "error Vérification terminée : 1 erreur");
    }
    // Both checks went through every issue.
    EXPECT_EQ(service->log().size(), 4u);
    // Lets the chunk provider return false so that the server's thread can end.
    done = true;
}

TEST_F(Check, WhatHoldsAPartNameInTheLibraryHoldsNoCheckAndOneRefusalIsThatItemsAlone) {
    config->update([](config::DeviceConfig& c) { c.automation.auto_import = false; });
    publish("mwb 202611 EPUB", "mwb_F_202611.epub", "wb1");
    publish("w 202610 EPUB", "w_F_202610.epub", "st1");
    publish("mwb 202701 EPUB", "mwb_F_202701.epub", "wb2");
    publish("w 202611 EPUB", "w_F_202611.epub", "st2");
    // Each `.part` name is already taken: by a FIFO, by a link to the zero device, and by a
    // directory that holds a folder.
    const fs::path fifo = library() / "2026-11" / "mwb_F_202611.epub.part";
    const fs::path zero = library() / "2026-10" / "w_F_202610.epub.part";
    const fs::path folder = library() / "2027-01" / "mwb_F_202701.epub.part";
    fs::create_directories(fifo.parent_path());
    fs::create_directories(zero.parent_path());
    fs::create_directories(folder / "inside");
    ASSERT_NO_FATAL_FAILURE(fifo_holder.make(fifo));
    zero_link.make(zero);

    // Within 20 s: a hang bound, so that a `.part` that blocks its open
    // fails the test instead of holding it.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // The check runs on a detached thread, so a `.part` whose open blocks fails the test after 20
    // s instead of hanging it.
    std::thread([svc = service.get(), done] {
        run_check(*svc);
        done->set_value();
    }).detach();
    if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        FAIL() << "the check did not end within 20 s";

    EXPECT_EQ(statuses(),
              (V{"mwb 202611 EPUB downloaded", "w 202610 EPUB downloaded", "mwb 202701 EPUB error",
                 "w 202611 EPUB downloaded", "w 202612 EPUB waiting"}));
    for (const auto& [file, content] :
         {std::pair{library() / "2026-11" / "mwb_F_202611.epub", "wb1"},
          std::pair{library() / "2026-10" / "w_F_202610.epub", "st1"},
          std::pair{library() / "2026-11" / "w_F_202611.epub", "st2"}}) {
        // `symlink_status` confirms that the final name is a regular file, not the link that held
        // the `.part` name.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
        EXPECT_EQ(slurp(file), content) << file;
    }
    const std::string message = service->items()[2].message.value_or("");
    // Only the directory case fails, and its message names both the `.part` file and its folder.
    EXPECT_TRUE(message.starts_with("Impossible d’enregistrer « mwb_F_202701.epub.part » dans le "
                                    "dossier " +
                                    folder.parent_path().string() + " : "))
        << message;
    // The directory that was in the way is left as it was.
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(log_texts()[0], "error Vérification terminée : 1 erreur");
}

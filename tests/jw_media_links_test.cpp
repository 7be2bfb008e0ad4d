/*
 * Tests find_media_file, which asks the media links service for one issue of a publication in a
 * given language and format. It also tests the parts that call relies on: form encoding of the
 * query, read_media_answer's JSON checks, HttpClient's scheme, size and time bounds, and
 * media_links_configured. Fixture points the client's media links base at a loopback server. Each
 * test sets status and body before calling, and the server records requests so their target and
 * headers can be checked.
 */
#include "jw/api/media_links.hpp"

#include "loopback_server.hpp"

#include <gtest/gtest.h>

using namespace jw::api;

namespace {

// Builds one JSON entry. extra is spliced inside the file object after url, and size is raw JSON
// text, so cases can pass -1 or 12.5.
std::string entry(std::string url, std::string size = "10", std::string extra = "") {
    return R"({"title":"Entry","file":{"url":")" + url + R"(")" + extra + R"(},"filesize":)" +
           size + "}";
}

struct Fixture : ::testing::Test {
    LoopbackServer server;
    HttpClient client;
    std::string body;
    int status = 200;
    Fixture() {
        client.set_media_links_base(server.base());
        client.allow_loopback_http(true);
        // The handler reads status and body at request time, so a case changes the answer by
        // assigning them before calling find.
        server.server.Get("/apis/pub-media/GETPUBMEDIALINKS",
                          [this](const httplib::Request&, httplib::Response& res) {
                              res.status = status;
                              res.set_content(body, "application/json");
                          });
    }
    auto find(std::string lang = "F", std::string format = "EPUB") {
        return find_media_file(client, "mwb", "202701", lang, format);
    }
};

} // namespace

TEST_F(Fixture, RequestHasThePathTheSixPairsInOrderAndOnlyTheUserAgent) {
    body = "{}";
    // The language has a space, an ampersand, an equals sign and a non-ASCII letter. Each is
    // form-encoded in the target below: `+`, `%26`, `%3D`, `%C3%A9`.
    ASSERT_TRUE(find_media_file(client, "w", "202610", "T PO&x=é", "EPUB").has_value());
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/apis/pub-media/GETPUBMEDIALINKS?output=json&alllangs=0&pub=w&"
                              "issue=202610&langwritten=T+PO%26x%3D%C3%A9&fileformat=EPUB");
    auto ua = seen[0].headers.find("User-Agent");
    ASSERT_NE(ua, seen[0].headers.end());
    EXPECT_EQ(ua->second, "TVL/0.2 (harvelin)");
    // Any header name outside this list fails, so the client cannot send an extra header without
    // the test noticing.
    for (const auto& [k, v] : seen[0].headers)
        EXPECT_TRUE(k == "User-Agent" || k == "Host" || k == "Accept" || k == "REMOTE_ADDR" ||
                    k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
            << k;
}

// 404 means no file, even with a valid body, while 403 and 500 are errors. Other 2xx statuses are
// read. A missing language or format, an empty list, or a difference in case gives no file. A bad
// entry anywhere, a duplicate key, trailing text, a non-object top or a wrong type refuses the
// whole answer.
TEST_F(Fixture, AnswersTable) {
    const std::string good =
        entry("https://dl.example/a/mwb_F_202701.epub", "10", R"(,"checksum":"abc")");
    struct Case {
        int status;
        std::string body;
        const char* outcome; // "none", "file", or the start of the error text
    } cases[] = {
        {404, R"({"files":{"F":{"EPUB":[)" + good + "]}}}", "none"},
        {403, "{}", "publications.example a répondu 403"},
        {500, "{}", "publications.example a répondu 500"},
        {200, R"({"files":{"F":{"EPUB":[)" + good + "]}}}", "file"},
        {201, R"({"files":{"F":{"EPUB":[)" + good + "]}}}", "file"},
        {200, "{}", "none"},
        {200, R"({"files":null})", "none"},
        {200, R"({"files":{"E":{"EPUB":[)" + good + "]}}}", "none"},
        {200, R"({"files":{"F":{"PDF":[)" + good + "]}}}", "none"},
        {200, R"({"files":{"F":{"EPUB":[]}}})", "none"},
        {200, R"({"files":{"f":{"epub":[)" + good + "]}}}", "none"},
        // One bad entry anywhere spoils the whole answer.
        {200, R"({"files":{"F":{"EPUB":[)" + good + "],\"PDF\":[" + entry("x", "-1") + "]}}}",
         "Réponse illisible"},
        {200, R"({"files":{"F":{"EPUB":[)" + good + "," + entry("x", "12.5") + "]}}}",
         "Réponse illisible"},
        {200, R"({"files":{"F":{"EPUB":[{"title":"t","file":{"url":"u"}}]}}})",
         "Réponse illisible"},
        {200, R"({"pubName":"a","pubName":"b"})", "Réponse illisible"},
        {200, R"({"files":{"F":{"EPUB":[]},"F":{"EPUB":[]}}})", "Réponse illisible"},
        {200, R"({"files":{}} x)", "Réponse illisible"},
        {200, "not json", "Réponse illisible"},
        {200, "[]", "Réponse illisible"},
        {200, R"({"pubName":3})", "Réponse illisible"},
    };
    for (const auto& c : cases) {
        status = c.status;
        body = c.body;
        auto r = find();
        std::string what = std::to_string(c.status) + " " + c.body;
        if (std::string(c.outcome) == "none") {
            ASSERT_TRUE(r.has_value()) << what << ": " << r.error();
            EXPECT_FALSE(r->has_value()) << what;
        } else if (std::string(c.outcome) == "file") {
            ASSERT_TRUE(r.has_value()) << what << ": " << r.error();
            ASSERT_TRUE(r->has_value()) << what;
            EXPECT_EQ(**r, (MediaFile{"Entry", "https://dl.example/a/mwb_F_202701.epub",
                                      "mwb_F_202701.epub", "abc", 10}));
        } else {
            ASSERT_FALSE(r.has_value()) << what;
            EXPECT_TRUE(r.error().starts_with(c.outcome)) << what << ": " << r.error();
            // Only the 403 text is compared in full; the others must just start with the outcome.
            if (c.status == 403) {
                EXPECT_EQ(r.error(), c.outcome);
            }
        }
    }
}

TEST(MediaAnswer, TitleNameChecksumAndFirstEntry) {
    struct Case {
        std::string body;
        MediaFile expected;
    } cases[] = {
        {R"({"pubName":"Cahier","files":{"F":{"EPUB":[)" + entry("https://h/x/a.epub") + "," +
             entry("https://h/x/b.epub") + "]}}}",
         {"Cahier", "https://h/x/a.epub", "a.epub", std::nullopt, 10}},
        {R"({"pubName":null,"files":{"F":{"EPUB":[)" +
             entry("https://h/x/a.epub?x=1#f", "7", R"(,"checksum":null)") + "]}}}",
         {"Entry", "https://h/x/a.epub?x=1#f", "a.epub?x=1#f", std::nullopt, 7}},
        {R"({"other":[1,2],"files":{"F":{"EPUB":[)" + entry("noslash", "0") + "]}}}",
         {"Entry", "noslash", "noslash", std::nullopt, 0}},
        {R"({"files":{"F":{"EPUB":[)" + entry("https://h/", "18446744073709551615") + "]}}}",
         {"Entry", "https://h/", "", std::nullopt, 18446744073709551615ull}},
    };
    for (const auto& c : cases) {
        auto r = read_media_answer(c.body, "F", "EPUB");
        ASSERT_TRUE(r.has_value()) << c.body << r.error();
        ASSERT_TRUE(r->has_value()) << c.body;
        EXPECT_EQ(**r, c.expected) << c.body;
    }
}

TEST(HttpClientTest, NotFoundEndsWithoutReadingTheBody) {
    LoopbackServer server;
    std::atomic<bool> done{false};
    server.server.Get("/apis/pub-media/GETPUBMEDIALINKS", [&](const httplib::Request&,
                                                              httplib::Response& res) {
        res.status = 404;
        // Declares 1 MiB, sends one byte, then blocks until done. Returning under 5 s shows that a
        // 404 ends the call without waiting for the body.
        res.set_content_provider(1 << 20, "application/json",
                                 [&](size_t, size_t, httplib::DataSink& s) {
                                     s.write("{", 1);
                                     while (!done)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     return false;
                                 });
    });
    HttpClient client;
    client.set_media_links_base(server.base());
    client.allow_loopback_http(true);
    const auto start = std::chrono::steady_clock::now();
    auto r = find_media_file(client, "mwb", "202701", "F", "EPUB");
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->has_value());
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(Fixture, AnswerBeyondTheCapNamesTheCap) {
    // The padding alone is max_answer_bytes, so with the JSON around it the body is always over
    // the cap.
    body = R"({"pad":")" + std::string(max_answer_bytes, 'x') + R"("})";
    auto r = find();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Réponse trop volumineuse : plus de 8 Mio, la limite acceptée");
}

TEST(HttpClientTest, PlainHttpIsRefusedUnlessAllowedForLoopback) {
    LoopbackServer server;
    HttpClient client;
    client.set_media_links_base(server.base());
    // Without allow_loopback_http the call fails before any request reaches the server.
    auto r = find_media_file(client, "mwb", "202701", "F", "EPUB");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(server.requests().empty());
    // file and ftp URLs are refused even after loopback HTTP is allowed.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        client.allow_loopback_http(true);
        auto g = client.get(
            url, true, [](long) { return true; }, [](std::span<const char>) { return true; });
        EXPECT_FALSE(g.has_value()) << url;
    }
}

TEST(HttpClientTest, StalledServerEndsWithAnErrorNotAHang) {
    LoopbackServer server;
    std::atomic<bool> done{false};
    server.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write("ab", 2);
                                     while (!done)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     return false;
                                 });
    });
    // A 1 s speed window. The server stalls after two bytes, so the call must fail within seconds.
    HttpClient client({.low_speed_time = std::chrono::seconds(1)});
    client.allow_loopback_http(true);
    auto start = std::chrono::steady_clock::now();
    auto r = client.get(
        server.base() + "/slow", false, [](long) { return true; },
        [](std::span<const char>) { return true; });
    done = true;
    EXPECT_FALSE(r.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A query has a whole-request bound too.
    done = false;
    // With the speed floor at zero, only the 500 ms query bound can end this call.
    client.set_limits({.low_speed_bytes = 0, .query_timeout = std::chrono::milliseconds(500)});
    r = client.get(
        server.base() + "/slow", true, [](long) { return true; },
        [](std::span<const char>) { return true; });
    done = true;
    EXPECT_FALSE(r.has_value());
}

TEST(FormEncode, KeepsUnreservedAndEncodesTheRest) {
    EXPECT_EQ(form_encode("aZ09-._*"), "aZ09-._*");
    // A space becomes `+`. `+`, `/`, `~` and each UTF-8 byte of é are percent-encoded with
    // upper-case hex.
    EXPECT_EQ(form_encode("a b+c/é~"), "a+b%2Bc%2F%C3%A9%7E");
}

TEST(MediaLinksConfigured, OnlyAnAddressOffTheReservedDomainLeadsSomewhere) {
    struct Case {
        const char* address;
        bool configured;
    };
    for (const Case& c :
         {Case{"", false}, Case{QUORVEL_MEDIA_LINKS_URL, false}, // the shipped placeholder
          Case{"https://api.publications.example", false}, Case{"http://media.example", false},
          Case{"http://media.example:8080/apis", false}, Case{"https://MEDIA.EXAMPLE", false},
          Case{"https://example", false}, Case{"https://media.example./x", false},
          Case{"https://user:pw@media.example", false}, Case{"media.example", false},
          Case{"http://127.0.0.1:9", true}, Case{"https://media.example.org", true},
          Case{"https://example.com", true}, Case{"https://notexample", true},
          Case{"https://media.example@host.org", true}, Case{"http://[::1]:8080", true}}) {
        EXPECT_EQ(media_links_configured(c.address), c.configured) << c.address;
    }
}

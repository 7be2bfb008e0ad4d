#include "docstore/doc_store.hpp"
#include "docstore_temp_dir.hpp"
#include "sync/relay_forwarder.hpp"
#include "util/json_body.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using nlohmann::json;
using sharing::relay_request;
using sharing::RelayCall;
using sharing::RelayClient;

namespace {

// A relay on 127.0.0.1 that answers each request with the next scripted raw
// bytes and keeps what it received, so headers are seen exactly as sent.
class RawServer {
  public:
    struct Script {
        std::string answer;
        std::chrono::milliseconds delay_before{0};
        std::chrono::milliseconds delay_after{0}; // keeps the socket open
        bool at_once = false;                     // answers the first bytes received
    };
    explicit RawServer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        for (const auto& script : scripts_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            std::string in;
            char buf[4096];
            while (true) {
                if (script.at_once && !in.empty())
                    break;
                const auto end = in.find("\r\n\r\n");
                if (end != std::string::npos) {
                    std::size_t want = 0;
                    const auto cl = in.find("Content-Length: ");
                    if (cl != std::string::npos && cl < end)
                        want = std::stoul(in.substr(cl + 16));
                    if (in.size() >= end + 4 + want)
                        break;
                }
                const auto n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(in);
            }
            std::this_thread::sleep_for(script.delay_before);
            (void)::send(c, script.answer.data(), script.answer.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(script.delay_after);
            ::close(c);
        }
    }
    std::vector<Script> scripts_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

std::string http_answer(int status, const std::string& body,
                        const std::string& type = "application/json") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// A relay built on cpp-httplib with scripted answers.
class HttpRelay {
  public:
    HttpRelay() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the server listens is lost, and the join would wait forever.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HttpRelay() {
        server_.stop();
        thread_.join();
    }
    httplib::Server& server() { return server_; }
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

const std::string unreachable = "Relais injoignable : ";

bool starts_with(const std::string& s, const std::string& p) {
    return s.rfind(p, 0) == 0;
}

// A list as the page reads it: each item's text on its own, which must read
// strictly; any other answer as it came.
json page_list(const std::vector<std::string>& items) {
    json out = json::array();
    for (const auto& text : items)
        out.push_back(json::parse(text));
    return out;
}

json page_json(const sharing::RelayAnswer& answer) {
    return answer.items ? page_list(*answer.items) : answer.json;
}

// The forwarder's reading of `inbox` as a loopback relay answers it.
auto inbox_answer(const std::string& inbox) {
    HttpRelay relay;
    relay.server().Get("/v1/s/inbox", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(inbox, "application/json");
    });
    RelayClient client;
    return relay_request(client, json(relay.url()), RelayCall{"GET", "/v1/s/inbox", "t", nullptr});
}

} // namespace

TEST(RelayForwarder, ChecksRunInOrderWithTheirTexts) {
    RawServer server({{http_answer(200, "{}")},
                      {http_answer(200, "{}")},
                      {http_answer(200, "{}")},
                      {http_answer(200, "{}")}});
    const std::string local = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string https_only = "Le relais doit être en https";
    const std::string credentials =
        "L’adresse du relais ne doit pas contenir d’identifiant ni de mot de passe";
    const std::optional<json> none;
    struct Case {
        std::optional<json> url;
        std::string method, path, token, expected; // "" = reaches the relay
    };
    const std::vector<Case> cases = {
        {none, "GET", "/v1/s/inbox", "t", "Relais non configuré"},
        {json(42), "GET", "/v1/s/inbox", "t", "Relais non configuré"},
        {json::object({{"a", 1}}), "GET", "/v1/s/inbox", "t", "Relais non configuré"},
        {none, "get", "/v2/x", "t", "Relais non configuré"},
        {json(""), "GET", "/v1/x", "t", https_only},
        {json("///"), "GET", "/v1/x", "t", https_only},
        {json("https://"), "GET", "/v1/x", "t", https_only},
        {json("HTTPS://relay.example"), "GET", "/v1/x", "t", https_only},
        {json("HTTP://localhost"), "GET", "/v1/x", "t", https_only},
        {json("http://192.168.1.20:8787"), "GET", "/v1/x", "t", https_only},
        {json("http://10.0.0.1"), "GET", "/v1/x", "t", https_only},
        {json("ftp://relay.example"), "GET", "/v1/x", "t", https_only},
        {json("relay.example"), "GET", "/v1/x", "t", https_only},
        {json("http://localhost.evil.net"), "GET", "/v1/x", "t", https_only},
        {json("http://localhost:80@evil.net"), "GET", "/v1/x", "t", credentials},
        {json("http://127.0.0.1.evil.net"), "GET", "/v1/x", "t", https_only},
        {json("http://user:pw@127.0.0.1"), "GET", "/v1/x", "t", credentials},
        {json("https://alice:s3cret@relay.example"), "GET", "/v1/x", "t", credentials},
        {json("https://alice@relay.example/"), "GET", "/v1/x", "t", credentials},
        {json("https://:s3cret@relay.example"), "GET", "/v1/x", "t", credentials},
        {json("https://@relay.example"), "GET", "/v1/x", "t", credentials},
        {json(local), "GET", std::string("/v1/s/inbox/a\0b", 15), "t", "Chemin refusé"},
        {json(local), "DELETE", "/v1/s/inbox/a\r\nX-Injected: 1", "t", "Chemin refusé"},
        {json(local), "DELETE", "/v1/s/inbox/a\nb", "t", "Chemin refusé"},
        {json(local), "DELETE", "/v1/s/inbox/a\tb", "t", "Chemin refusé"},
        {json(local), "DELETE",
         "/v1/s/inbox/a\x7f"
         "b",
         "t", "Chemin refusé"},
        {json("http://LOCALHOST"), "GET", "/v1/x", "t", https_only},
        {json("https://relay example"), "GET", "/v1/x", "t", https_only},
        {json(local), "GET", "/v2/x", "t", "Chemin refusé"},
        {json(local), "GET", "v1/x", "t", "Chemin refusé"},
        {json(local), "GET", "/v1/../admin", "t", "Chemin refusé"},
        {json(local), "GET", "/v1/a...b", "t", "Chemin refusé"},
        {json(local), "PATCH", "/v2/x", "t", "Chemin refusé"},
        {json(local), "get", "/v1/x", "t", "Méthode refusée"},
        {json(local), "PATCH", "/v1/x", "t", "Méthode refusée"},
        {json(local), "", "/v1/x", "t", "Méthode refusée"},
        {json(local), "GET", "/v1/x", "a\r\nX-Injected: 1", unreachable},
        {json(local), "GET", "/v1/x", std::string("a\0b", 3), unreachable},
        {json(local + "///"), "GET", "/v1/a", "t", ""},
        {json(local + "/base"), "GET", "/v1/b", "t", ""},
        {json(local), "DELETE", "/v1/c", "t", ""},
        {json(local), "DELETE", "/v1/s/inbox/%2E%2E%2Fa%00%0D%0A%20%23%3F%25%C3%A9", "t", ""},
    };
    RelayClient client(std::chrono::seconds(5));
    for (const auto& c : cases) {
        SCOPED_TRACE((c.url ? c.url->dump() : "none") + " " + c.method + " " + c.path);
        auto r = relay_request(client, c.url, RelayCall{c.method, c.path, c.token, nullptr});
        if (c.expected.empty()) {
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(r->status, 200);
        } else if (c.expected == unreachable) {
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(starts_with(r.error(), unreachable)) << r.error();
            EXPECT_GT(r.error().size(), unreachable.size());
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.expected);
        }
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(starts_with(seen[0], "GET /v1/a HTTP/1.1\r\n")) << seen[0];
    EXPECT_TRUE(starts_with(seen[1], "GET /base/v1/b HTTP/1.1\r\n")) << seen[1];
    EXPECT_TRUE(starts_with(seen[2], "DELETE /v1/c HTTP/1.1\r\n")) << seen[2];
    // An encoded id goes out as it is, neither decoded nor encoded again.
    EXPECT_TRUE(starts_with(
        seen[3], "DELETE /v1/s/inbox/%2E%2E%2Fa%00%0D%0A%20%23%3F%25%C3%A9 HTTP/1.1\r\n"))
        << seen[3];
    for (const auto& s : seen)
        EXPECT_EQ(s.find("X-Injected"), std::string::npos);
}

TEST(RelayForwarder, SendsTheRequestShape) {
    struct Case {
        std::string method, token;
        json body;
        std::string sent_body; // "" = no body at all
    };
    const std::vector<Case> cases = {
        {"POST", "", json{{"adminHash", "ab"}}, R"({"adminHash":"ab"})"},
        {"PUT", "tok", false, "false"},
        {"PUT", "tok", 0, "0"},
        {"PUT", "tok", "", R"("")"},
        {"GET", "tok", nullptr, ""},
        {"DELETE", "tok", nullptr, ""},
    };
    std::vector<RawServer::Script> scripts(cases.size(), {http_answer(200, "[]")});
    RawServer server(scripts);
    RelayClient client;
    const json url = "http://localhost:" + std::to_string(server.port()) + "/";
    for (const auto& c : cases) {
        auto r = relay_request(client, url, RelayCall{c.method, "/v1/sp/x", c.token, c.body});
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(page_json(*r), json::array());
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].method + " " + cases[i].body.dump());
        const auto& raw = seen[i];
        EXPECT_TRUE(starts_with(raw, cases[i].method + " /v1/sp/x HTTP/1.1\r\n"));
        EXPECT_NE(raw.find("\r\nAuthorization: Bearer " + cases[i].token + "\r\n"),
                  std::string::npos)
            << raw;
        const auto head_end = raw.find("\r\n\r\n");
        const std::string head = raw.substr(0, head_end);
        const std::string body = raw.substr(head_end + 4);
        EXPECT_EQ(body, cases[i].sent_body);
        if (cases[i].sent_body.empty()) {
            EXPECT_EQ(head.find("Content-Type"), std::string::npos) << head;
            EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
        } else {
            EXPECT_NE(head.find("\r\nContent-Type: application/json"), std::string::npos) << head;
        }
    }
}

TEST(RelayForwarder, HandsBackEveryStatusWithItsJson) {
    HttpRelay relay;
    relay.server().Get("/v1/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"error":"Personne inconnue"})", "application/json");
    });
    relay.server().Delete(
        "/v1/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    relay.server().Get("/v1/html", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<html><body>Internal error</body></html>", "text/html");
    });
    relay.server().Get("/v1/latin1", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("{\"name\":\"Andr\xe9\"}"), "application/json");
    });
    relay.server().Get("/v1/deep", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.get_param_value("n"));
        res.set_content(std::string(n, '[') + std::string(n, ']'), "application/json");
    });
    relay.server().Get("/v1/deep-object", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}",
                        "application/json");
    });
    relay.server().Get("/v1/huge", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\"" + std::string(sharing::relay_body_limit, 'a') + "\"",
                        "application/json");
    });
    RelayClient client;
    const json url = relay.url();
    auto call = [&](const std::string& method, const std::string& path) {
        return relay_request(client, url, RelayCall{method, path, "tok", nullptr});
    };
    auto missing = call("GET", "/v1/missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(sharing::to_json(*missing),
              (json{{"status", 404}, {"json", {{"error", "Personne inconnue"}}}}));
    auto empty = call("DELETE", "/v1/empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204);
    EXPECT_TRUE(empty->json.is_null());
    auto html = call("GET", "/v1/html");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, 500);
    EXPECT_TRUE(html->json.is_null());
    auto latin1 = call("GET", "/v1/latin1");
    ASSERT_TRUE(latin1);
    EXPECT_EQ(latin1->json["name"], "Andr\xEF\xBF\xBD");
    EXPECT_NO_THROW((void)sharing::to_json(*latin1).dump());
    // A list's items each nest up to the bound.
    auto deep_ok = call("GET", "/v1/deep?n=513");
    ASSERT_TRUE(deep_ok);
    EXPECT_TRUE(page_json(*deep_ok)[0].is_array());
    auto too_deep = call("GET", "/v1/deep?n=514");
    ASSERT_TRUE(too_deep);
    EXPECT_EQ(page_json(*too_deep), json::array({nullptr}));
    auto deep_object = call("GET", "/v1/deep-object");
    ASSERT_TRUE(deep_object);
    EXPECT_TRUE(deep_object->json.is_null());
    auto huge = call("GET", "/v1/huge");
    ASSERT_FALSE(huge);
    EXPECT_FALSE(starts_with(huge.error(), unreachable)) << huge.error();
    EXPECT_EQ(huge.error(), "Réponse trop volumineuse : plus de 16 Mio, la limite acceptée");
}

TEST(RelayForwarder, SendFailuresCarryThePrefixAndBodyFailuresDoNot) {
    RelayClient client(std::chrono::milliseconds(1500));
    const RelayCall get{"GET", "/v1/x", "tok", nullptr};

    auto closed =
        relay_request(client, json("http://127.0.0.1:" + std::to_string(closed_port())), get);
    ASSERT_FALSE(closed);
    // One prefix, then the French sentence of the cause and curl's own text.
    EXPECT_TRUE(starts_with(closed.error(), unreachable +
                                                "Connexion refusée : le serveur ne répond pas à "
                                                "cette adresse ("))
        << closed.error();

    // https spoken to a plain listener: the TLS handshake fails.
    RawServer plain({{http_answer(200, "{}"), {}, {}, true}});
    auto tls =
        relay_request(client, json("https://127.0.0.1:" + std::to_string(plain.port())), get);
    ASSERT_FALSE(tls);
    EXPECT_TRUE(starts_with(tls.error(), unreachable)) << tls.error();
    EXPECT_EQ(tls.error().find("timed out"), std::string::npos) << tls.error();

    // Headers complete, then the body stops short of its length.
    RawServer cut({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: "
                    "application/json\r\n\r\n{\"a\":"}});
    auto short_body =
        relay_request(client, json("http://127.0.0.1:" + std::to_string(cut.port())), get);
    ASSERT_FALSE(short_body);
    EXPECT_FALSE(starts_with(short_body.error(), unreachable)) << short_body.error();
    EXPECT_FALSE(short_body.error().empty());

    // Reached, but no answer within the time-out: said as such, not out of reach.
    RawServer silent({{http_answer(200, "{}"), std::chrono::milliseconds(2500)}});
    auto late =
        relay_request(client, json("http://127.0.0.1:" + std::to_string(silent.port())), get);
    ASSERT_FALSE(late);
    EXPECT_TRUE(starts_with(late.error(), "Pas de réponse du relais : ")) << late.error();

    // Headers in time, body never finished: a read failure.
    RawServer stalled({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n[{\"a\"",
                        std::chrono::milliseconds(0), std::chrono::milliseconds(2500)}});
    auto slow =
        relay_request(client, json("http://127.0.0.1:" + std::to_string(stalled.port())), get);
    ASSERT_FALSE(slow);
    EXPECT_FALSE(starts_with(slow.error(), unreachable)) << slow.error();
}

TEST(RelayForwarder, NoRedirectIsFollowed) {
    HttpRelay target;
    std::atomic<int> hits{0};
    target.server().Get("/v1/y", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("{}", "application/json");
    });
    RawServer redirect({{"HTTP/1.1 307 Temporary Redirect\r\nLocation: " + target.url() +
                         "/v1/y\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}});
    RelayClient client;
    auto r = relay_request(client, json("http://127.0.0.1:" + std::to_string(redirect.port())),
                           RelayCall{"GET", "/v1/x", "secret", nullptr});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 307);
    EXPECT_EQ(hits.load(), 0);
}

TEST(RelayForwarder, LoopbackBypassesAProxyVariable) {
    RawServer proxy({{http_answer(200, R"({"via":"proxy"})")}});
    RawServer relay(
        {{http_answer(200, R"({"via":"relay"})")}, {http_answer(200, R"({"via":"relay"})")}});
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    ::setenv("http_proxy", proxy_url.c_str(), 1);
    ::setenv("HTTPS_PROXY", proxy_url.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    RelayClient client;
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto r = relay_request(client, json("http://" + host + ":" + std::to_string(relay.port())),
                               RelayCall{"GET", "/v1/x", "secret", nullptr});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->json["via"], "relay");
    }
    ::unsetenv("http_proxy");
    ::unsetenv("HTTPS_PROXY");
    EXPECT_TRUE(proxy.requests().empty());
}

class RelayForwarderDoc : public TempDirTest {};

TEST_F(RelayForwarderDoc, ReadsTheAddressFromTheDocumentAtEachCall) {
    RawServer first({{http_answer(200, R"({"n":1})")}});
    RawServer second({{http_answer(200, R"({"n":2})")}});
    auto doc = docstore::DocStore::open(dir);
    ASSERT_TRUE(doc);
    RelayClient client;
    const RelayCall call{"GET", "/v1/x", "", nullptr};
    auto none = relay_request(client, **doc, call);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Relais non configuré");
    (*doc)->write_entries(
        "relay", {{"url", "http://127.0.0.1:" + std::to_string(first.port()) + "//"}}, "main");
    auto a = relay_request(client, **doc, call);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->json["n"], 1);
    (*doc)->write_entries("relay", {{"url", "http://localhost:" + std::to_string(second.port())}},
                          "main");
    auto b = relay_request(client, **doc, call);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->json["n"], 2);
}

TEST(RelayForwarder, DecodesBodiesSafely) {
    EXPECT_TRUE(sharing::decode_relay_body("").is_null());
    EXPECT_TRUE(sharing::decode_relay_body("not json").is_null());
    EXPECT_TRUE(sharing::decode_relay_body("{} trailing").is_null());
    EXPECT_EQ(sharing::decode_relay_body("[1,\"]\"]"), (json{1, "]"}));
    // Brackets inside strings do not count towards the depth.
    EXPECT_TRUE(sharing::decode_relay_body("\"" + std::string(600, '[') + "\"").is_string());
    EXPECT_TRUE(sharing::decode_relay_body(R"("\uZZZZ")").is_null());
    EXPECT_TRUE(sharing::decode_relay_body(R"("\ud8")").is_null());
    // What is not JSON stays refused.
    EXPECT_TRUE(sharing::decode_relay_body("[01e400]").is_null());
    EXPECT_TRUE(sharing::decode_relay_body("[1e400x]").is_null());
    EXPECT_TRUE(sharing::decode_relay_body("[1e]").is_null());
}

TEST(RelayForwarder, ReadsLoneSurrogateEscapesAsReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string body;
        json expected;
    } cases[] = {
        {R"("\ud800")", fffd},
        {R"("\uDC00")", fffd},
        {R"("a\uD800b")", "a" + fffd + "b"},
        {R"("\uD800\uD800\uDC00")", fffd + "\xF0\x90\x80\x80"},
        {R"("\uDC00\uD800")", fffd + fffd},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\uD800\u0041")", fffd + "A"},
        {R"("\uD800\n")", fffd + "\n"},
        // An escaped backslash: the text holds the six characters themselves.
        {R"("\\uD800")", "\\uD800"},
        {R"({"\uD800":1})", json{{fffd, 1}}},
        // Numbers the page reads as Infinity, which JSON carries as null.
        {R"([1e400,-1E+400,1e-400,"1e400"])", json{nullptr, nullptr, 0.0, "1e400"}},
        {R"({"a":)" + std::string(400, '9') + "}", json{{"a", nullptr}}},
        {"[" + std::string(300, '9') + "]", json{std::stod(std::string(300, '9'))}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sharing::decode_relay_body(c.body), c.expected) << c.body;
}

TEST(RelayForwarder, HandsBackAnInboxHoldingLoneSurrogatesItemByItem) {
    // What a relay holding phones' items as given answers: lone surrogate
    // escapes in an id, a box and a person beside a valid item.
    const std::string inbox =
        R"([{"id":"\ud800","person":"p1","msg":{"v":1,"iv":"aaaa","ct":"bbbb"}},)"
        R"({"id":"i2","person":"p1","msg":{"v":1,"iv":"\ud800","ct":"x\udc00"}},)"
        R"({"id":"i3","person":"\udc00","msg":{"v":1,"iv":"aaaa","ct":"bbbb"}},)"
        R"({"id":"","person":"p1","msg":null},)"
        R"({"id":"ok","person":"p1","msg":{"v":1,"iv":"aaaa","ct":"bbbb"}}])";
    auto r = inbox_answer(inbox);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    ASSERT_TRUE(r->items);
    const json list = page_list(*r->items);
    ASSERT_EQ(list.size(), 5u);
    const std::string fffd = "\xEF\xBF\xBD";
    // An id that would come back as other characters is no id.
    EXPECT_EQ(list[0],
              (json{{"person", "p1"}, {"msg", {{"v", 1}, {"iv", "aaaa"}, {"ct", "bbbb"}}}}));
    EXPECT_EQ(list[1]["msg"]["iv"], fffd);
    EXPECT_EQ(list[1]["msg"]["ct"], "x" + fffd);
    EXPECT_EQ(list[2]["person"], fffd);
    EXPECT_EQ(list[3]["id"], "");
    EXPECT_EQ(list[4]["id"], "ok");
    // The page receives the answer as UTF-8 JSON text.
    EXPECT_NO_THROW((void)sharing::to_json(*r).dump());
}

namespace {

// An inbox item as a relay hands it out.
std::string inbox_item(const std::string& id, const std::string& msg) {
    return R"({"id":)" + id + R"(,"person":"p1","msg":)" + msg + "}";
}

const std::string box = R"({"v":1,"iv":"aaaa","ct":"bbbb"})";

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// What the reader hands on, as the page reads it; null when incomplete.
json read_answer(util::JsonBodyReader& reader) {
    if (reader.incomplete())
        return nullptr;
    if (reader.is_list())
        return page_list(reader.take_items());
    return reader.finish_whole();
}

// The answer of one list fed in pieces of `step` bytes.
json read_list(const std::string& body, std::size_t step, std::size_t max_bytes = 200,
               std::size_t max_item = 60, std::size_t depth = 4) {
    util::JsonBodyReader reader({.bytes = max_bytes,
                                 .item_bytes = max_item,
                                 .item_values = 1000,
                                 .depth = depth,
                                 .items = 1000});
    for (std::size_t at = 0; at < body.size(); at += step)
        if (!reader.feed(std::string_view(body).substr(at, step)))
            break;
    return read_answer(reader);
}

} // namespace

TEST(RelayBodyReader, ReadsEachItemOfAListOnItsOwn) {
    const std::string big(100, 'x');
    const struct {
        std::string body;
        json expected;
    } cases[] = {
        {"[]", json::array()},
        {R"( [ 1 , "a" , null , {"b":[2]} ] )", json{1, "a", nullptr, {{"b", {2}}}}},
        {R"([{"id":"ok"}])", json::array({{{"id", "ok"}}})},
        // Too deep: acknowledged under its id when it has one.
        {R"([{"id":"d","m":)" + nested(4) + R"(},{"id":"ok"}])",
         json::array({{{"id", "d"}}, {{"id", "ok"}}})},
        {R"([{"m":)" + nested(5) + R"(,"id":"d"},7])", json::array({{{"id", "d"}}, 7})},
        {R"([{"m":)" + nested(5) + R"(},7])", json{nullptr, 7}},
        {"[" + nested(5) + ",7]", json{nullptr, 7}},
        // Too large, whatever the place of its id.
        {R"([{"m":")" + big + R"(","id":"l"},7])", json::array({{{"id", "l"}}, 7})},
        {R"([{"id":"l","m":")" + big + R"("},7])", json::array({{{"id", "l"}}, 7})},
        {R"([")" + big + R"(",7])", json{nullptr, 7}},
        {R"([{"id":7,"m":")" + big + R"("},7])", json{nullptr, 7}},
        // A later id replaces an earlier one; ids deeper down are not the item's.
        {R"([{"id":"a","id":"b","m":)" + nested(5) + "}]", json::array({{{"id", "b"}}})},
        {R"([{"id":"a","id":1,"m":)" + nested(5) + "}]", json{nullptr}},
        {R"([{"m":{"id":"in"},"n":)" + nested(5) + "}]", json{nullptr}},
        // Escapes inside strings do not end them.
        {R"([{"id":"q\"]","m":)" + nested(5) + R"(},"\\",7])",
         json::array({{{"id", "q\"]"}}, "\\", 7})},
        // An id that would not come back as sent: kept without it, or dropped.
        {R"([{"id":"\ud800","person":"p"}])", json::array({{{"person", "p"}}})},
        {R"([{"id":"\uDC00x"}])", json::array({json::object()})},
        {"[{\"id\":\"a\xff\",\"person\":\"p\"}]", json::array({{{"person", "p"}}})},
        {R"([{"id":"\ud800","m":)" + nested(5) + "}]", json{nullptr}},
        {R"([{"id":"\ud83d\ude00"}])", json::array({{{"id", "\xF0\x9F\x98\x80"}}})},
        {R"([{"id":"\ufffd"}])", json::array({{{"id", "\xEF\xBF\xBD"}}})},
        // An item that is not JSON on its own.
        {R"([{"id":"b","x":tru},7])", json::array({{{"id", "b"}}, 7})},
        {"[1 2,7]", json{nullptr, 7}},
        // A list that is not one JSON value.
        {"[1,]", nullptr},
        {"[,1]", nullptr},
        {"[1", nullptr},
        {"[1] x", nullptr},
        {"", nullptr},
        // Not a list: read whole.
        {R"({"a":[1]})", json{{"a", {1}}}},
        {R"({"a":)" + nested(4) + "}", nullptr},
    };
    for (const auto& c : cases)
        for (std::size_t step : {std::size_t{1}, std::size_t{7}, c.body.size() + 1})
            EXPECT_EQ(read_list(c.body, step), c.expected) << c.body << " in pieces of " << step;
}

// Random lists within the bounds, fed in random pieces: the answer is the one
// the whole body gives, so no cut between two pieces turns an item into a
// stub or drops it.
TEST(RelayBodyReader, ReadsAListInAnyPiecesAsTheWholeBody) {
    std::mt19937 rng(36);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto space = [&]() -> std::string {
        static const char* const spaces[] = {" ", "\n", "\t", "\r\n  "};
        return below(3) ? "" : spaces[below(4)];
    };
    auto text = [&] {
        static const char* const pieces[] = {"\\\"", "\\\\", "]",       ",",
                                             "{",    ":",    "\\u00e9", "\xC3\xA9"};
        std::string s = "\"";
        for (int n = below(8); n > 0; --n)
            s += below(2) ? std::string(1, static_cast<char>('a' + below(26))) : pieces[below(8)];
        return s + "\"";
    };
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        switch (below(depth > 3 ? 3 : 5)) {
        case 0:
            return text();
        case 1:
            return std::to_string(below(1000) - 500);
        case 2:
            return below(2) ? "true" : "null";
        case 3: {
            std::string s = "[" + space();
            for (int i = 0, n = below(4); i < n; ++i)
                s += (i ? space() + "," + space() : "") + value(depth + 1);
            return s + space() + "]";
        }
        default: {
            // Objects with an "id" now and then, at the top of an item or deeper.
            std::string s = "{" + space();
            for (int i = 0, n = below(4); i < n; ++i)
                s += (i ? space() + "," + space() : "") + (below(3) ? text() : "\"id\"") + space() +
                     ":" + space() + value(depth + 1);
            return s + space() + "}";
        }
        }
    };
    for (int round = 0; round < 20000; ++round) {
        std::string body = "[" + space();
        for (int i = 0, n = below(5); i < n; ++i)
            body += (i ? space() + "," + space() : "") + value(0);
        body += space() + "]";
        const json whole = util::decode_json_body(body, 512);
        ASSERT_TRUE(whole.is_array()) << body;
        util::JsonBodyReader reader({.bytes = 1u << 20,
                                     .item_bytes = 1u << 20,
                                     .item_values = 1u << 20,
                                     .depth = 512,
                                     .items = 1000});
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t step =
                1 + static_cast<std::size_t>(below(static_cast<int>(body.size())));
            ASSERT_TRUE(reader.feed(std::string_view(body).substr(at, step))) << body;
            at += step;
        }
        ASSERT_EQ(read_answer(reader), whole) << body;
    }
}

TEST(RelayBodyReader, StopsAListAtTheBoundAfterWholeItems) {
    std::string body = "[";
    for (int i = 0; i < 10; ++i)
        body += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(i) + R"(","m":")" +
                std::string(30, 'x') + R"("})";
    body += "]";
    util::JsonBodyReader reader(
        {.bytes = 200, .item_bytes = 60, .item_values = 100, .depth = 4, .items = 100});
    std::size_t fed = 0;
    while (fed < body.size() && reader.feed(std::string_view(body).substr(fed, 5)))
        fed += 5;
    EXPECT_TRUE(reader.cut());
    EXPECT_LT(fed, body.size());
    const json list = read_answer(reader);
    ASSERT_TRUE(list.is_array());
    ASSERT_GE(list.size(), 3u);
    ASSERT_LT(list.size(), 10u);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i]["id"], std::to_string(i));

    // Unreadable items cost only their id: a long run of them is read through.
    std::string junk = "[";
    for (int i = 0; i < 50; ++i)
        junk += std::string(R"({"m":")") + std::string(100, 'x') + R"("},)";
    junk += R"({"id":"ok"}])";
    const json read = read_list(junk, 64, 2000);
    ASSERT_EQ(read.size(), 51u);
    EXPECT_EQ(read.back(), (json{{"id", "ok"}}));

    util::JsonBodyReader whole(
        {.bytes = 200, .item_bytes = 60, .item_values = 100, .depth = 4, .items = 100});
    EXPECT_FALSE(whole.feed("\"" + std::string(300, 'a') + "\""));
    EXPECT_TRUE(whole.too_large());
}

TEST(RelayForwarder, ReadsAnInboxItemByItemBesideADeepItemAndAnOddId) {
    const std::string inbox = "[" + inbox_item(R"("deep")", R"({"v":1,"iv":)" + nested(600) + "}") +
                              "," + inbox_item(R"("\ud800")", box) + "," +
                              inbox_item(R"("ok")", box) + "]";
    auto r = inbox_answer(inbox);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->items) << r->json.dump();
    EXPECT_EQ(page_list(*r->items),
              json::array({{{"id", "deep"}},
                           {{"person", "p1"}, {"msg", json::parse(box)}},
                           {{"id", "ok"}, {"person", "p1"}, {"msg", json::parse(box)}}}));
}

TEST(RelayForwarder, ReadsAnInboxOverTheBoundUpToItAndTheRestNextTime) {
    // 170 messages of 100 KB from one phone, then a valid one: 17 MB.
    const std::string padding(100 * 1000, 'x');
    std::vector<std::string> items;
    for (int i = 0; i < 170; ++i)
        items.push_back(inbox_item("\"big" + std::to_string(i) + "\"",
                                   R"({"v":1,"iv":"aaaa","ct":")" + padding + "\"}"));
    items.push_back(inbox_item(R"("ok")", box));
    std::mutex mutex;
    HttpRelay relay;
    relay.server().Get("/v1/s/inbox", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        std::string body = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
            body += (i ? "," : "") + items[i];
        res.set_content(body + "]", "application/json");
    });
    RelayClient client;
    std::size_t runs = 0;
    std::vector<std::string> seen;
    while (runs < 3 && std::find(seen.begin(), seen.end(), "ok") == seen.end()) {
        ++runs;
        auto r =
            relay_request(client, json(relay.url()), RelayCall{"GET", "/v1/s/inbox", "t", nullptr});
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(r->items) << r->json.dump().substr(0, 200);
        const json list = page_list(*r->items);
        ASSERT_FALSE(list.empty());
        std::lock_guard lock(mutex);
        // Every item read whole and in order; acknowledged, it leaves the relay.
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i], json::parse(items[i])) << i;
            seen.push_back(list[i]["id"]);
        }
        items.erase(items.begin(), items.begin() + static_cast<long>(list.size()));
        EXPECT_LE(list.size() * padding.size(), sharing::relay_body_limit);
    }
    EXPECT_EQ(runs, 2u);
    EXPECT_EQ(seen.size(), 171u);
    EXPECT_TRUE(items.empty());
}

namespace {

util::JsonBodyLimits small_limits(std::size_t item_values, std::size_t items = 100) {
    return {
        .bytes = 2000, .item_bytes = 600, .item_values = item_values, .depth = 8, .items = items};
}

json read_with(const std::string& body, util::JsonBodyLimits limits, std::size_t step) {
    util::JsonBodyReader reader(limits);
    for (std::size_t at = 0; at < body.size(); at += step)
        if (!reader.feed(std::string_view(body).substr(at, step)))
            break;
    return read_answer(reader);
}

std::string repeated(const std::string& piece, std::size_t n, const std::string& between = ",") {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += (i ? between : "") + piece;
    return out;
}

} // namespace

// Many small values cost far more once read than their bytes: an item is
// bounded by both, and so is an answer read whole.
TEST(RelayBodyReader, BoundsAnItemByItsValuesAsWellAsItsBytes) {
    const std::string many = "[" + repeated("{}", 20) + "]"; // 41 bytes, 21 values
    const struct {
        std::string body;
        json expected;
    } cases[] = {
        {R"([{"id":"a","m":)" + many + R"(},{"id":"b","m":[1]}])",
         json::array({{{"id", "a"}}, {{"id", "b"}, {"m", {1}}}})},
        {R"([{"m":)" + many + R"(,"id":"a"}])", json::array({{{"id", "a"}}})},
        {"[" + many + ",7]", json{nullptr, 7}},
        {R"([{"m":)" + many + "},7]", json{nullptr, 7}},
        // Commas and brackets inside strings cost nothing.
        {R"([{"id":"s","m":")" + repeated("{}", 40) + R"("}])",
         json::array({{{"id", "s"}, {"m", repeated("{}", 40)}}})},
        // At the bound, read; one more value, unreadable.
        {"[[" + repeated("1", 19) + "]]", json::array({json(std::vector<int>(19, 1))})},
        {"[[" + repeated("1", 20) + "]]", json{nullptr}},
        // Read whole, the answer is bounded the same way.
        {R"({"a":)" + many + "}", nullptr},
        {R"({"a":[1,2]})", json{{"a", {1, 2}}}},
    };
    for (const auto& c : cases)
        for (std::size_t step : {std::size_t{1}, std::size_t{5}, c.body.size() + 1})
            EXPECT_EQ(read_with(c.body, small_limits(20), step), c.expected)
                << c.body << " in pieces of " << step;
    EXPECT_EQ(util::json_value_cost(R"({"a":[1,2],"b":"[,]"})"), 5u);
}

TEST(RelayBodyReader, ReadsABoundedNumberOfItemsPerAnswer) {
    const std::string body = "[" + repeated("{\"id\":\"x\"}", 30) + "]";
    util::JsonBodyReader reader(small_limits(20, 12));
    EXPECT_FALSE(reader.feed(body));
    EXPECT_TRUE(reader.cut());
    ASSERT_TRUE(reader.is_list());
    EXPECT_EQ(reader.take_items().size(), 12u);
    // Exactly at the bound, the list is whole.
    EXPECT_EQ(read_with("[" + repeated("1", 12) + "]", small_limits(20, 12), 3).size(), 12u);
}

// A byte order mark before a list: the list is still read item by item, so
// one deep item does not make the whole answer unreadable.
TEST(RelayBodyReader, SkipsAByteOrderMarkBeforeTheItems) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string body;
        json expected;
    } cases[] = {
        {bom + R"([{"id":"d","m":)" + nested(20) + R"(},{"id":"ok"}])",
         json::array({{{"id", "d"}}, {{"id", "ok"}}})},
        {bom + " [1]", json{1}},
        {bom + R"({"a":1})", json{{"a", 1}}},
        // Only one mark, only at the start; part of one is no mark.
        {bom + bom + "[1]", nullptr},
        {"\xEF\xBB[1]", nullptr},
        {" " + bom + "[1]", nullptr},
        // A mark inside an item is not JSON to the page.
        {"[" + bom + "1,2]", json{nullptr, 2}},
    };
    for (const auto& c : cases)
        for (std::size_t step : {std::size_t{1}, std::size_t{2}, c.body.size() + 1})
            EXPECT_EQ(read_with(c.body, small_limits(20), step), c.expected)
                << c.body << " in pieces of " << step;
}

// The relay sends the first items, then nothing until the time-out: the
// whole items read are the answer, and the next exchange brings the rest
// once they are acknowledged.
TEST(RelayForwarder, KeepsTheWholeItemsReadBeforeTheTimeOut) {
    RelayClient client(std::chrono::milliseconds(1500));
    const RelayCall get{"GET", "/v1/s/inbox", "t", nullptr};
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nContent-Type: "
                             "application/json\r\n\r\n";
    RawServer slow({{head + R"([{"id":"a","person":"p"}, 7 ,{"id":"c","per)",
                     std::chrono::milliseconds(0), std::chrono::milliseconds(2500)},
                    {head + "[1,", std::chrono::milliseconds(0), std::chrono::milliseconds(2500)}});
    const json url = "http://127.0.0.1:" + std::to_string(slow.port());
    auto r = relay_request(client, url, get);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    ASSERT_TRUE(r->items);
    EXPECT_EQ(page_list(*r->items), json::array({{{"id", "a"}, {"person", "p"}}, 7}));
    auto one = relay_request(client, url, get);
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(page_json(*one), json{1});
}

// Without a length, a relay closing the connection mid-list ends the body
// there: the answer is incomplete and says so.
TEST(RelayForwarder, SaysAListCutShortIsIncomplete) {
    RawServer cut({{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: "
                    "close\r\n\r\n[{\"id\":\"a\"},{\"id\":\"b\""}});
    RelayClient client;
    auto r = relay_request(client, json("http://127.0.0.1:" + std::to_string(cut.port())),
                           RelayCall{"GET", "/v1/s/inbox", "t", nullptr});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Réponse du relais incomplète : la liste s’arrête avant sa fin");
}

// 17 messages of about 1 MiB of empty objects from one phone beside a valid
// one: each is unreadable by its number of values, comes back as its id, and
// what reaches the page is small.
TEST(RelayForwarder, HandsBackAnInboxOfManySmallValuesAsIdsAndTexts) {
    const std::string values = "[" + repeated("{}", 340 * 1024) + "]";
    std::string inbox = "[";
    for (int i = 0; i < 17; ++i)
        inbox += inbox_item("\"v" + std::to_string(i) + "\"", values) + ",";
    inbox += inbox_item(R"("ok")", box) + "]";
    ASSERT_LT(inbox_item(R"("v0")", values).size(), sharing::relay_item_limit);
    auto r = inbox_answer(inbox);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->items);
    ASSERT_EQ(r->items->size(), 18u);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ((*r->items)[static_cast<std::size_t>(i)],
                  json({{"id", "v" + std::to_string(i)}}).dump());
    EXPECT_EQ(json::parse(r->items->back()), json::parse(inbox_item(R"("ok")", box)));
    EXPECT_LT(sharing::to_json(std::move(*r)).dump().size(), 1000u);
}

// Items the page cannot acknowledge stay at the relay: a bound on their
// number would hand over the same ones at every exchange and never what
// follows them. Only the byte bound ends a list.
TEST(RelayForwarder, HandsOverAValidItemBehindAnyNumberOfJunkItems) {
    const struct {
        const char* what;
        std::string junk;
        int count;
    } cases[] = {
        {"null", "null", 1000},
        {"numeric ids", R"({"id":7,"person":"p1","msg":null})", 1000},
        {"tiny items", R"({"id":"t","person":"nobody","msg":null})", 200000},
    };
    for (const auto& c : cases) {
        std::string inbox = "[";
        for (int i = 0; i < c.count; ++i)
            inbox += c.junk + ",";
        inbox += inbox_item(R"("ok")", box) + "]";
        auto r = inbox_answer(inbox);
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        ASSERT_TRUE(r->items) << c.what;
        ASSERT_EQ(r->items->size(), static_cast<std::size_t>(c.count) + 1) << c.what;
        EXPECT_EQ(json::parse(r->items->back()), json::parse(inbox_item(R"("ok")", box))) << c.what;
    }
}

TEST(RelayForwarder, HandsAnInboxToThePageWithEachItemsTextOnceAsTheRelaySentIt) {
    // Backslashes are the worst case: each one, escaped once more on the way,
    // would double the item.
    std::vector<std::string> items;
    std::string inbox = "[";
    for (int i = 0; i < 3; ++i) {
        items.push_back(R"({"id":"b)" + std::to_string(i) + R"(","person":"anne","msg":")" +
                        repeated("\\\\", 1000 + i, "") + "\"}");
        inbox += (i ? "," : "") + items.back();
    }
    inbox += "]";
    auto r = inbox_answer(inbox);
    ASSERT_TRUE(r) << r.error();
    const auto bytes = sharing::to_page_bytes(std::move(*r));
    const std::string text(bytes.begin(), bytes.end());
    const auto end = text.find('\n');
    ASSERT_NE(end, std::string::npos);
    const json head = json::parse(text.substr(0, end));
    EXPECT_EQ(head["status"], 200);
    EXPECT_TRUE(head["json"].is_null());
    ASSERT_EQ(head["lengths"].size(), items.size());
    std::size_t at = end + 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto n = head["lengths"][i].get<std::size_t>();
        EXPECT_EQ(text.substr(at, n), items[i]) << i;
        at += n;
    }
    EXPECT_EQ(at, text.size());
}

TEST(RelayForwarder, ASilentRelayOnAReusedConnectionIsNotSaidOutOfReach) {
    HttpRelay relay;
    relay.server().Get("/v1/quick", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    relay.server().Get("/v1/silent", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        res.set_content("{}", "application/json");
    });
    RelayClient client(std::chrono::milliseconds(1500));
    const json url = relay.url();
    ASSERT_TRUE(relay_request(client, url, RelayCall{"GET", "/v1/quick", "t", nullptr}));
    // The same connection, kept from the first call.
    auto late = relay_request(client, url, RelayCall{"GET", "/v1/silent", "t", nullptr});
    ASSERT_FALSE(late);
    EXPECT_TRUE(starts_with(late.error(), "Pas de réponse du relais : ")) << late.error();
}

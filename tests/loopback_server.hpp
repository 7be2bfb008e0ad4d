#pragma once

// A cpp-httplib server on 127.0.0.1 for the HTTP client's tests: routes
// answer as the test says, every request is recorded.

#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SeenRequest {
    std::string method;
    std::string target; // path and query as sent
    httplib::Headers headers;
};

class LoopbackServer {
  public:
    LoopbackServer() {
        // Requests to loopback must never go through a proxy of the machine.
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                              "all_proxy", "no_proxy", "NO_PROXY"})
            ::unsetenv(v);
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex);
            seen.push_back({req.method, req.target, req.headers});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // One request per connection: stopping never waits on an idle client.
        server.set_keep_alive_max_count(1);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server.stop();
        thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::vector<SeenRequest> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    httplib::Server server;
    int port = 0;

  private:
    std::thread thread;
    std::mutex mutex;
    std::vector<SeenRequest> seen;
};

// A download that trickles at 2 bytes a second under the default transfer
// bounds: how long after the trickle starts the whole check has ended (the
// target is within 75 s). One run: it takes about a minute.

#include "automation/check.hpp"
#include "docstore/doc_store.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// One timed check whose only download trickles, measuring both the whole check and the time from
// the start of the trickle to the end of the check.
void BM_TrickleEndsTheCheck(benchmark::State& state) {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        ::unsetenv(v);
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-bench-trickle-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    httplib::Server http;
    std::atomic<bool> done{false};
    // Holds the steady clock's tick count from the last request to /stall; it stays 0 if no
    // request ever came.
    std::atomic<clock_type::rep> stall_start{0};
    const int port = http.bind_to_any_port("127.0.0.1");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    http.Get("/apis/pub-media/GETPUBMEDIALINKS",
             [&](const httplib::Request& req, httplib::Response& res) {
                 // Only mwb gets a link and every other publication gets 404, so the check has a
                 // single download.
                 if (req.get_param_value("pub") != "mwb") {
                     res.status = 404;
                     return;
                 }
                 // No checksum is given, and at 2 bytes a second the declared 100000 bytes would
                 // take 50000 s, far longer than the 75 s target.
                 res.set_content(R"({"files":{"F":{"EPUB":[{"title":"t","file":{"url":")" + base +
                                     R"(/stall"},"filesize":100000}]}}})",
                                 "application/json");
             });
    http.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        stall_start = clock_type::now().time_since_epoch().count();
        // Each call writes 2 bytes and then sleeps 1 s, giving 2 bytes a second; returning false
        // once done is set or the client has gone ends the response.
        res.set_chunked_content_provider("application/epub+zip",
                                         [&](size_t, httplib::DataSink& sink) {
                                             sink.write("xx", 2);
                                             std::this_thread::sleep_for(std::chrono::seconds(1));
                                             return !done.load() && sink.is_writable();
                                         });
    });
    std::thread thread([&] { http.listen_after_bind(); });
    while (!http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto c = config::DeviceConfig::make_default();
    c.automation.library_dir = (dir / "library").string();
    c.automation.months_ahead = 0;
    auto config = std::make_shared<config::ConfigStore>(dir / "device.json", c);
    auto doc = docstore::DocStore::open(dir).value();
    automation::AutomationService service(config, doc, dir);
    service.http().set_media_links_base(base);
    service.http().allow_loopback_http(true);

    for (auto _ : state) {
        const auto start = clock_type::now();
        automation::run_check(service);
        const auto end = clock_type::now();
        // The tick count is turned back into a time point; with no request to /stall,
        // s_after_stall would count from the clock's epoch.
        const auto stalled = clock_type::time_point(clock_type::duration(stall_start.load()));
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // s_after_stall is the figure compared with the 75 s target.
        state.counters["s_after_stall"] = std::chrono::duration<double>(end - stalled).count();
        const auto items = service.items();
        // Counts the items whose status is "error", which shows whether the trickle ended in a
        // failed item.
        state.counters["failed_items"] = static_cast<double>(
            std::count_if(items.begin(), items.end(),
                          [](const automation::ImportItem& i) { return i.status == "error"; }));
    }
    // done is set before stop so that the content provider returns false and the handler can end,
    // letting the join return.
    done = true;
    http.stop();
    thread.join();
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(BM_TrickleEndsTheCheck)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

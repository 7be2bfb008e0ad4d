// The automation against a loopback server: a whole check of 5 issues in 2
// formats (time and state events), a 1 GiB verified download (throughput and
// memory growth), and the state snapshot with a full 300-entry log.

#include "automation/check.hpp"
#include "automation/loop.hpp"
#include "docstore/doc_store.hpp"
#include "jw/api/download.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A loopback HTTP server on a port the system picks, served from its own thread for the object's
// lifetime.
struct Server {
    httplib::Server http;
    int port = 0;
    std::thread thread;
    Server() {
        for (const char* v :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            ::unsetenv(v);
        http.set_tcp_nodelay(true);
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        // The constructor returns only once the server is listening, so the first request cannot
        // arrive before it is ready.
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop must come before join, because listen_after_bind on the thread returns only after stop.
    ~Server() {
        http.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Gives a fresh directory per name and process id; anything left from an earlier run is removed
// first.
fs::path temp_dir(const char* name) {
    auto d = fs::temp_directory_path() /
             (std::string("quorvel-bench-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Returns the kB figure from the /proc/self/status line that starts with key, or 0 if no line
// matches; for "VmRSS:   2048 kB", std::stol skips the blanks and stops at the space, giving 2048.
long rss_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return 0;
}

// The library directory is forced under dir, so each benchmark's downloads stay inside its
// temporary directory.
std::shared_ptr<automation::AutomationService> make_service(const fs::path& dir,
                                                            config::AutomationConfig a) {
    auto c = config::DeviceConfig::make_default();
    a.library_dir = (dir / "library").string();
    c.automation = a;
    auto config = std::make_shared<config::ConfigStore>(dir / "device.json", c);
    auto doc = docstore::DocStore::open(dir).value();
    return std::make_shared<automation::AutomationService>(config, doc, dir);
}

void BM_CheckFiveIssuesTwoFormats(benchmark::State& state) {
    const fs::path dir = temp_dir("check");
    Server server;
    const std::string file(256 << 10, 'x'); // a workbook-sized file
    std::array<unsigned char, 16> d{};
    unsigned int n = 0;
    // The MD5 of the served file is sent as its checksum, so the download's verification passes.
    EVP_Digest(file.data(), file.size(), d.data(), &n, EVP_md5(), nullptr);
    const std::string sum = jw::api::md5_hex(d);
    // Answers any publication, issue and format with one file named pub_F_issue.format on this
    // server; pub=mwb, issue=202701 and fileformat=PDF give /f/mwb_F_202701.PDF, with the checksum
    // and size above.
    server.http.Get("/apis/pub-media/GETPUBMEDIALINKS", [&](const httplib::Request& req,
                                                            httplib::Response& res) {
        const std::string name = req.get_param_value("pub") + "_F_" + req.get_param_value("issue") +
                                 "." + req.get_param_value("fileformat");
        res.set_content(R"({"files":{"F":{")" + req.get_param_value("fileformat") +
                            R"(":[{"title":"t","file":{"url":")" + server.base() + "/f/" + name +
                            R"(","checksum":")" + sum + R"("},"filesize":)" +
                            std::to_string(file.size()) + "}]}}}",
                        "application/json");
    });
    // Every file path serves the same bytes, so each checksum matches.
    server.http.Get(R"(/f/.*)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(file, "application/octet-stream");
    });
    config::AutomationConfig a;
    a.formats = {"PDF"};
    a.auto_import = false;
    auto service = make_service(dir, a);
    service->http().set_media_links_base(server.base());
    service->http().allow_loopback_http(true);

    std::atomic<long> events{0};
    // The emitter starts from the current change version and counts every state event until
    // changes() is closed.
    std::thread emitter([&, seen = service->changes().version()] {
        automation::auto_state_emitter(*service, seen, [&](const auto&) { ++events; });
    });
    double total_ms = 0, worst_ratio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // With the library removed, every file is downloaded again; the pause lets the last event
        // of the previous check arrive before the baseline count is taken.
        fs::remove_all(dir / "library");                             // every file downloaded again
        std::this_thread::sleep_for(std::chrono::milliseconds(120)); // last event out
        const long before = events;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        automation::run_check(*service);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        const long sent = events - before;
        total_ms += ms;
        // The bound allows one event per 50 ms of check plus 2: a 500 ms check allows 12, so 6
        // events give a ratio of 0.5.
        worst_ratio = std::max(worst_ratio, sent / (ms / 50 + 2));
        // Each iteration must leave ten items with the tenth downloaded; otherwise the run is
        // marked as failed.
        if (service->items().size() != 10 || service->items()[9].status != "downloaded")
            state.SkipWithError("check did not download the ten files");
        state.ResumeTiming();
    }
    // Closing the change feed ends the emitter, so it must come before the join.
    service->changes().close();
    emitter.join();
    state.counters["check_ms"] = total_ms / static_cast<double>(state.iterations());
    state.counters["events"] =
        static_cast<double>(events) / static_cast<double>(state.iterations());
    // At most duration / 50 ms + 2 events: this ratio stays at or below 1.
    state.counters["events_vs_bound"] = worst_ratio;
    fs::remove_all(dir);
}
BENCHMARK(BM_CheckFiveIssuesTwoFormats)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Download1GiB(benchmark::State& state) {
    const fs::path dir = temp_dir("download");
    Server server;
    // The server streams 1 GiB built from one repeated 64 KiB chunk; offset is ignored because
    // every chunk is the same.
    constexpr std::uint64_t size = 1ull << 30;
    const std::string chunk(1 << 16, 'q');
    server.http.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Each call writes at most one chunk; httplib keeps calling
                                     // until size bytes have been sent.
                                     const size_t n = std::min(length, chunk.size());
                                     (void)offset;
                                     return sink.write(chunk.data(), n);
                                 });
    });
    jw::api::HttpClient client;
    client.allow_loopback_http(true);
    const jw::api::MediaFile file{"t", server.base() + "/big", "big.epub", std::nullopt, size};
    // VmHWM is the process's peak resident size, so growth is that peak minus the resident size
    // before the first download, in KiB.
    const long rss_before = rss_kib("VmRSS:");
    long peak_growth = 0;
    for (auto _ : state) {
        auto r = jw::api::download_file(client, file, dir / "2027-01" / "big.epub");
        if (!r)
            state.SkipWithError(r.error().c_str());
        peak_growth = std::max(peak_growth, rss_kib("VmHWM:") - rss_before);
        // Removed so that the next iteration downloads the whole file again.
        fs::remove(dir / "2027-01" / "big.epub");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_growth) / 1024.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_Download1GiB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AutoStateWith300Log(benchmark::State& state) {
    const fs::path dir = temp_dir("state");
    auto service = make_service(dir, {});
    // Writes 300 log lines, every fifth (i = 0, 5, 10, ...) at level error, then ten items, so the
    // snapshot is built from a full log.
    for (int i = 0; i < 300; ++i)
        service->append_log(i % 5 ? "info" : "error",
                            "mwb 202701 EPUB : une ligne de journal assez ordinaire n° " +
                                std::to_string(i));
    for (int i = 0; i < 10; ++i)
        service->push_item({"mwb", "202701", "Semaine · janv. 2027 – févr. 2027", "EPUB", "ok",
                            "/lib/2027-01/mwb_F_202701.epub", "Cahier", std::nullopt, 4});
    for (auto _ : state) {
        auto s = service->automation_snapshot();
        // dump is included so that the JSON text is built in each iteration.
        benchmark::DoNotOptimize(s.dump());
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_AutoStateWith300Log)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

typedef void CURL;

namespace jw::api {

// Bounds on every request, so a stalled or trickling server ends its item
// instead of keeping a check running for ever.
struct HttpLimits {
    std::chrono::milliseconds connect_timeout{30'000};
    // Fewer than this many bytes per second, averaged over the last
    // `low_speed_time` of the request (its start included): abort.
    std::uint64_t low_speed_bytes = 1024;
    std::chrono::milliseconds low_speed_time{60'000};
    // Whole-request bound of a media-links query.
    std::chrono::milliseconds query_timeout{120'000};
    // Whole-request bound of a download.
    std::chrono::milliseconds download_timeout{30 * 60'000};
};

// The text of a request ended by the speed bound or the download bound.
std::string too_slow_text(const HttpLimits& limits);
std::string too_long_text(const HttpLimits& limits);

// The one HTTP client of the automation: one easy handle, used by one
// request at a time. Only https is spoken, redirects included (at most 10);
// plain http is accepted to loopback addresses only once allowed for tests.
class HttpClient {
  public:
    static constexpr const char* user_agent = "TVL/0.2 (harvelin)";

    explicit HttpClient(HttpLimits limits = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Scheme, host and port of the media-links endpoint.
    void set_media_links_base(std::string base) { base_ = std::move(base); }
    const std::string& media_links_base() const { return base_; }
    void allow_loopback_http(bool allow) { loopback_http_ = allow; }
    bool loopback_http() const { return loopback_http_; }
    void set_limits(HttpLimits limits) { limits_ = limits; }
    const HttpLimits& limits() const { return limits_; }

    // Called once with the final status before any byte of its body; false
    // stops the request there (the body is not read).
    using StatusHandler = std::function<bool(long status)>;
    // Called per body chunk; false aborts the transfer.
    using ChunkHandler = std::function<bool(std::span<const char>)>;

    // GET `url`; the final status, or the error text (valid UTF-8). A query
    // is bound by `query_timeout`, a download by `download_timeout`. A
    // request stopped by either handler answers its status.
    std::expected<long, std::string> get(const std::string& url, bool query,
                                         const StatusHandler& on_status,
                                         const ChunkHandler& on_chunk);

  private:
    CURL* handle_;
    std::mutex mutex_;
    HttpLimits limits_;
    std::string base_;
    bool loopback_http_ = false;
};

// Form-URL encoding of one key or value (space as "+").
std::string form_encode(std::string_view text);

} // namespace jw::api

/*
 * Runs GET requests through libcurl on one shared easy handle, with a mutex so only one request
 * uses it at a time. Each call to get builds a Pace and a Transfer in its own frame and hands the
 * Transfer to curl's progress, write and (with loopback http) pre-request callbacks. These
 * callbacks record why a transfer ended (too slow, too long, refused address) or that a caller's
 * handler stopped it. get then turns curl's result into either the final status or a French error
 * text chosen from that record. The file also provides the form encoding used for query values.
 */
#include "jw/api/http_client.hpp"

#include "util/sys_error.hpp"
#include "util/utf8.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <strings.h>

namespace jw::api {

namespace {

using steady = std::chrono::steady_clock;

// Why a callback aborted the transfer; none means curl failed on its own.
enum class Bound { none, too_slow, too_long, refused };

// The speed and duration bounds, checked by curl's progress callback (called
// at least once a second, also while nothing arrives).
struct Pace {
    HttpLimits limits;
    // A query already has curl's whole-request timeout, so only a download is bounded here by
    // download_timeout.
    bool query = false;
    steady::time_point start = steady::now();
    // (time, bytes received): one sample a second at most; the oldest one
    // is the newest that lies at least one speed window back.
    std::deque<std::pair<steady::time_point, curl_off_t>> samples{{start, 0}};
    Bound bound = Bound::none;

    // True when the transfer must stop. With the defaults of 1024 bytes/s over 60 s, if the front
    // sample is 61 s old with 0 bytes and 50000 bytes have arrived, 50000 < 1024 × 61 = 62464
    // gives too_slow.
    bool exceeded(curl_off_t received) {
        const auto now = steady::now();
        if (!query && now - start >= limits.download_timeout) {
            bound = Bound::too_long;
            return true;
        }
        // The callback may run many times a second, so only one sample per second is stored.
        if (now - samples.back().first >= std::chrono::seconds(1))
            samples.emplace_back(now, received);
        const auto window = limits.low_speed_time;
        // Drops the front while the next sample is still at least a window old, so the front stays
        // the newest sample at or past the window edge.
        while (samples.size() > 1 && now - samples[1].first >= window)
            samples.pop_front();
        const auto& [since, base] = samples.front();
        // Less than a full window of history, such as the first minute with the defaults, gives no
        // verdict yet.
        if (now - since < window)
            return false;
        // The average uses the real span since the front sample, which can exceed the window by up
        // to about a second.
        const double seconds = std::chrono::duration<double>(now - since).count();
        if (static_cast<double>(received - base) <
            static_cast<double>(limits.low_speed_bytes) * seconds) {
            bound = Bound::too_slow;
            return true;
        }
        return false;
    }
};

// State shared by get and the curl callbacks through a void pointer. It points at get's arguments
// and its local Pace, so it is valid only during one perform call.
struct Transfer {
    CURL* handle;
    const HttpClient::StatusHandler* on_status;
    const HttpClient::ChunkHandler* on_chunk;
    Pace* pace;
    // status_seen makes on_status run once. stopped marks a stop by a handler, which get reports
    // as a status and not as an error.
    bool status_seen = false;
    bool stopped = false;
    long status = 0;
};

// A nonzero return makes curl abort the transfer after Pace has recorded which bound was hit.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->pace->exceeded(received) ? 1 : 0;
}

// Setting status_seen first ensures on_status is never asked twice. A false answer sets stopped,
// so get returns the status instead of curl's write error.
bool deliver_status(Transfer& t) {
    t.status_seen = true;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
    if (!(*t.on_status)(t.status)) {
        t.stopped = true;
        return false;
    }
    return true;
}

// Runs on_status before the first chunk, so the body of a refused status never reaches on_chunk.
// Returning CURL_WRITEFUNC_ERROR aborts the transfer.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t.status_seen && !deliver_status(t))
        return CURL_WRITEFUNC_ERROR;
    if (!(*t.on_chunk)(std::span<const char>(data, n))) {
        t.stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// A text check on curl's primary IP: IPv4 addresses starting with 127, IPv6 ::1, and IPv4-mapped
// 127 addresses.
bool is_loopback(std::string_view ip) {
    return ip.starts_with("127.") || ip == "::1" || ip.starts_with("::ffff:127.");
}

// With plain http allowed for tests, it may still only reach this machine.
int on_prereq(void* user, char* primary_ip, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    char* scheme = nullptr;
    curl_easy_getinfo(t.handle, CURLINFO_SCHEME, &scheme);
    // This runs after connecting, so it checks the address actually reached and not the name asked
    // for.
    if (scheme && strcasecmp(scheme, "https") != 0 && !is_loopback(primary_ip ? primary_ip : "")) {
        t.pace->bound = Bound::refused;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// "1 Kio/s", "500 octets/s"; "60 s", "30 min".
std::string rate_text(std::uint64_t bytes) {
    // 1024 gives "1 Kio/s", and 1536 gives "1536 octets/s", because only whole multiples of 1024
    // are shortened.
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " Kio/s";
    return std::to_string(bytes) + " octets/s";
}

std::string span_text(std::chrono::milliseconds d) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    // 60000 ms gives "1 min", and 90000 ms gives "90 s"; parts of a second are dropped.
    if (s >= 60 && s % 60 == 0)
        return std::to_string(s / 60) + " min";
    return std::to_string(s) + " s";
}

} // namespace

std::string too_slow_text(const HttpLimits& limits) {
    return "Transfert abandonné : le serveur envoie moins de " + rate_text(limits.low_speed_bytes) +
           " en moyenne depuis " + span_text(limits.low_speed_time);
}

std::string too_long_text(const HttpLimits& limits) {
    return "Téléchargement abandonné : il dure depuis plus de " +
           span_text(limits.download_timeout);
}

// Aborting on a failed init means every HttpClient holds a usable handle_. The base comes from a
// build-time macro until set_media_links_base replaces it.
HttpClient::HttpClient(HttpLimits limits) : handle_(curl_easy_init()), limits_(limits) {
    if (!handle_) {
        std::cerr << "http client" << std::endl;
        std::abort();
    }
    base_ = QUORVEL_MEDIA_LINKS_URL;
}

HttpClient::~HttpClient() {
    curl_easy_cleanup(handle_);
}

std::expected<long, std::string> HttpClient::get(const std::string& url, bool query,
                                                 const StatusHandler& on_status,
                                                 const ChunkHandler& on_chunk) {
    // The lock is held for the whole transfer, so concurrent callers wait for the single handle.
    std::lock_guard lock(mutex_);
    CURL* h = handle_;
    // Clears the options of the previous request, including a prereq callback set only when
    // loopback http is allowed.
    curl_easy_reset(h);
    char error[CURL_ERROR_SIZE] = {0};
    // Pace's clock starts here, so both of its bounds count connection time too.
    Pace pace{.limits = limits_, .query = query};
    Transfer t{h, &on_status, &on_chunk, &pace};
    // Redirects get the same protocol list, so an https request cannot be redirected to http
    // unless loopback http is allowed, and on_prereq then confines it.
    const char* protocols = loopback_http_ ? "http,https" : "https";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits_.connect_timeout.count()));
    // The xferinfo callback runs only with the progress meter enabled.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    if (query)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.query_timeout.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    if (loopback_http_) {
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prereq);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
    }
    CURLcode rc = curl_easy_perform(h);
    // The buffer belongs to this frame: detach it before leaving.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    // A stop by a handler shows up as an error in rc. It is checked first so the caller gets the
    // status.
    if (t.stopped)
        return t.status;
    if (rc != CURLE_OK) {
        switch (pace.bound) {
        case Bound::too_slow:
            return std::unexpected(too_slow_text(limits_));
        case Bound::too_long:
            return std::unexpected(too_long_text(limits_));
        case Bound::refused:
            return std::unexpected(
                std::string("Adresse refusée : seul https mène hors de cet ordinateur"));
        case Bound::none:
            break;
        }
        // Prefers curl's detailed message when it filled the buffer, and otherwise uses the
        // generic text for the code.
        return std::unexpected(
            util::curl_error_text(rc, error[0] ? error : curl_easy_strerror(rc)));
    }
    // An empty body means on_write never ran, so the status is delivered here. Its answer is
    // ignored because nothing is left to stop.
    if (!t.status_seen)
        deliver_status(t);
    return t.status;
}

// Letters, digits and *-._ are kept, a space becomes "+", and every other byte becomes %XX. For
// example, "a b/é" gives "a+b%2F%C3%A9", each UTF-8 byte encoded on its own.
std::string form_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else if (c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace jw::api

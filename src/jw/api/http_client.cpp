#include "jw/api/http_client.hpp"

#include "util/utf8.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <strings.h>

namespace jw::api {

namespace {

struct Transfer {
    CURL* handle;
    const HttpClient::StatusHandler* on_status;
    const HttpClient::ChunkHandler* on_chunk;
    bool status_seen = false;
    bool stopped = false;
    long status = 0;
};

bool deliver_status(Transfer& t) {
    t.status_seen = true;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
    if (!(*t.on_status)(t.status)) {
        t.stopped = true;
        return false;
    }
    return true;
}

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

bool is_loopback(std::string_view ip) {
    return ip.starts_with("127.") || ip == "::1" || ip.starts_with("::ffff:127.");
}

// With plain http allowed for tests, it may still only reach this machine.
int on_prereq(void* user, char* primary_ip, char*, int, int) {
    auto* handle = static_cast<CURL*>(user);
    char* scheme = nullptr;
    curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
    if (scheme && strcasecmp(scheme, "https") != 0 && !is_loopback(primary_ip ? primary_ip : ""))
        return CURL_PREREQFUNC_ABORT;
    return CURL_PREREQFUNC_OK;
}

} // namespace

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

std::expected<long, std::string> HttpClient::get(const std::string& url, bool bounded,
                                                 const StatusHandler& on_status,
                                                 const ChunkHandler& on_chunk) {
    std::lock_guard lock(mutex_);
    CURL* h = handle_;
    curl_easy_reset(h);
    char error[CURL_ERROR_SIZE] = {0};
    Transfer t{h, &on_status, &on_chunk};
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
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits_.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.low_speed_time.count()));
    if (bounded)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.query_timeout.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    if (loopback_http_) {
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prereq);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, h);
    }
    CURLcode rc = curl_easy_perform(h);
    // The buffer belongs to this frame: detach it before leaving.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (t.stopped)
        return t.status;
    if (rc != CURLE_OK) {
        std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        return std::unexpected(util::utf8_lossy(text));
    }
    if (!t.status_seen)
        deliver_status(t);
    return t.status;
}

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

/*
 * Sends one HTTP request to the configured relay with libcurl. checked_relay_address accepts
 * https, or plain http to this machine, without credentials. relay_request checks the path, method
 * and token, runs a blocking transfer whose callbacks fill an Exchange, and turns curl's outcome
 * into a RelayAnswer or an error text. All requests of one RelayClient share DNS, TLS session and
 * connection caches through a curl share handle, with one mutex per data kind.
 */
#include "sync/relay_forwarder.hpp"

#include "docstore/doc_store.hpp"
#include "util/json_body.hpp"
#include "util/sys_error.hpp"

#include <curl/curl.h>

#include <array>
#include <limits>
#include <mutex>

namespace sharing {

using nlohmann::json;

namespace {

constexpr const char* https_only = "Le relais doit être en https";
constexpr const char* with_credentials =
    "L’adresse du relais ne doit pas contenir d’identifiant ni de mot de passe";
constexpr const char* unreachable = "Relais injoignable : ";
constexpr const char* no_answer = "Pas de réponse du relais : ";
constexpr const char* incomplete = "Réponse du relais incomplète : la liste s’arrête avant sa fin";

void global_init() {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so call_once runs it once per process before any handle
    // is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrl {
    CURLU* h = curl_url();
    ~CurlUrl() { curl_url_cleanup(h); }
    std::optional<std::string> part(CURLUPart what) const {
        // A part that is absent or unreadable is nullopt; curl's string is copied, then freed with
        // curl_free.
        char* out = nullptr;
        if (curl_url_get(h, what, &out, 0) != CURLUE_OK || !out)
            return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    }
};

bool starts_with(std::string_view s, std::string_view prefix) {
    // substr clamps to the string's size, so a shorter string just compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

bool is_loopback_host(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1";
}

bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

struct Exchange {
    // Bounded by total bytes, bytes and values per item, and depth, but not by the number of
    // items.
    util::JsonBodyReader body{{.bytes = relay_body_limit,
                               .item_bytes = relay_item_limit,
                               .item_values = relay_item_value_limit,
                               .depth = relay_json_depth_limit,
                               .items = std::numeric_limits<std::size_t>::max()}};
    bool headers_done = false;
    // The reader has what it keeps of a list: the rest is left unread.
    bool enough = false;
    CURL* easy = nullptr;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    // The empty line ends a header block, and the status read at that point tells an interim 1xx
    // block from the final answer.
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(ex->easy, CURLINFO_RESPONSE_CODE, &code);
        // An interim 1xx block is followed by the real answer's headers.
        if (code >= 200)
            ex->headers_done = true;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    // Returning 0 makes curl stop with CURLE_WRITE_ERROR. enough records whether the reader
    // stopped by choice or because the body was too large.
    if (ex->body.feed(std::string_view(data, n)))
        return n;
    ex->enough = !ex->body.too_large();
    return 0;
}

} // namespace

struct RelayClient::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Shared*>(self)->locks[data].unlock();
    }
};

RelayClient::RelayClient(std::chrono::milliseconds timeout)
    : timeout_(timeout), shared_(std::make_unique<Shared>()) {
    global_init();
    shared_->share = curl_share_init();
    // The lock functions and user data are set before any data kind is shared.
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

RelayClient::~RelayClient() {
    // curl_share_cleanup refuses a share still in use, so every request made with this client must
    // have ended.
    curl_share_cleanup(shared_->share);
}

void* RelayClient::share() const {
    return shared_->share;
}

json to_json(const RelayAnswer& answer) {
    return to_json(RelayAnswer(answer));
}

json to_json(RelayAnswer&& answer) {
    json out{{"status", answer.status}, {"json", std::move(answer.json)}};
    // "items" appears only for a list answer.
    if (answer.items) {
        json items = json::array();
        items.get_ref<json::array_t&>().reserve(answer.items->size());
        for (auto& text : *answer.items)
            items.push_back(std::move(text));
        out["items"] = std::move(items);
    }
    return out;
}

// Items "ab" and "cde" give a head line with lengths [2,3], a line feed, then the bytes "abcde"
// with no separators. A non-list answer has lengths [].
std::vector<std::uint8_t> to_page_bytes(RelayAnswer&& answer) {
    json lengths = json::array();
    std::size_t total = 0;
    if (answer.items) {
        for (const auto& text : *answer.items) {
            lengths.push_back(text.size());
            total += text.size();
        }
    }
    const json head{
        {"status", answer.status}, {"json", std::move(answer.json)}, {"lengths", lengths}};
    const std::string line = head.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::vector<std::uint8_t> out;
    out.reserve(line.size() + total);
    out.insert(out.end(), line.begin(), line.end());
    if (answer.items) {
        for (auto& text : *answer.items) {
            out.insert(out.end(), text.begin(), text.end());
            // Each item is freed once copied, so the page and the items are not both held in full.
            std::string().swap(text);
        }
    }
    return out;
}

std::expected<std::string, std::string> checked_relay_address(const std::optional<json>& url) {
    if (!url || !url->is_string())
        return std::unexpected("Relais non configuré");
    std::string address = url->get<std::string>();
    // Trailing slashes are dropped so that appending a path that begins with "/" gives no double
    // slash.
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    // Byte-wise, case-sensitive: an upper-case scheme is refused.
    const bool https = starts_with(address, "https://");
    if (!https && !starts_with(address, "http://"))
        return std::unexpected(https_only);
    CurlUrl parsed;
    if (curl_url_set(parsed.h, CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return std::unexpected(https_only);
    // A user name or password would be sent to the relay and shown wherever
    // the address is.
    if (parsed.part(CURLUPART_USER) || parsed.part(CURLUPART_PASSWORD))
        return std::unexpected(with_credentials);
    const auto host = parsed.part(CURLUPART_HOST);
    if (!host || host->empty())
        return std::unexpected(https_only);
    // Plain http only to this machine: a token sent in clear must not leave it.
    if (!https && !is_loopback_host(*host))
        return std::unexpected(https_only);
    return address;
}

json decode_relay_body(std::string_view bytes) {
    return util::decode_json_body(bytes, relay_json_depth_limit);
}

std::expected<RelayAnswer, std::string>
relay_request(RelayClient& client, const std::optional<json>& url, const RelayCall& call) {
    auto address = checked_relay_address(url);
    if (!address)
        return std::unexpected(address.error());
    // Ids reach the path percent-encoded; a raw control byte would cut the
    // address short or end the request line.
    if (!starts_with(call.path, "/v1/") || call.path.find("..") != std::string::npos ||
        has_control(call.path))
        return std::unexpected("Chemin refusé");
    if (call.method != "GET" && call.method != "POST" && call.method != "PUT" &&
        call.method != "DELETE")
        return std::unexpected("Méthode refusée");
    const std::string target = *address + call.path;
    // A CR or LF in the token would end the Authorization header early.
    if (has_control(call.token))
        return std::unexpected(std::string(unreachable) +
                               "jeton invalide dans l’en-tête Authorization");

    CurlUrl parsed;
    std::string host;
    // If the full target does not parse, host stays empty and the proxy is left as configured.
    if (curl_url_set(parsed.h, CURLUPART_URL, target.c_str(), 0) == CURLUE_OK)
        host = parsed.part(CURLUPART_HOST).value_or("");

    CURL* easy = curl_easy_init();
    if (!easy)
        return std::unexpected(std::string(unreachable) + "client HTTP indisponible");
    Exchange ex;
    ex.easy = easy;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    const std::string auth = "Authorization: Bearer " + call.token;
    headers = curl_slist_append(headers, auth.c_str());
    // No "Expect: 100-continue" round trip for larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    // payload must outlive curl_easy_perform, because POSTFIELDS keeps only its pointer.
    std::string payload;
    const bool has_body = !call.body.is_null();
    if (has_body) {
        payload = call.body.dump(-1, ' ', false, json::error_handler_t::replace);
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(payload.size()));
    }
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_SHARE, client.share());
    // NOSIGNAL stops curl from using signals for timeouts, which matters when requests run on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout().count()));
    // Redirects are not followed, so the token goes to the checked address only.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "TVL/" QUORVEL_VERSION);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
    // A proxy would carry the bearer token off this machine in clear.
    if (is_loopback_host(host))
        curl_easy_setopt(easy, CURLOPT_PROXY, "");

    const CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    // status stays 0 when no answer arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Bytes of the request sent: none when no connection was made, some on a
    // fresh or a reused one.
    long sent = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);

    // Out of time on a slow link: the whole items read so far are handled
    // and acknowledged, so that the inbox drains whatever the speed.
    const bool kept = rc == CURLE_OPERATION_TIMEDOUT && ex.body.keep_read();
    // A write error counts as success only when the reader stopped by choice. A body over the
    // limit replaces curl's text with the too-large text.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && ex.enough) && !kept) {
        std::string text = util::curl_error_text(rc, errbuf[0] ? errbuf : curl_easy_strerror(rc));
        if (ex.body.too_large())
            text = util::answer_too_large_text(relay_body_limit);
        // With the final headers received, the relay answered, so no reachability prefix is added.
        if (ex.headers_done)
            return std::unexpected(text);
        // Reached but silent: the relay took the call and kept its answer.
        if (rc == CURLE_OPERATION_TIMEDOUT && sent > 0)
            return std::unexpected(std::string(no_answer) + text);
        return std::unexpected(std::string(unreachable) + text);
    }
    // A list that the relay ended before its closing bracket, with no length
    // to tell the cut: nothing of it is sure.
    if (ex.body.incomplete())
        return std::unexpected(incomplete);
    // json starts null and items empty; exactly one of them is then filled.
    RelayAnswer answer{static_cast<std::uint16_t>(status), nullptr, std::nullopt};
    if (ex.body.is_list())
        answer.items = ex.body.take_items();
    else
        answer.json = ex.body.finish_whole();
    return answer;
}

std::expected<RelayAnswer, std::string>
relay_request(RelayClient& client, const docstore::DocStore& doc, const RelayCall& call) {
    // The address is read from the document store under "relay", "url".
    return relay_request(client, doc.get("relay", "url"), call);
}

} // namespace sharing

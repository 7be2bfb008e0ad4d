#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docstore {
class DocStore;
}

namespace sharing {

// What the relay answered: the status and the body read as JSON (null when
// empty, not JSON, nested too deeply or too costly). A list is read item by
// item (`util::JsonBodyReader`) and handed on as its items' JSON texts, so
// that the page reads one item at a time: one item cannot spoil the others,
// and a list larger than the bounds ends where they fall.
struct RelayAnswer {
    std::uint16_t status = 0;
    nlohmann::json json;
    // A list: each item's JSON text, and `json` null.
    std::optional<std::vector<std::string>> items;
};

// {"status", "json"}, and "items" (a list of texts) when the body was a list.
nlohmann::json to_json(const RelayAnswer& answer);
nlohmann::json to_json(RelayAnswer&& answer);

// A list answer as the page receives it: one line of JSON {"status", "json",
// "lengths"} (each item's size in bytes), then the items' texts end to end,
// each exactly as the relay sent it. As strings inside a JSON answer every
// escape would travel escaped again, and the page would have to read the
// whole answer in one go before it could read one item.
std::vector<std::uint8_t> to_page_bytes(RelayAnswer&& answer);

// One call as the interface asks for it; a null body sends none.
struct RelayCall {
    std::string method;
    std::string path;
    std::string token;
    nlohmann::json body;
};

// The one HTTP client of the relay: its connections, DNS and TLS sessions are
// shared by every call; each call is bounded by `timeout` from the start of
// the connection to the end of the body.
class RelayClient {
  public:
    explicit RelayClient(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~RelayClient();
    RelayClient(const RelayClient&) = delete;
    RelayClient& operator=(const RelayClient&) = delete;

    std::chrono::milliseconds timeout() const { return timeout_; }
    void* share() const;

  private:
    struct Shared;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<Shared> shared_;
};

// Largest answer body read from a relay; of a list, the items kept (each
// counted with its overhead). A list has no bound on its number of items:
// items the page cannot acknowledge stay at the relay and must not hide the
// ones behind them; the page bounds its run in time instead.
inline constexpr std::size_t relay_body_limit = 16u * 1024u * 1024u;
// Largest item of a list read from a relay; a larger one is unreadable.
inline constexpr std::size_t relay_item_limit = 1024u * 1024u;
// Most values in one item of a list (or in an answer read whole), counted as
// `util::json_value_cost` does; a costlier item is unreadable. An inbox item
// holds about ten.
inline constexpr std::size_t relay_item_value_limit = 1024;
// Deepest nesting of arrays and objects read from a relay's answer, or from
// one item of a list.
inline constexpr std::size_t relay_json_depth_limit = 512;

// The address checks: https with a host, or plain http to localhost or
// 127.0.0.1 exactly (optional port); never a user name or password. Answers
// the address without its trailing slashes.
std::expected<std::string, std::string>
checked_relay_address(const std::optional<nlohmann::json>& url);

// The body of an answer as JSON: invalid UTF-8 and lone surrogate escapes
// read as U+FFFD, a number too large for a double as null; an empty text, a
// text that is not JSON or nested deeper than the limit gives null.
nlohmann::json decode_relay_body(std::string_view bytes);

// Checks the call, then sends it to `url` (the document's `relay`/`url`).
std::expected<RelayAnswer, std::string>
relay_request(RelayClient& client, const std::optional<nlohmann::json>& url, const RelayCall& call);

// The same, reading the address from the document store at this call.
std::expected<RelayAnswer, std::string>
relay_request(RelayClient& client, const docstore::DocStore& doc, const RelayCall& call);

} // namespace sharing

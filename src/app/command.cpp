/*
 * Turns a request body into a Payload and gives commands typed access to its arguments.
 * read_payload keeps octet-stream bodies as bytes and treats an empty body as an empty object. Any
 * other body is parsed through BoundedBuilder, a SAX handler that forwards each event to the
 * library's DOM builder but counts open containers and stops past util::max_nesting, naming the
 * top-level key it was under. Args then looks members up in the result and words each refusal in
 * the texts the page expects. CommandTable is a plain list searched by name.
 */
#include "app/command.hpp"

#include <optional>
#include <string>

namespace app {

using nlohmann::json;

namespace {

// Builds the payload like the library's own parser, but stops at the first
// container nested deeper than the reading rules allow for an argument.
class BoundedBuilder {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // The false turns off the DOM builder's own exceptions, so errors come back through
    // parse_error and the returned bool instead.
    explicit BoundedBuilder(json& root) : dom_(root, false) {}

    // Set by the refusal that stops the parse; read_payload answers its text in place of the
    // generic one.
    std::optional<PayloadFault> fault;

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
    bool string(string_t& v) { return dom_.string(v); }
    bool binary(binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
    bool key(string_t& k) {
        // Depth 1 is inside the body's own object, so top_key_ names the argument being read; keys
        // met deeper leave it unchanged.
        if (depth_ == 1)
            top_key_ = k;
        return dom_.key(k);
    }
    bool end_object() {
        // Paired with the increment in open(), this keeps depth_ equal to the number of containers
        // currently open.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        fault = PayloadFault{"", "the request body is not valid JSON"};
        return false;
    }

  private:
    // Going by the header's limits, opening a 129th nested container pushes depth_ past
    // util::max_nesting and stops the parse before that container is built.
    bool open() {
        // The body's own object is one level above its arguments.
        if (++depth_ > util::max_nesting) {
            fault = PayloadFault{depth_ > 1 ? top_key_ : "", "recursion limit exceeded"};
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t depth_ = 0;
    std::string top_key_;
};

} // namespace

std::expected<Payload, PayloadFault> read_payload(const std::string& content_type, Bytes body) {
    // Octet-stream bodies are kept whole whatever they contain; any other content type, including
    // none, is read as JSON.
    if (content_type.starts_with("application/octet-stream"))
        return Payload(std::move(body));
    // An empty body is a call with no arguments.
    if (body.empty())
        return Payload(json::object());
    json parsed;
    BoundedBuilder builder(parsed);
    const bool ok = json::sax_parse(body.begin(), body.end(), &builder);
    // The generic text covers a failed parse that set no fault.
    if (!ok || builder.fault)
        return std::unexpected(
            builder.fault.value_or(PayloadFault{"", "the request body is not valid JSON"}));
    return Payload(std::move(parsed));
}

// For example, key "identity" under set_identity gives "invalid args `identity` for command
// `set_identity`: recursion limit exceeded". A fault with no key, such as malformed JSON, is
// answered as its bare text.
std::string payload_fault_text(std::string_view command, const PayloadFault& fault) {
    if (fault.key.empty())
        return fault.text;
    return "invalid args `" + fault.key + "` for command `" + std::string(command) +
           "`: " + fault.text;
}

std::string describe_json(const json& v) {
    switch (v.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
        return "floating point `" + v.dump() + "`";
    case json::value_t::string:
        // Invalid UTF-8 is replaced rather than thrown on, so describing any string succeeds; dump
        // supplies the quotes.
        return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string Args::missing(std::string_view key) const {
    return "command " + std::string(command_) + " missing required key " + std::string(key);
}

std::string Args::invalid(std::string_view key, std::string_view description) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + std::string(description);
}

// There are three outcomes: an error when the payload is bytes, a pointer into the payload when
// the key exists, and nullptr when the key is missing or the payload is not an object. The pointer
// is valid only while the payload lives.
std::expected<const json*, std::string> Args::member(std::string_view key) const {
    if (std::holds_alternative<Bytes>(payload_))
        return std::unexpected("command " + std::string(command_) + " expected a value for key " +
                               std::string(key) + " but the IPC call used a bytes payload");
    const json& obj = std::get<json>(payload_);
    if (obj.is_object()) {
        auto it = obj.find(key);
        if (it != obj.end())
            return &*it;
    }
    return nullptr;
}

// Re-parses the raw text so the reader sees members as written, duplicates included, which the
// nlohmann object collapses. It falls back to converting the parsed value when there is no raw
// text, the text does not parse strictly, or it is not an object.
util::JsonNode Args::record_node(std::string_view key, const json& parsed) const {
    // The body's object is one level above the argument.
    if (!raw_.empty())
        if (auto node = util::parse_strict_json(raw_, util::max_nesting + 1))
            if (auto* members = std::get_if<util::JsonNode::Members>(&node->value))
                // The member the parsed value came from: the last of that key.
                for (auto it = members->rbegin(); it != members->rend(); ++it)
                    if (it->first == key)
                        return it->second;
    return util::to_node(parsed);
}

std::expected<std::string, std::string> Args::text(std::string_view key) const {
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!*m)
        return std::unexpected(missing(key));
    if (!(*m)->is_string())
        return std::unexpected(
            invalid(key, "invalid type: " + describe_json(**m) + ", expected a string"));
    return (*m)->get<std::string>();
}

std::expected<json, std::string> Args::value(std::string_view key) const {
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!*m)
        return std::unexpected(missing(key));
    return **m;
}

std::expected<json, std::string> Args::optional_value(std::string_view key) const {
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    return *m ? **m : json(nullptr);
}

std::expected<Bytes, std::string> Args::body() const {
    if (auto* raw = std::get_if<Bytes>(&payload_))
        return *raw;
    const json& v = std::get<json>(payload_);
    // An empty request body arrives as an empty object: no bytes at all.
    if (raw_.empty() && v.is_object() && v.empty())
        return Bytes{};
    // For example, [72, 105] gives two bytes. 256 and -1 are refused as invalid values, while 1.5
    // or "a" are refused as invalid types.
    if (!v.is_array())
        return std::unexpected("invalid type: " + describe_json(v) + ", expected a sequence");
    Bytes out;
    out.reserve(v.size());
    for (const auto& e : v) {
        if (e.is_number_integer()) {
            // Positive literals parse as unsigned and negative ones as signed, so each is
            // range-checked in its own type before narrowing.
            const bool in_range = e.is_number_unsigned()
                                      ? e.get<std::uint64_t>() <= 255
                                      : e.get<std::int64_t>() >= 0 && e.get<std::int64_t>() <= 255;
            if (in_range) {
                out.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
                continue;
            }
            return std::unexpected("invalid value: " + describe_json(e) + ", expected u8");
        }
        return std::unexpected("invalid type: " + describe_json(e) + ", expected u8");
    }
    return out;
}

void CommandTable::add(Command command) {
    commands_.push_back(std::move(command));
}

// A linear search in the order commands were added, so the first command registered under a name
// shadows any later one.
const Command* CommandTable::find(std::string_view name) const {
    for (const auto& c : commands_)
        if (c.name.size() == name.size() && c.name == name)
            return &c;
    return nullptr;
}

} // namespace app

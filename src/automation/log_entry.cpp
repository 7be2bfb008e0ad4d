/*
 * Reads and writes the automation log as JSON. parse_log goes through the strict JSON reader and
 * read_record for each entry, and gives up on the whole log at the first bad entry. log_text
 * serialises each entry with to_json into compact text.
 */
#include "automation/log_entry.hpp"

#include "util/strict_json.hpp"

namespace automation {

using nlohmann::ordered_json;
using util::Error;
using util::JsonNode;

namespace {

// Accepts any of the three numeric kinds the strict reader yields, so an integer timestamp such as
// 1800000000000 still fills the double. Strings, booleans and null are refused with an f64 type
// error.
std::expected<void, Error> read_number(const JsonNode& node, double& out) {
    if (auto* d = std::get_if<double>(&node.value))
        out = *d;
    else if (auto* i = std::get_if<std::int64_t>(&node.value))
        out = static_cast<double>(*i);
    else if (auto* u = std::get_if<std::uint64_t>(&node.value))
        out = static_cast<double>(*u);
    else
        return std::unexpected(util::invalid_type(node, "f64"));
    return {};
}

} // namespace

ordered_json to_json(const LogEntry& entry) {
    ordered_json j;
    j["at"] = entry.at;
    j["level"] = entry.level;
    j["text"] = entry.text;
    return j;
}

std::optional<std::vector<LogEntry>> parse_log(std::string_view text) {
    auto node = util::parse_strict_json(text);
    if (!node)
        return std::nullopt;
    auto* elements = std::get_if<JsonNode::Elements>(&node->value);
    if (!elements)
        return std::nullopt;
    std::vector<LogEntry> log;
    log.reserve(elements->size());
    for (const JsonNode& e : *elements) {
        LogEntry entry;
        // at goes through read_number rather than util::field, so integer and unsigned timestamps
        // pass.
        auto r = util::read_record(
            e, "LogEntry", 3,
            {util::Field{"at", [&](const JsonNode& n) { return read_number(n, entry.at); },
                         util::Missing::Required},
             util::field("level", entry.level, util::Missing::Required),
             util::field("text", entry.text, util::Missing::Required)});
        // One unreadable entry discards the whole log rather than keeping the readable ones.
        if (!r)
            return std::nullopt;
        log.push_back(std::move(entry));
    }
    return log;
}

std::string log_text(const std::vector<LogEntry>& log) {
    ordered_json j = ordered_json::array();
    for (const auto& e : log)
        j.push_back(to_json(e));
    // Invalid UTF-8 in a text is replaced instead of throwing, so a log holding broken bytes can
    // still be written.
    return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

} // namespace automation

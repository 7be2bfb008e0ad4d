#include "app/command.hpp"

#include <string>

namespace app {

using nlohmann::json;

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

util::JsonNode Args::record_node(std::string_view key, const json& parsed) const {
    if (!raw_.empty())
        if (auto node = util::parse_strict_json(raw_))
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
    if (!v.is_array())
        return std::unexpected("invalid type: " + describe_json(v) + ", expected a sequence");
    Bytes out;
    out.reserve(v.size());
    for (const auto& e : v) {
        if (e.is_number_integer()) {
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

const Command* CommandTable::find(std::string_view name) const {
    for (const auto& c : commands_)
        if (c.name.size() == name.size() && c.name == name)
            return &c;
    return nullptr;
}

} // namespace app

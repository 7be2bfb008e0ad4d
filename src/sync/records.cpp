/*
 * Serialises and strictly parses the shared records. Readers give util::read_record one Field per
 * member, and number_field accepts any JSON number into a double. Writers use ordered JSON so keys
 * keep their order, while the device and package writers splice the large base64 update in by
 * hand. open_copy chains open_sealed, gunzip and parse, freeing each buffer before the next step,
 * and read_package adds the base64 decode.
 */
#include "sync/records.hpp"

#include "util/base64.hpp"
#include "util/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <utf8proc.h>

#include <cctype>

namespace sharing {

namespace {

util::Field number_field(std::string_view key, double& out, util::Missing missing) {
    return util::Field{key,
                       [&out](const util::JsonNode& n) -> std::expected<void, util::Error> {
                           // Signed and unsigned integers and doubles are accepted; anything else
                           // is an invalid type reported as "f64".
                           if (auto* i = std::get_if<std::int64_t>(&n.value))
                               out = static_cast<double>(*i);
                           else if (auto* u = std::get_if<std::uint64_t>(&n.value))
                               out = static_cast<double>(*u);
                           else if (auto* d = std::get_if<double>(&n.value))
                               out = *d;
                           else
                               return std::unexpected(util::invalid_type(n, "f64"));
                           return {};
                       },
                       missing};
}

// The Unicode White_Space code points, including U+2000 to U+200A in the default branch; the -1
// used for bad bytes is not one of them.
bool is_white_space(utf8proc_int32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace

std::string space_file_text(const SpaceFile& s) {
    nlohmann::ordered_json j;
    j["format"] = s.format;
    j["version"] = s.version;
    j["spaceId"] = s.space_id;
    j["name"] = s.name;
    j["salt"] = s.salt;
    j["check"] = s.check;
    j["createdAt"] = s.created_at;
    return j.dump(2);
}

std::expected<SpaceFile, util::Error> parse_space_file(std::string_view text) {
    auto node = util::parse_strict_json(text);
    if (!node)
        return std::unexpected(node.error());
    SpaceFile s;
    constexpr auto req = util::Missing::Required;
    // All seven members are required.
    auto r = util::read_record(
        *node, "SpaceFile", 7,
        {util::field("format", s.format, req), util::field("version", s.version, req),
         util::field("spaceId", s.space_id, req), util::field("name", s.name, req),
         util::field("salt", s.salt, req), util::field("check", s.check, req),
         number_field("createdAt", s.created_at, req)});
    if (!r)
        return std::unexpected(r.error());
    return s;
}

namespace {

// The update is base64 (nothing to escape) and by far the largest member:
// it is appended as it is rather than run through the serialiser.
std::string with_update(nlohmann::ordered_json head, std::string_view update) {
    // The compact dump ends with "update":""}, and inserting at size()-2 puts the update between
    // the empty quotes: {"deviceId":"a","update":""} becomes {"deviceId":"a","update":"QUJD"}.
    // This needs update to be the last key and dump(-1) to add no spaces.
    head["update"] = "";
    std::string text = head.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text.insert(text.size() - 2, update); // before the closing quote and brace
    return text;
}

bool is_base64_text(std::string_view s) {
    // Only the base64 alphabet passes; an empty string passes too and is inserted as nothing.
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
            return false;
    return true;
}

} // namespace

std::string device_payload_text(const DevicePayload& p) {
    nlohmann::ordered_json j;
    j["deviceId"] = p.device_id;
    j["deviceName"] = p.device_name;
    j["userName"] = p.user_name;
    j["writtenAt"] = p.written_at;
    // Set before update, so that update stays the last key for with_update.
    if (!p.former_device_id.empty())
        j["formerDeviceId"] = p.former_device_id;
    // Any other byte might need escaping, so such an update goes through the serialiser.
    if (!is_base64_text(p.update)) {
        j["update"] = p.update;
        return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    return with_update(std::move(j), p.update);
}

std::string package_text(std::string_view device_id, std::string_view update) {
    nlohmann::ordered_json j;
    j["deviceId"] = device_id;
    if (!is_base64_text(update)) {
        j["update"] = update;
        return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    return with_update(std::move(j), update);
}

std::expected<DevicePayload, util::Error> parse_device_payload(std::string_view text) {
    DevicePayload p;
    constexpr auto req = util::Missing::Required;
    // The update, by far the largest value, is taken from the reader's tree
    // rather than copied (read_record_text allows it).
    util::Field update{"update",
                       [&p](const util::JsonNode& n) -> std::expected<void, util::Error> {
                           auto* s = std::get_if<std::string>(&n.value);
                           if (!s)
                               return std::unexpected(util::invalid_type(n, "a string"));
                           p.update = std::move(const_cast<std::string&>(*s));
                           return {};
                       },
                       req};
    // deviceId and update are the only fields given Missing::Required.
    auto r = util::read_record_text(text, "DevicePayload", 2,
                                    {util::field("deviceId", p.device_id, req),
                                     util::field("deviceName", p.device_name),
                                     util::field("userName", p.user_name),
                                     number_field("writtenAt", p.written_at, util::Missing::Keep),
                                     util::field("formerDeviceId", p.former_device_id), update});
    if (!r)
        return std::unexpected(r.error());
    return p;
}

// `sealed` is taken by value, so swapping it frees the caller's moved-in buffer as soon as it is
// opened.
std::expected<DevicePayload, util::Error> open_copy(const SpaceKey& key, Bytes sealed) {
    // Each step's input is let go before the next step: a copy's memory is
    // that of its largest form, not the sum of them.
    auto plain = open_sealed(key, sealed);
    Bytes().swap(sealed);
    if (!plain)
        return std::unexpected(plain.error());
    auto json = gunzip_bytes(*plain);
    Bytes().swap(*plain);
    if (!json)
        return std::unexpected(json.error());
    return parse_device_payload(
        std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
}

std::expected<Bytes, util::Error> read_package(const SpaceKey& key, Bytes sealed) {
    auto payload = open_copy(key, std::move(sealed));
    if (!payload)
        return std::unexpected(payload.error());
    return util::base64_decode(payload->update);
}

bool is_safe_device_id(std::string_view id) {
    // The id must stay one path entry: "", ".", "..", "a/b" and an embedded NUL are refused, while
    // "a..b" is allowed.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

std::string sanitize_space_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    // Works byte by byte. Every removed character is ASCII, so UTF-8 multi-byte sequences pass
    // untouched, and "a/b:c" becomes "abc".
    for (char c : name) {
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case '\0':
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string trim_white_space(std::string_view text) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t size = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_ssize_t i = 0, first = -1, end = 0;
    while (i < size) {
        utf8proc_int32_t cp;
        // An undecodable byte counts as a one-byte non-space (cp -1), so it is kept and can start
        // or end the result.
        utf8proc_ssize_t n = utf8proc_iterate(p + i, size - i, &cp);
        if (n <= 0) {
            n = 1;
            cp = -1;
        }
        if (!is_white_space(cp)) {
            if (first < 0)
                first = i;
            // first and end are byte offsets around the non-space span: "  ab" followed by U+00A0
            // gives first 2 and end 4, hence "ab".
            end = i + n;
        }
        i += n;
    }
    // Empty or all-space input gives an empty string.
    if (first < 0)
        return {};
    return std::string(
        text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)));
}

} // namespace sharing

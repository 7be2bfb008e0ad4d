#include "util/json_body.hpp"

#include "util/utf8.hpp"

namespace util {

namespace {

// True when arrays and objects nest deeper than the limit; strings skipped.
// Checked before parsing so that no deep value is ever built.
bool too_deep(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0)
            return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `s` is exactly one number as JSON writes it.
bool is_number_literal(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && is_digit(s[i]))
            ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == s.size();
}

// A number too large for a double, which the parser refuses: with an
// exponent, or more digits than the largest double has.
bool overflows(std::string_view literal) {
    if (literal.find_first_of("eE") == literal.npos && literal.size() <= 309)
        return false;
    return is_number_literal(literal) &&
           nlohmann::json::parse(literal, nullptr, false).is_discarded();
}

// The text with what the parser refuses but the page's own JSON reading
// takes written in terms the parser takes: an escape of a surrogate that is
// not half of a pair as "\uFFFD", a number too large for a double as null
// (the page reads Infinity, which JSON carries as null).
std::string page_readable(std::string text) {
    std::string out;
    std::size_t copied = 0;
    auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
        out.append(text, copied, at - copied);
        out += with;
        copied = at + length;
    };
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            if (c == '"') {
                in_string = true;
            } else if (c == '-' || is_digit(c)) {
                const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
                const std::size_t length = (end == text.npos ? text.size() : end) - i;
                if (overflows(std::string_view(text).substr(i, length)))
                    replace(i, length, "null");
                i += length - 1;
            }
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\')
            continue;
        const long unit = escaped_unit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escaped_unit(text, i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 11;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            replace(i, 6, "\\uFFFD");
        ++i; // the escaped character, or the "u" of an escape
    }
    if (out.empty())
        return text;
    out.append(text, copied);
    return out;
}

} // namespace

nlohmann::json decode_json_body(std::string_view bytes, std::size_t max_depth) {
    if (bytes.empty())
        return nullptr;
    std::string text = utf8_lossy(bytes);
    if (too_deep(text, max_depth))
        return nullptr;
    nlohmann::json parsed = nlohmann::json::parse(page_readable(std::move(text)), nullptr, false);
    if (parsed.is_discarded())
        return nullptr;
    return parsed;
}

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Longest id text looked for in an item that is not kept.
constexpr std::size_t id_limit = 4096;
// What one item costs beyond its text once read.
constexpr std::size_t item_overhead = 16;

// The id when its text reads the same strictly: no invalid UTF-8 and no lone
// surrogate, which would come back as other characters.
std::optional<std::string> usable_id(const std::string& raw) {
    auto parsed = nlohmann::json::parse(raw, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_string())
        return std::nullopt;
    return parsed.get<std::string>();
}

} // namespace

JsonBodyReader::JsonBodyReader(std::size_t max_bytes, std::size_t max_item_bytes,
                               std::size_t max_depth)
    : max_bytes_(max_bytes), max_item_bytes_(max_item_bytes), max_depth_(max_depth) {}

bool JsonBodyReader::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (mode_) {
        case Mode::start:
            if (is_space(c))
                continue;
            if (c == '[') {
                mode_ = Mode::list;
                continue;
            }
            mode_ = Mode::whole;
            [[fallthrough]];
        case Mode::whole: {
            const std::string_view rest = bytes.substr(i);
            if (whole_.size() + rest.size() > max_bytes_) {
                too_large_ = true;
                whole_.clear();
                return false;
            }
            whole_.append(rest);
            return true;
        }
        case Mode::list:
            list_byte(c);
            if (cut_)
                return false;
            continue;
        case Mode::after:
            if (!is_space(c))
                mode_ = Mode::bad;
            continue;
        case Mode::bad:
            return false;
        }
    }
    return mode_ != Mode::bad;
}

void JsonBodyReader::list_byte(char c) {
    if (in_item_) {
        if (depth_ == 0 && !in_string_ && (c == ',' || c == ']')) {
            end_item();
            if (c == ',') {
                expect_item_ = true;
                after_comma_ = true;
            } else {
                mode_ = Mode::after;
            }
            return;
        }
        item_byte(c);
        return;
    }
    if (is_space(c))
        return;
    if (c == ',') {
        if (expect_item_)
            mode_ = Mode::bad;
        expect_item_ = after_comma_ = true;
    } else if (c == ']') {
        mode_ = after_comma_ ? Mode::bad : Mode::after;
    } else if (!expect_item_) {
        mode_ = Mode::bad;
    } else {
        begin_item(c);
    }
}

void JsonBodyReader::begin_item(char c) {
    in_item_ = true;
    expect_item_ = after_comma_ = false;
    item_.clear();
    dropped_ = false;
    object_ = c == '{';
    depth_ = 0;
    in_string_ = escape_ = false;
    key_next_ = string_is_key_ = string_is_id_ = false;
    key_.clear();
    last_key_.clear();
    raw_id_.clear();
    id_.reset();
    item_byte(c);
}

void JsonBodyReader::item_byte(char c) {
    if (!dropped_) {
        item_.push_back(c);
        if (item_.size() > max_item_bytes_) {
            dropped_ = true;
            std::string().swap(item_);
        } else if (kept_ + item_.size() > max_bytes_) {
            cut_ = true;
            return;
        }
    }
    const bool top = object_ && depth_ == 1;
    if (in_string_) {
        const bool ends = !escape_ && c == '"';
        if (!ends) {
            escape_ = !escape_ && c == '\\';
            if (string_is_key_ && key_.size() < 8)
                key_.push_back(c);
            if (string_is_id_) {
                if (raw_id_.size() < id_limit)
                    raw_id_.push_back(c);
                else
                    id_too_long_ = true;
            }
            return;
        }
        in_string_ = false;
        if (string_is_key_)
            last_key_ = key_;
        if (string_is_id_ && !id_too_long_)
            id_ = raw_id_ + '"';
        return;
    }
    switch (c) {
    case '"':
        in_string_ = true;
        escape_ = false;
        string_is_key_ = top && key_next_;
        string_is_id_ = top && !key_next_ && last_key_ == "id";
        if (string_is_key_)
            key_.clear();
        if (string_is_id_) {
            raw_id_.assign(1, '"');
            id_too_long_ = false;
        }
        return;
    case '{':
    case '[':
        if (++depth_ > max_depth_ && !dropped_) {
            dropped_ = true;
            std::string().swap(item_);
        }
        if (depth_ == 1 && object_)
            key_next_ = true;
        return;
    case '}':
    case ']':
        if (depth_ > 0)
            --depth_;
        return;
    case ',':
        if (top)
            key_next_ = true;
        return;
    case ':':
        if (top) {
            key_next_ = false;
            // A later id replaces an earlier one, as when the item is read.
            if (last_key_ == "id")
                id_.reset();
        }
        return;
    default:
        return;
    }
}

void JsonBodyReader::end_item() {
    in_item_ = false;
    const std::optional<std::string> id = id_ ? usable_id(*id_) : std::nullopt;
    nlohmann::json value;
    bool readable = false;
    if (!dropped_ && !in_string_ && depth_ == 0) {
        value = decode_json_body(item_, max_depth_);
        std::size_t from = 0, to = item_.size();
        while (from < to && is_space(item_[from]))
            ++from;
        while (to > from && is_space(item_[to - 1]))
            --to;
        readable = !value.is_null() || std::string_view(item_).substr(from, to - from) == "null";
    }
    if (!readable) {
        value = object_ && id ? nlohmann::json{{"id", *id}} : nlohmann::json(nullptr);
    } else if (value.is_object() && value.contains("id") && value["id"].is_string() &&
               (!id || value["id"].get_ref<const std::string&>() != *id)) {
        // Acknowledged under another id, the item would never leave.
        value.erase("id");
    }
    kept_ += (readable ? item_.size() : id.value_or("").size()) + item_overhead;
    items_.push_back(std::move(value));
    std::string().swap(item_);
    if (kept_ > max_bytes_)
        cut_ = true;
}

nlohmann::json JsonBodyReader::finish() {
    switch (mode_) {
    case Mode::whole:
        if (too_large_)
            return nullptr;
        return decode_json_body(whole_, max_depth_);
    case Mode::list:
        if (cut_)
            return std::move(items_);
        return nullptr;
    case Mode::after:
        return std::move(items_);
    case Mode::start:
    case Mode::bad:
        return nullptr;
    }
    return nullptr;
}

} // namespace util

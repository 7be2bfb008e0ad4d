#include "util/json_body.hpp"

#include "util/utf8.hpp"

namespace util {

namespace {

// Calls `visit` with each bracket and comma outside strings, until it answers
// false; one walk serves every bound that counts a text's structure.
template <class Visit> void for_each_structural(std::string_view text, Visit visit) {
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
        } else if (c == '[' || c == '{' || c == ']' || c == '}' || c == ',') {
            if (!visit(c))
                return;
        }
    }
}

// True when arrays and objects nest deeper than the limit; strings skipped.
// Checked before parsing so that no deep value is ever built.
bool too_deep(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool deep = false;
    for_each_structural(text, [&](char c) {
        if (c == '[' || c == '{')
            deep = ++depth > max_depth;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        return !deep;
    });
    return deep;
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

nlohmann::json decode_json_body(std::string_view bytes, std::size_t max_depth,
                                std::size_t max_values) {
    if (json_value_cost(bytes) > max_values)
        return nullptr;
    return decode_json_body(bytes, max_depth);
}

std::size_t json_value_cost(std::string_view text) {
    std::size_t cost = 1;
    for_each_structural(text, [&](char c) {
        if (c != ']' && c != '}')
            ++cost;
        return true;
    });
    return cost;
}

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Takes every event and builds nothing: whether a text is one JSON value.
struct CheckOnly : nlohmann::json_sax<nlohmann::json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

} // namespace

std::optional<std::string> page_json_text(std::string_view bytes, std::size_t max_depth) {
    bytes = trimmed(bytes);
    // The page's reader takes no byte order mark inside a text.
    if (bytes.empty() || bytes.starts_with(byte_order_mark))
        return std::nullopt;
    std::string text = utf8_lossy(bytes);
    if (too_deep(text, max_depth))
        return std::nullopt;
    text = page_readable(std::move(text));
    CheckOnly check;
    try {
        if (!nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return text;
}

namespace {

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

JsonBodyReader::JsonBodyReader(JsonBodyLimits limits) : limits_(limits) {}

bool JsonBodyReader::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (mode_) {
        case Mode::start:
            // A byte order mark, possibly cut between two pieces, before the body.
            if (bom_ < byte_order_mark.size() && c == byte_order_mark[bom_] &&
                (bom_ > 0 || at_start_)) {
                ++bom_;
                at_start_ = false;
                continue;
            }
            at_start_ = false;
            if (bom_ > 0 && bom_ < byte_order_mark.size()) {
                // Not a mark after all: its bytes belong to the body.
                whole_.assign(byte_order_mark.substr(0, bom_));
                mode_ = Mode::whole;
                return take_whole(bytes.substr(i));
            }
            if (is_space(c))
                continue;
            if (c == '[') {
                mode_ = Mode::list;
                continue;
            }
            mode_ = Mode::whole;
            return take_whole(bytes.substr(i));
        case Mode::whole:
            return take_whole(bytes.substr(i));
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

bool JsonBodyReader::take_whole(std::string_view rest) {
    if (whole_.size() + rest.size() > limits_.bytes) {
        too_large_ = true;
        whole_.clear();
        return false;
    }
    whole_.append(rest);
    return true;
}

bool JsonBodyReader::keep_read() {
    if (mode_ != Mode::list || cut_ || items_.empty())
        return false;
    cut_ = true;
    return true;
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
    values_ = 1;
    in_string_ = escape_ = false;
    key_next_ = string_is_key_ = string_is_id_ = false;
    key_.clear();
    last_key_.clear();
    raw_id_.clear();
    id_.reset();
    item_byte(c);
}

void JsonBodyReader::drop_item() {
    dropped_ = true;
    std::string().swap(item_);
}

void JsonBodyReader::item_byte(char c) {
    if (!dropped_) {
        item_.push_back(c);
        if (item_.size() > limits_.item_bytes) {
            drop_item();
        } else if (kept_ + item_.size() > limits_.bytes) {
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
        ++values_;
        if (++depth_ > limits_.depth && !dropped_)
            drop_item();
        if (depth_ == 1 && object_)
            key_next_ = true;
        break;
    case '}':
    case ']':
        if (depth_ > 0)
            --depth_;
        return;
    case ',':
        ++values_;
        if (top)
            key_next_ = true;
        break;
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
    if (values_ > limits_.item_values && !dropped_)
        drop_item();
}

void JsonBodyReader::end_item() {
    in_item_ = false;
    const std::optional<std::string> id = id_ ? usable_id(*id_) : std::nullopt;
    std::optional<std::string> text;
    if (!dropped_ && !in_string_ && depth_ == 0)
        text = page_json_text(item_, limits_.depth);
    if (!text) {
        text = object_ && id ? nlohmann::json{{"id", *id}}.dump() : std::string("null");
    } else if (object_ && !id) {
        // An id that would not come back as sent names no item: acknowledged
        // under another id, the item would never leave. The item is within
        // its bounds, so reading it whole costs little.
        nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
        if (value.is_object() && value.contains("id") && value["id"].is_string()) {
            value.erase("id");
            text = value.dump();
        }
    }
    kept_ += text->size() + item_overhead;
    items_.push_back(std::move(*text));
    std::string().swap(item_);
    if (kept_ > limits_.bytes || items_.size() >= limits_.items)
        cut_ = true;
}

nlohmann::json JsonBodyReader::finish_whole() {
    // A second mark is not skipped by the page's reader either.
    if (mode_ != Mode::whole || too_large_ || whole_.starts_with(byte_order_mark))
        return nullptr;
    return decode_json_body(whole_, limits_.depth, limits_.item_values);
}

} // namespace util

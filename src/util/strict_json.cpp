/*
 * Reads JSON strictly into a JsonNode tree and checks such trees against a record's list of
 * Fields. The nlohmann SAX parser drives one of two builders through the shared BuilderEvents
 * base: NodeBuilder keeps the whole tree, duplicate keys included, while RecordBuilder keeps only
 * the root level a flat record needs. read_record then matches a root array by position or a root
 * object by key, and hands each value to its Field's read, which the read_value overloads serve.
 * Every failure comes back as an Error whose text names the value met and the type expected.
 */
#include "util/strict_json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace util {

namespace {

// The text starts after the first "] " only when `what` begins with "["; any other message is kept
// whole.
Error parse_error_text(const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto close = what.find("] "); what.starts_with("[") && close != what.npos) {
        what.remove_prefix(close + 2);
    }
    return Error(std::string(what));
}

// Where the field named `key` stands among `fields`; their count if none is.
std::size_t field_index(std::initializer_list<Field> fields, std::string_view key) {
    std::size_t i = 0;
    for (const Field& f : fields) {
        if (f.key == key) {
            break;
        }
        ++i;
    }
    return i;
}

// The parser's events both builders handle alike: a scalar goes to the
// builder's put, a container to its open and close, and the first error is kept.
template <typename Builder> class BuilderEvents : public nlohmann::json::json_sax_t {
  public:
    // Only the first error is kept, since returning false makes the parser stop at once.
    std::optional<Error> error;

    bool null() override { return self().put(JsonNode(nullptr)); }
    bool boolean(bool v) override { return self().put(JsonNode(v)); }
    bool number_integer(number_integer_t v) override {
        return self().put(JsonNode(static_cast<std::int64_t>(v)));
    }
    bool number_unsigned(number_unsigned_t v) override {
        return self().put(JsonNode(static_cast<std::uint64_t>(v)));
    }
    bool number_float(number_float_t v, const string_t&) override {
        // Infinite and NaN values are refused here rather than kept as a double that JSON cannot
        // write back.
        if (!std::isfinite(v)) {
            error = Error("number out of range");
            return false;
        }
        return self().put(JsonNode(static_cast<double>(v)));
    }
    bool string(string_t& v) override { return self().put(JsonNode(std::move(v))); }
    // JSON text never yields a binary value, so this only ends the parse.
    bool binary(binary_t&) override {
        error = Error("unexpected binary value");
        return false;
    }
    bool start_object(std::size_t) override { return self().open(JsonNode(JsonNode::Members{})); }
    bool end_object() override { return self().close(); }
    bool start_array(std::size_t) override { return self().open(JsonNode(JsonNode::Elements{})); }
    bool end_array() override { return self().close(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error = parse_error_text(ex);
        return false;
    }

  private:
    // The CRTP cast reaches the builder's private put, open and close, which the friend
    // declarations in each builder allow.
    Builder& self() { return static_cast<Builder&>(*this); }
};

// Builds a JsonNode from the parser's events, keeping duplicate keys.
class NodeBuilder : public BuilderEvents<NodeBuilder> {
    friend BuilderEvents<NodeBuilder>;

  public:
    explicit NodeBuilder(std::size_t limit) : limit_(limit) {}

    JsonNode root;

    // The member is added with an empty value, which `place` fills when the value's event arrives.
    bool key(string_t& k) override {
        auto& members = std::get<JsonNode::Members>(stack_.back()->value);
        members.emplace_back(std::move(k), JsonNode());
        return true;
    }

  private:
    // Places a value where the parser is: the root, the next array element,
    // or the value of the object member whose key came last.
    JsonNode* place(JsonNode v) {
        // An empty stack means no container is open, so the value becomes the root.
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        // The pointer stays valid because a parent's vector gains no element while one of its
        // children is open, and the child's pointer is popped before the parent grows again.
        JsonNode* top = stack_.back();
        if (auto* elements = std::get_if<JsonNode::Elements>(&top->value)) {
            elements->push_back(std::move(v));
            return &elements->back();
        }
        auto& members = std::get<JsonNode::Members>(top->value);
        // Inside an object, the last member is the one whose key event came just before.
        members.back().second = std::move(v);
        return &members.back().second;
    }
    bool put(JsonNode v) {
        place(std::move(v));
        return true;
    }
    bool open(JsonNode container) {
        // The root container counts as the first level: with a limit of 3, a third nested
        // container fails, so at most two levels are read.
        if (stack_.size() + 1 >= limit_) {
            error = Error("recursion limit exceeded");
            return false;
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    std::size_t limit_;
    std::vector<JsonNode*> stack_;
};

// Builds only what a record of scalar fields reads: the root, its known
// members (up to the first known key given twice, where reading stops
// anyway) or its first elements, each container below the root kept empty.
class RecordBuilder : public BuilderEvents<RecordBuilder> {
    friend BuilderEvents<RecordBuilder>;

  public:
    RecordBuilder(std::size_t limit, std::initializer_list<Field> fields)
        : limit_(limit), fields_(fields), seen_(fields.size(), false) {}

    JsonNode root;
    // Elements of a root array, those left out included.
    std::size_t root_elements = 0;

    // A string below the root's own members is dropped before a node is made for it, since `put`
    // would discard it anyway.
    bool string(string_t& v) override {
        if (depth_ > 1) {
            return true;
        }
        return put(JsonNode(std::move(v)));
    }
    // Keys of deeper objects are ignored. `keep_` is cleared first so that an unknown or skipped
    // key never lets its value overwrite the previous member.
    bool key(string_t& k) override {
        if (depth_ != 1) {
            return true;
        }
        keep_ = false;
        if (stopped_) {
            return true;
        }
        const std::size_t i = field_index(fields_, k);
        if (i == fields_.size()) {
            return true;
        }
        // A second occurrence of a known key is still added, so `read_record` meets it and reports
        // the duplicate. Every key after it is ignored.
        stopped_ = seen_[i];
        seen_[i] = true;
        keep_ = true;
        std::get<JsonNode::Members>(root.value).emplace_back(std::move(k), JsonNode());
        return true;
    }

  private:
    // Depth 0 is the root itself and depth 1 its direct members or elements. Anything deeper
    // changes nothing.
    bool put(JsonNode v) {
        if (depth_ == 0) {
            root = std::move(v);
        } else if (depth_ == 1) {
            if (auto* elements = std::get_if<JsonNode::Elements>(&root.value)) {
                // Elements past the field count are counted but not stored. For 2 fields and
                // `[1,2,3]`, `root_elements` becomes 3 and only 1 and 2 are kept.
                if (++root_elements <= fields_.size()) {
                    elements->push_back(std::move(v));
                }
            } else if (keep_) {
                std::get<JsonNode::Members>(root.value).back().second = std::move(v);
            }
        }
        return true;
    }
    bool open(JsonNode container) {
        if (depth_ + 1 >= limit_) {
            error = Error("recursion limit exceeded");
            return false;
        }
        // An inner container is placed as an empty array or object, so `read_record` can still
        // name its type in an error while its contents are skipped.
        put(std::move(container));
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t limit_;
    std::initializer_list<Field> fields_;
    std::vector<bool> seen_;
    std::size_t depth_ = 0;
    bool keep_ = false;
    bool stopped_ = false;
};

// Runs the strict parser over `text` into `builder`.
template <typename Builder>
std::expected<void, Error> parse_into(std::string_view text, Builder& builder) {
    // The parser would skip a byte-order mark silently.
    if (text.starts_with("\xEF\xBB\xBF")) {
        // The error text matches the one a leading stray byte would give.
        return std::unexpected(Error("expected value at line 1 column 1"));
    }
    // With strict set to true, trailing content after the one value is an error. With false for
    // comments, comments are refused as well.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json, true, false);
    if (!ok) {
        // A failure reported without a parse_error event still gets a message.
        return std::unexpected(builder.error.value_or(Error("invalid JSON")));
    }
    return {};
}

// Shortest text that reads back as `v`, always with a fraction or exponent.
std::string float_text(double v) {
    // 64 bytes is more than the longest shortest-form double text, so `to_chars` has room.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    // A whole-valued double such as 3.0 prints as "3" and becomes "3.0", so it cannot be taken for
    // an integer in a message. A text with an exponent, such as "1e+21", is kept as it is.
    if (s.find_first_of(".e") == std::string::npos) {
        s += ".0";
    }
    return s;
}

std::string describe(const JsonNode& node) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "boolean `true`" : "boolean `false`";
            } else if constexpr (std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, std::uint64_t>) {
                return "integer `" + std::to_string(v) + "`";
            } else if constexpr (std::is_same_v<T, double>) {
                return "floating point `" + float_text(v) + "`";
            } else if constexpr (std::is_same_v<T, std::string>) {
                // The string is dumped as JSON so quotes and control characters show escaped.
                return "string " + nlohmann::json(v).dump();
            } else if constexpr (std::is_same_v<T, JsonNode::Elements>) {
                return "sequence";
            } else {
                return "map";
            }
        },
        node.value);
}

} // namespace

// The nesting limit counts containers as `NodeBuilder::open` does.
std::expected<JsonNode, Error> parse_strict_json(std::string_view text, std::size_t nesting_limit) {
    NodeBuilder builder(nesting_limit);
    if (auto r = parse_into(text, builder); !r) {
        return std::unexpected(r.error());
    }
    return std::move(builder.root);
}

std::expected<void, Error> read_record_text(std::string_view text, std::string_view name,
                                            std::size_t min_elements,
                                            std::initializer_list<Field> fields,
                                            std::size_t nesting_limit) {
    // The record is built without its nested contents, so a large nested value costs no tree.
    RecordBuilder builder(nesting_limit, fields);
    if (auto r = parse_into(text, builder); !r) {
        return r;
    }
    // The elements past the record's fields were counted, not kept.
    if (std::holds_alternative<JsonNode::Elements>(builder.root.value) &&
        builder.root_elements > fields.size()) {
        // This excess check has to come before `read_record`, which sees only the elements kept
        // and could not tell that more were there. The message is the same one `read_record`
        // gives.
        return std::unexpected(Error("invalid length " + std::to_string(builder.root_elements) +
                                     ", expected fewer elements in array"));
    }
    // When the first check passes, every element was kept, so `read_record` checks the minimum
    // count and each field's value.
    return read_record(builder.root, name, min_elements, fields);
}

// The result goes through nlohmann::json's own object, whose default keeps keys sorted and not in
// their written order.
nlohmann::json to_json(const JsonNode& node) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, JsonNode::Elements>) {
                nlohmann::json array = nlohmann::json::array();
                for (const auto& element : v)
                    array.push_back(to_json(element));
                return array;
            } else if constexpr (std::is_same_v<T, JsonNode::Members>) {
                nlohmann::json object = nlohmann::json::object();
                // `emplace` does not replace a key already present, so for duplicate keys the
                // first value is kept.
                for (const auto& [key, value] : v)
                    object.emplace(key, to_json(value));
                return object;
            } else {
                return nlohmann::json(v);
            }
        },
        node.value);
}

JsonNode to_node(const nlohmann::json& value) {
    using V = nlohmann::json::value_t;
    switch (value.type()) {
    case V::null:
    // A discarded value, which the library uses for a filtered-out value, reads as null.
    case V::discarded:
        return JsonNode(nullptr);
    case V::boolean:
        return JsonNode(value.get<bool>());
    case V::number_integer:
        return JsonNode(value.get<std::int64_t>());
    case V::number_unsigned:
        return JsonNode(value.get<std::uint64_t>());
    case V::number_float:
        return JsonNode(value.get<double>());
    case V::string:
        return JsonNode(value.get<std::string>());
    // A binary value becomes an array of its bytes as unsigned integers.
    case V::binary: {
        JsonNode::Elements bytes;
        for (auto b : value.get_binary()) {
            bytes.emplace_back(static_cast<std::uint64_t>(b));
        }
        return JsonNode(std::move(bytes));
    }
    case V::array: {
        JsonNode::Elements elements;
        elements.reserve(value.size());
        for (const auto& e : value) {
            elements.push_back(to_node(e));
        }
        return JsonNode(std::move(elements));
    }
    case V::object: {
        JsonNode::Members members;
        members.reserve(value.size());
        for (const auto& [k, v] : value.items()) {
            members.emplace_back(k, to_node(v));
        }
        return JsonNode(std::move(members));
    }
    }
    return JsonNode(nullptr);
}

Error invalid_type(const JsonNode& node, std::string_view expected) {
    return Error("invalid type: " + describe(node) + ", expected " + std::string(expected));
}

// A root array is read by position and a root object by key. Any other node is an invalid type
// named after the struct.
std::expected<void, Error> read_record(const JsonNode& node, std::string_view name,
                                       std::size_t min_elements,
                                       std::initializer_list<Field> fields) {
    if (auto* elements = std::get_if<JsonNode::Elements>(&node.value)) {
        if (elements->size() < min_elements) {
            return std::unexpected(Error("invalid length " + std::to_string(elements->size()) +
                                         ", expected struct " + std::string(name) + " with " +
                                         std::to_string(fields.size()) + " elements"));
        }
        // Both bounds are checked before any field is read, so a wrong length is reported ahead of
        // a bad value.
        if (elements->size() > fields.size()) {
            return std::unexpected(Error("invalid length " + std::to_string(elements->size()) +
                                         ", expected fewer elements in array"));
        }
        // `f` cannot run past the fields, because the size check above caps the elements at their
        // count.
        auto f = fields.begin();
        for (const JsonNode& element : *elements) {
            if (auto r = f->read(element); !r) {
                return r;
            }
            ++f;
        }
        return {};
    }
    auto* members = std::get_if<JsonNode::Members>(&node.value);
    if (!members) {
        return std::unexpected(invalid_type(node, "struct " + std::string(name)));
    }
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : *members) {
        const std::size_t i = field_index(fields, key);
        if (i == fields.size()) {
            continue; // unknown keys are skipped with their value
        }
        // A repeated known key is an error even when both values would read. A repeated unknown
        // key passes.
        if (seen[i]) {
            return std::unexpected(Error("duplicate field `" + key + "`"));
        }
        seen[i] = true;
        if (auto r = (fields.begin() + i)->read(value); !r) {
            return r;
        }
    }
    // Only fields marked Required must appear. Any other field that is absent is left to its
    // default.
    std::size_t i = 0;
    for (const Field& f : fields) {
        if (!seen[i++] && f.missing == Missing::Required) {
            return std::unexpected(Error("missing field `" + std::string(f.key) + "`"));
        }
    }
    return {};
}

std::expected<void, Error> read_value(const JsonNode& node, bool& out) {
    if (auto* b = std::get_if<bool>(&node.value)) {
        out = *b;
        return {};
    }
    return std::unexpected(invalid_type(node, "a boolean"));
}

std::expected<void, Error> read_value(const JsonNode& node, std::string& out) {
    if (auto* s = std::get_if<std::string>(&node.value)) {
        out = *s;
        return {};
    }
    return std::unexpected(invalid_type(node, "a string"));
}

std::expected<void, Error> read_value(const JsonNode& node, std::uint32_t& out) {
    // Both integer kinds are accepted because the parser yields int64 only for negative numbers
    // and uint64 for the rest. A float such as 1.0 is refused as an invalid type.
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    if (auto* u = std::get_if<std::uint64_t>(&node.value)) {
        if (*u > max) {
            return std::unexpected(
                Error("invalid value: integer `" + std::to_string(*u) + "`, expected u32"));
        }
        out = static_cast<std::uint32_t>(*u);
        return {};
    }
    // For -1 the message reads "invalid value: integer `-1`, expected u32".
    if (auto* i = std::get_if<std::int64_t>(&node.value)) {
        if (*i < 0 || static_cast<std::uint64_t>(*i) > max) {
            return std::unexpected(
                Error("invalid value: integer `" + std::to_string(*i) + "`, expected u32"));
        }
        out = static_cast<std::uint32_t>(*i);
        return {};
    }
    return std::unexpected(invalid_type(node, "u32"));
}

} // namespace util

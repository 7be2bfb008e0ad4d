#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// An answer body read as JSON, as leniently as the page's own reading:
// invalid UTF-8 and escapes of lone surrogates read as U+FFFD, a number too
// large for a double as null. An empty text, a text that is not one JSON
// value, or one whose arrays and objects nest deeper than `max_depth` gives
// null. Never throws. This program's own files keep the strict reading.
nlohmann::json decode_json_body(std::string_view bytes, std::size_t max_depth);

// The same, also null when the value costs more than `max_values` (see
// `json_value_cost`), so that no large tree is ever built.
nlohmann::json decode_json_body(std::string_view bytes, std::size_t max_depth,
                                std::size_t max_values);

// The text of one JSON value as the page reads it, in terms that any strict
// JSON reader takes (valid UTF-8, no lone surrogate, no number beyond a
// double), or none when the bytes are not one JSON value within `max_depth`.
// Checked without building the value.
std::optional<std::string> page_json_text(std::string_view bytes, std::size_t max_depth);

// What reading a JSON text costs, counted without reading it: one, plus one
// per bracket and comma outside strings. At least the number of its values.
std::size_t json_value_cost(std::string_view text);

struct JsonBodyLimits {
    // A body that is not a list; of a list, the items kept.
    std::size_t bytes;
    // One item of a list: its bytes, its cost in values, its nesting.
    std::size_t item_bytes;
    std::size_t item_values;
    std::size_t depth;
    // Items of a list read in one answer.
    std::size_t items;
};

// Reads an answer body as it arrives, so that one item of a list cannot
// spoil the others, and no shape of answer costs more than its bounds.
// A UTF-8 byte order mark before the body is skipped. A body that is not a
// list is kept whole up to `bytes` and read with `decode_json_body` (the
// value bound applies to it whole). A list is read item by item, and each
// item is handed on as its own JSON text (`page_json_text`), never as a tree:
// - an item over `item_bytes`, `item_values` or `depth`, or not readable on
//   its own, reads as {"id": <its id>} when it is an object with a usable
//   id, else as null; its bytes are never kept;
// - an `id` that would not come back unchanged once written again (invalid
//   UTF-8, a lone surrogate) is left out of its item;
// - once the items kept reach `bytes`, or their number `items`, the reading
//   stops: the items read whole so far are the answer and the rest is left
//   to the sender.
class JsonBodyReader {
  public:
    explicit JsonBodyReader(JsonBodyLimits limits);

    // Takes the next bytes; false once the reader wants no more (the answer
    // is complete as far as it goes, or too large when not a list).
    bool feed(std::string_view bytes);
    // A body that is not a list went over `bytes`.
    bool too_large() const { return too_large_; }
    // A list was cut at a bound, or where the sender stopped (`keep_read`).
    bool cut() const { return cut_; }
    // The body is a list.
    bool is_list() const { return mode_ == Mode::list || mode_ == Mode::after; }
    // A list whose body ended before its closing bracket, and was not cut.
    bool incomplete() const { return mode_ == Mode::list && !cut_; }
    // The reading ends here for want of time: the items read whole are kept
    // as when a bound cuts the list. False when no whole item was read.
    bool keep_read();

    // The answer once the body has ended (or was cut): a list's item texts,
    // or the value of any other body (null when none).
    std::vector<std::string> take_items() { return std::move(items_); }
    nlohmann::json finish_whole();

  private:
    enum class Mode { start, whole, list, after, bad };
    bool take_whole(std::string_view rest);
    void list_byte(char c);
    void begin_item(char c);
    void item_byte(char c);
    void end_item();
    void drop_item();

    JsonBodyLimits limits_;
    Mode mode_ = Mode::start;
    std::size_t bom_ = 0; // bytes of a byte order mark met so far
    bool at_start_ = true;
    bool too_large_ = false;
    bool cut_ = false;
    std::string whole_;
    std::vector<std::string> items_;
    std::size_t kept_ = 0;
    bool expect_item_ = true; // after "[" or ","
    bool after_comma_ = false;

    // The item being read.
    bool in_item_ = false;
    std::string item_;
    bool dropped_ = false; // over a bound: bytes no longer kept
    bool object_ = false;
    std::size_t depth_ = 0;  // within the item
    std::size_t values_ = 0; // its cost so far, as `json_value_cost` counts
    bool in_string_ = false;
    bool escape_ = false;
    // Keys and values directly inside an object item, to find its id.
    bool key_next_ = false;
    bool string_is_key_ = false;
    bool string_is_id_ = false;
    std::string key_;
    std::string raw_id_;
    bool id_too_long_ = false;
    std::string last_key_;
    std::optional<std::string> id_;
};

} // namespace util

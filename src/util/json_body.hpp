#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// An answer body read as JSON, as leniently as the page's own reading:
// invalid UTF-8 and escapes of lone surrogates read as U+FFFD, a number too
// large for a double as null. An empty text, a text that is not one JSON
// value, or one whose arrays and objects nest deeper than `max_depth` gives
// null. Never throws. This program's own files keep the strict reading.
nlohmann::json decode_json_body(std::string_view bytes, std::size_t max_depth);

// Reads an answer body as it arrives, so that one item of a list cannot
// spoil the others. A body that is not a list is kept whole up to
// `max_bytes` and read with `decode_json_body`. A list is read item by item:
// - an item larger than `max_item_bytes`, nested deeper than `max_depth`, or
//   not readable on its own reads as {"id": <its id>} when it is an object
//   with a usable id, else as null; its bytes are never kept;
// - an `id` that would not come back unchanged once written again (invalid
//   UTF-8, a lone surrogate) is left out of its item;
// - once the items kept reach `max_bytes`, the reading stops: the items read
//   whole so far are the answer and the rest is left to the sender.
class JsonBodyReader {
  public:
    JsonBodyReader(std::size_t max_bytes, std::size_t max_item_bytes, std::size_t max_depth);

    // Takes the next bytes; false once the reader wants no more (the answer
    // is complete as far as it goes, or too large when not a list).
    bool feed(std::string_view bytes);
    // A body that is not a list went over `max_bytes`.
    bool too_large() const { return too_large_; }
    // A list was cut at `max_bytes`.
    bool cut() const { return cut_; }
    // The answer once the body has ended (or was cut).
    nlohmann::json finish();

  private:
    enum class Mode { start, whole, list, after, bad };
    void list_byte(char c);
    void begin_item(char c);
    void item_byte(char c);
    void end_item();

    std::size_t max_bytes_;
    std::size_t max_item_bytes_;
    std::size_t max_depth_;
    Mode mode_ = Mode::start;
    bool too_large_ = false;
    bool cut_ = false;
    std::string whole_;
    nlohmann::json items_ = nlohmann::json::array();
    std::size_t kept_ = 0;
    bool expect_item_ = true; // after "[" or ","
    bool after_comma_ = false;

    // The item being read.
    bool in_item_ = false;
    std::string item_;
    bool dropped_ = false; // too large or too deep: bytes no longer kept
    bool object_ = false;
    std::size_t depth_ = 0; // within the item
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

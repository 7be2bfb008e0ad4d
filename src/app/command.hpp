#pragma once

#include "util/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app {

using Bytes = std::vector<std::uint8_t>;

// What the page sent: a JSON object of named arguments, or raw bytes.
using Payload = std::variant<nlohmann::json, Bytes>;

// A request body that cannot become a payload: the fault's text, and the
// top-level member under which it was met (empty when none).
struct PayloadFault {
    std::string key;
    std::string text;
};

// Reads the request body into a payload. JSON nested 129 levels or more (an
// argument nested 128 or more) is refused without being built, so that no
// later step recurses without a bound.
std::expected<Payload, PayloadFault> read_payload(const std::string& content_type, Bytes body);

// The command's answer to a refused body: the argument error when the fault
// lies under a member, else the fault's text.
std::string payload_fault_text(std::string_view command, const PayloadFault& fault);

// JSON whose keys reach the page in the order they were set.
struct OrderedJson {
    nlohmann::ordered_json value;
};

// A command's answer: JSON, raw bytes, or one error text.
using Reply = std::variant<nlohmann::json, Bytes, OrderedJson>;
using Outcome = std::expected<Reply, std::string>;

// Takes a command's arguments by name with the exact error texts the page
// relies on. Each accessor fails with the text to answer.
class Args {
  public:
    // `raw` is the request's JSON text when it came as text: records are read
    // from it so that a key given twice is seen.
    Args(std::string_view command, const Payload& payload, std::string_view raw = {})
        : command_(command), payload_(payload), raw_(raw) {}

    std::string_view command() const { return command_; }
    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<nlohmann::json, std::string> value(std::string_view key) const;
    // Missing and null both give a null json.
    std::expected<nlohmann::json, std::string> optional_value(std::string_view key) const;
    // A record read by `reader`, which answers the reader's description of a
    // refusal (named "struct X" when the value is neither object nor list).
    template <typename T>
    std::expected<T, std::string> record(
        std::string_view key,
        const std::function<std::expected<T, std::string>(const util::JsonNode&)>& reader) const {
        auto v = value(key);
        if (!v)
            return std::unexpected(v.error());
        auto r = reader(record_node(key, *v));
        if (!r)
            return std::unexpected(invalid(key, r.error()));
        return r;
    }
    // The whole payload as bytes: raw bytes, or a JSON list of byte values.
    std::expected<Bytes, std::string> body() const;

    std::string invalid(std::string_view key, std::string_view description) const;
    std::string missing(std::string_view key) const;

  private:
    std::expected<const nlohmann::json*, std::string> member(std::string_view key) const;
    util::JsonNode record_node(std::string_view key, const nlohmann::json& parsed) const;
    std::string_view command_;
    const Payload& payload_;
    std::string_view raw_;
};

// Inline: on the window's thread. Task: on the command workers. Sharing: on
// workers of the shared folder's own, so that a folder that stops answering
// holds none of the workers the other commands need. Chooser: on a thread of
// its own, for a command that waits on a file dialog and then on the file
// chosen: however long either takes, it holds no worker of the others.
// Bounded: on a thread of its own too, for a command that waits on the disk
// within a bound of its own.
enum class Mode { Inline, Task, Sharing, Chooser, Bounded };

struct Command {
    std::string_view name;
    Mode mode;
    std::function<Outcome(const Args&)> run;
};

// The table of known commands, matched byte for byte, by length first.
class CommandTable {
  public:
    void add(Command command);
    const Command* find(std::string_view name) const;

  private:
    std::vector<Command> commands_;
};

std::string not_found_text(std::string_view name);

// Describes a JSON value's kind as the readers word it ("integer `3`").
std::string describe_json(const nlohmann::json& value);

} // namespace app

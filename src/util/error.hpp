#pragma once

#include <optional>
#include <string>
#include <utility>

namespace util {

// A failure as the user sees it: `message` is the display text; `cause`, when
// present, is the lower-level failure behind it and is not part of that text.
struct Error {
    std::string message;
    std::optional<std::string> cause;

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}
    Error(std::string msg, std::string why) : message(std::move(msg)), cause(std::move(why)) {}

    bool operator==(const Error&) const = default;
};

} // namespace util

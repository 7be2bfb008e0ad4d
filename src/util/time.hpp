#pragma once

#include <chrono>
#include <string>

namespace util {

// Milliseconds since 1970-01-01 00:00 UTC, whole (the fraction of a
// millisecond dropped), held as a float as the document stores instants.
double now_ms();

// `when` in the local time zone formatted with strftime's `format`
// ("%Y-%m-%d", "%Y-%m-%d-%H-%M", ...).
std::string format_local(std::chrono::system_clock::time_point when, const char* format);

// Today's local date as "%Y-%m-%d".
std::string today_local();

} // namespace util

/*
 * Wall-clock helpers: the current instant in whole milliseconds since the Unix epoch, and
 * local-time formatting through localtime_r and strftime.
 */
#include "util/time.hpp"

#include <ctime>

namespace util {

double now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string format_local(std::chrono::system_clock::time_point when, const char* format) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[128];
    // strftime returns 0 when the result needs more than 127 characters, so an over-long format
    // yields an empty string.
    std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

std::string today_local() {
    return format_local(std::chrono::system_clock::now(), "%Y-%m-%d");
}

} // namespace util

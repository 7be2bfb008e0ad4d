/*
 * Checks util::now_ms against the system clock read just before and after it, util::format_local
 * under several POSIX TZ settings, and the shape of util::today_local.
 */
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

TEST(Time, NowMsIsWholeMillisecondsOfTheSystemClock) {
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    double now = util::now_ms();
    auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    // Equality with its floor means the double holds a whole number of milliseconds, not a
    // fraction.
    EXPECT_EQ(now, std::floor(now));
    // before and after bracket the call, so the value must fall between them.
    EXPECT_GE(now, static_cast<double>(before));
    EXPECT_LE(now, static_cast<double>(after));
}

TEST(Time, FormatsInTheLocalTimeZone) {
    // 2026-03-09 17:05:30 UTC
    auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1773075930));
    // POSIX TZ offsets are positive west of UTC: "CET-1" is one hour east, so 17:05 UTC reads
    // 18:05, and "XYZ-10" is ten hours east and crosses midnight to 03:05 on the next day.
    const struct {
        const char* tz;
        const char* expected;
    } cases[] = {
        {"UTC0", "2026-03-09-17-05"},
        {"CET-1", "2026-03-09-18-05"},
        {"EST5", "2026-03-09-12-05"},
        {"XYZ-10", "2026-03-10-03-05"},
    };
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned.
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        // tzset makes the C library reread TZ; without it the new zone may not take effect.
        tzset();
        EXPECT_EQ(util::format_local(when, "%Y-%m-%d-%H-%M"), c.expected) << c.tz;
    }
    // TZ is restored, or removed if it was unset, so later tests see the original zone.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(Time, TodayLocalIsADate) {
    std::string today = util::today_local();
    // The date varies, so only its shape is checked: ten characters with dashes at positions 4 and
    // 7.
    ASSERT_EQ(today.size(), 10u);
    EXPECT_EQ(today[4], '-');
    EXPECT_EQ(today[7], '-');
}

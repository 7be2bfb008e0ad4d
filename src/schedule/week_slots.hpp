#pragma once

// The places to fill in a week. The keys and their order are stored data: the
// interface builds the same list from the same programme.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schedule/records.hpp"

namespace schedule {

struct Slot {
    std::string key;
    std::optional<std::string> pairedWith;
    std::string meeting; // "midweek", "weekend" or "duties"
    std::string privilege;
    std::optional<std::string> gender;
    std::optional<std::string> studentType;
    bool aux = false;
};

// The week's slots in order: midweek, weekend, duties; only the duties for a
// week with an event. `week` may be null (no programme).
std::vector<Slot> week_slots(const Week* week, bool auxClass);

std::vector<Slot> duty_slots();

// The student-part kind named by a part title, if any.
std::optional<std::string> student_type_of(std::string_view title);

} // namespace schedule

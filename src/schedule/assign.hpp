#pragma once

// The assignment run: a person for every free slot of the requested weeks, by
// rotation over each person's history. Pure and deterministic.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "schedule/records.hpp"
#include "schedule/week_slots.hpp"

namespace schedule {

struct AssignOptions {
    std::optional<std::vector<std::string>> meetings; // absent: every meeting
    bool overwrite = false;
    bool auxClass = false;
    bool familyApart = false;
};

struct ProposedAssignment {
    std::string key; // weekOf "|" slot key
    std::string personId;
};

// A date text as recorded, with its day number (unreadable: 1970-01-01).
struct HistoryDate {
    std::string text;
    std::int64_t days = 0;
};

struct AssignmentHistory {
    // person id → privilege → latest date text
    std::unordered_map<std::string, std::unordered_map<std::string, HistoryDate>> last_by_privilege;
    std::unordered_map<std::string, HistoryDate> last_by_person;
};

struct WeekUsage {
    std::unordered_map<std::string, std::unordered_set<std::string>> used; // meeting → ids
    std::unordered_map<std::string, std::string> assigned;                 // slot key → id
    // Slots taken by a typed name alone: nobody holds them, but they are not free.
    std::unordered_set<std::string> filled_by_name;
};

std::vector<ProposedAssignment> assign_weeks(const std::vector<Week>& weeks,
                                             const Programs& programs,
                                             const std::vector<Person>& people,
                                             const Assignments& assignments,
                                             const AssignOptions& options);

void record_history(AssignmentHistory& history, const std::string& personId,
                    const std::string& privilege, const std::string& date);

// What one slot of one week asks of its candidates.
struct SlotQuery {
    const Slot& slot;
    std::string_view weekOf;
    std::optional<std::string> gender;  // required gender
    std::optional<std::string> partner; // id of the person on the paired slot
    std::unordered_set<std::string> samePart;
    bool separate_duties = false;
    bool allow_repeat = false;
};

// Every person fit for the slot, in `people` order.
std::vector<const Person*> eligible_people(const SlotQuery& query, const WeekUsage& usage,
                                           const std::vector<Person>& people,
                                           const AssignOptions& options);

bool is_unavailable(const Person& person, std::string_view weekOf, std::string_view meeting);

double candidate_score(const Slot& slot, std::string_view weekOf, const AssignmentHistory& history,
                       const std::unordered_map<std::string, std::string>& assigned,
                       const Person& person);

} // namespace schedule

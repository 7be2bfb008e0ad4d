#pragma once

// The automatic assignment command without its document access: the command
// glue reads the document, calls run_auto_assign and writes what it returns.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "schedule/assign.hpp"
#include "schedule/records.hpp"

namespace schedule {

// Everything the run reads from the shared document.
struct ScheduleInputs {
    Programs programs;
    std::vector<Person> people;
    Assignments assignments;
    bool auxClass = false;
    bool familyApart = false;
};

// Reads the three root maps and the two settings as the store gives them
// (a setting is nothing when its key is missing).
ScheduleInputs read_schedule_inputs(const RootMap& programs, const RootMap& people,
                                    const RootMap& assignments,
                                    const std::optional<nlohmann::json>& auxClass,
                                    const std::optional<nlohmann::json>& familyApart);

// A setting is on only when it holds the JSON boolean true.
bool setting_is_on(const std::optional<nlohmann::json>& value);

// The author written into `by`: the user's name, else the computer's name.
std::string assignment_author(const std::string& userName, const std::string& deviceName);

// The weeks to plan, in request order: the stored programme under each text,
// or an empty week of that date.
std::vector<Week> requested_weeks(const std::vector<std::string>& weeks, const Programs& programs);

nlohmann::json proposal_to_json(const ProposedAssignment& proposal);

using AssignmentEntry = std::pair<std::string, nlohmann::json>;

// The (key, value) pairs written into `assignments` for the proposals.
std::vector<AssignmentEntry> assignment_entries(const std::vector<ProposedAssignment>& proposals,
                                                double now_ms, std::string_view author);

struct AutoAssignOutcome {
    nlohmann::json result;               // the command's answer: [{key, personId}, ...]
    std::vector<AssignmentEntry> writes; // for `assignments`, origin "main"; empty: no write
};

// The whole command from already-read inputs. `writes` is filled only when the
// request asks to apply and there is something to write.
AutoAssignOutcome run_auto_assign(const ScheduleInputs& inputs, const AssignRequest& request,
                                  double now_ms, std::string_view author);

} // namespace schedule

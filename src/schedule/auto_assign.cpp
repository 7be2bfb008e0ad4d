/*
 * Connects stored data to the assignment run. read_schedule_inputs turns raw maps and two settings
 * into typed inputs. run_auto_assign maps a request onto AssignOptions, calls assign_weeks and
 * returns the proposals as a JSON array of key and personId objects. Only when the request asks to
 * apply are the same proposals also turned into write entries stamped with a time and an author.
 */
#include "schedule/auto_assign.hpp"

namespace schedule {

using nlohmann::json;

// Only a JSON boolean true turns a setting on; a missing value, a string or a number leaves it
// off.
bool setting_is_on(const std::optional<json>& value) {
    return value && value->is_boolean() && value->get<bool>();
}

ScheduleInputs read_schedule_inputs(const RootMap& programs, const RootMap& people,
                                    const RootMap& assignments, const std::optional<json>& auxClass,
                                    const std::optional<json>& familyApart) {
    ScheduleInputs inputs;
    inputs.programs = read_programs(programs);
    inputs.people = read_people(people);
    inputs.assignments = read_assignments(assignments);
    inputs.auxClass = setting_is_on(auxClass);
    inputs.familyApart = setting_is_on(familyApart);
    return inputs;
}

std::string assignment_author(const std::string& userName, const std::string& deviceName) {
    // An empty user name falls back to the device name.
    return userName.empty() ? deviceName : userName;
}

// A week with a stored program is copied whole; any other becomes a Week holding only its date
// text, so it is still passed to the run.
std::vector<Week> requested_weeks(const std::vector<std::string>& weeks, const Programs& programs) {
    std::vector<Week> out;
    out.reserve(weeks.size());
    for (const auto& text : weeks) {
        if (auto stored = programs.find(text); stored != programs.end()) {
            out.push_back(stored->second);
        } else {
            Week week;
            week.weekOf = text;
            out.push_back(std::move(week));
        }
    }
    return out;
}

json proposal_to_json(const ProposedAssignment& proposal) {
    json object = json::object();
    object["key"] = proposal.key;
    object["personId"] = proposal.personId;
    return object;
}

// All entries share one time and author and are marked auto; each is keyed by the proposal's
// "weekOf|slot key".
std::vector<AssignmentEntry> assignment_entries(const std::vector<ProposedAssignment>& proposals,
                                                double now_ms, std::string_view author) {
    std::vector<AssignmentEntry> entries;
    entries.reserve(proposals.size());
    for (const auto& proposal : proposals) {
        json value = json::object();
        value["personId"] = proposal.personId;
        value["at"] = now_ms;
        value["by"] = std::string(author);
        value["auto"] = true;
        entries.emplace_back(proposal.key, std::move(value));
    }
    return entries;
}

AutoAssignOutcome run_auto_assign(const ScheduleInputs& inputs, const AssignRequest& request,
                                  double now_ms, std::string_view author) {
    const auto weeks = requested_weeks(request.weeks, inputs.programs);
    AssignOptions options;
    options.meetings = request.meetings;
    options.overwrite = request.overwrite;
    options.auxClass = inputs.auxClass;
    options.familyApart = inputs.familyApart;
    const auto proposals =
        assign_weeks(weeks, inputs.programs, inputs.people, inputs.assignments, options);

    AutoAssignOutcome outcome;
    outcome.result = json::array();
    for (const auto& proposal : proposals) {
        outcome.result.push_back(proposal_to_json(proposal));
    }
    if (request.apply) {
        outcome.writes = assignment_entries(proposals, now_ms, author);
    }
    return outcome;
}

} // namespace schedule

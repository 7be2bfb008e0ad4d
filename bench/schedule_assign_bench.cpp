// Cost of one automatic assignment from already-read inputs: a congregation
// with five years of history, the auxiliary class and the family rule on.

#include <benchmark/benchmark.h>

#include <random>

#include "schedule/auto_assign.hpp"
#include "schedule/dates.hpp"

namespace {

using nlohmann::json;

// The privileges a person can hold; make() gives each one to a person with a chance of about one
// in three, drawn from the seeded generator.
const std::vector<std::string> kPrivileges = {
    "chairman",     "auxCounselor",    "prayer",     "treasuresTalk", "gems",
    "bibleReading", "studentPart",     "assistant",  "livingPart",    "cbsConductor",
    "cbsReader",    "weekendChairman", "publicTalk", "wtConductor",   "wtReader",
    "attendant",    "microphone",      "av",         "stage"};

// Eight parts numbered 1 to 8, three of them student parts. The same programme serves every week,
// history and planned alike.
json midweek_programme() {
    json parts = json::array();
    const std::pair<const char*, const char*> kinds[] = {
        {"talk", "Discours"},           {"gems", "Perles spirituelles"},
        {"reading", "Lecture"},         {"student", "Engage la conversation"},
        {"student", "Nouvelle visite"}, {"student", "Fais des disciples"},
        {"living", "Partie locale"},    {"cbs", "Étude biblique de l’assemblée"}};
    unsigned n = 1;
    for (const auto& [kind, title] : kinds) {
        parts.push_back({{"n", n++}, {"kind", kind}, {"title", title}});
    }
    return {{"parts", parts}};
}

struct Congregation {
    schedule::ScheduleInputs inputs;
    std::vector<std::string> weeks; // the planned weeks, after the history
};

// `people` persons in families of three, `history_weeks` weeks of past
// assignments (about 27 a week) before the planned weeks.
Congregation make(int people, int history_weeks, int planned_weeks) {
    // The fixed seed makes every call with the same arguments build the same congregation, so runs
    // with different arguments differ only in size.
    std::mt19937 rng(42);
    schedule::RootMap people_map, programs, assignments;
    std::vector<std::string> ids;
    for (int i = 0; i < people; ++i) {
        // 'p' plus fifteen zero-padded digits plus the terminating zero fills exactly 17 bytes, so
        // ids stay distinct and of equal length up to 10^15 people.
        char id[17];
        std::snprintf(id, sizeof id, "p%015d", i);
        ids.push_back(id);
        // Even indexes are brothers, odd ones sisters.
        const bool brother = i % 2 == 0;
        json privileges = json::array();
        for (const auto& p : kPrivileges) {
            // A sister can draw only studentPart and assistant; a brother can draw any privilege.
            if ((rng() % 3 == 0) && (brother || p == "studentPart" || p == "assistant")) {
                privileges.push_back(p);
            }
        }
        // Every person gets studentPart, so a person who drew it above holds it twice.
        privileges.push_back("studentPart");
        // Families hold three consecutive indexes: 0, 1 and 2 share "fam0", and 3, 4 and 5 share
        // "fam1". Every 25th person is inactive.
        json person = {{"id", id},
                       {"firstName", "Prénom"},
                       {"gender", brother ? "M" : "F"},
                       {"privileges", privileges},
                       {"active", i % 25 != 0},
                       {"familyId", "fam" + std::to_string(i / 3)}};
        // Every 7th person is away, every 11th has an outgoing entry and every 5th has a room.
        // Among those with a room, every 10th person is in "aux" and the others are in "main"; for
        // example, 5 gets "main" and 10 gets "aux".
        if (i % 7 == 0) {
            person["away"] = {{{"from", "2030-02-01"}, {"to", "2030-02-20"}}};
        }
        if (i % 11 == 0) {
            person["outgoing"] = {{{"date", "2030-03-09"}}};
        }
        if (i % 5 == 0) {
            person["room"] = i % 10 == 0 ? "aux" : "main";
        }
        people_map[id] = person;
    }
    // Weeks run seven days apart from this first date. Programmes cover the history weeks and the
    // planned weeks, so the planned weeks start at index history_weeks.
    const std::int64_t first = *schedule::parse_date("2025-01-06");
    const json midweek = midweek_programme();
    std::vector<std::string> all_weeks;
    for (int w = 0; w < history_weeks + planned_weeks; ++w) {
        const auto week = schedule::format_date(first + 7 * w);
        all_weeks.push_back(week);
        programs[week] = {{"weekOf", week}, {"midweek", midweek}, {"weekend", json::object()}};
    }
    const auto slots = schedule::week_slots(nullptr, true);
    for (int w = 0; w < history_weeks; ++w) {
        schedule::Week week;
        week.midweek = schedule::read_midweek(midweek).value();
        for (const auto& slot : schedule::week_slots(&week, true)) {
            // About one slot in four is left empty, so the history holds roughly three quarters of
            // all slots.
            if (rng() % 4 == 0) {
                continue; // leave some slots empty, as real history does
            }
            // The key joins the week date and the slot key with '|'. The person is drawn from all
            // people, whatever their privileges or availability.
            assignments[all_weeks[w] + "|" + slot.key] = {
                {"personId", ids[rng() % ids.size()]}, {"at", 0}, {"by", ""}};
        }
    }
    Congregation c;
    c.inputs =
        schedule::read_schedule_inputs(programs, people_map, assignments, json(true), json(true));
    // Only the weeks after the history are handed to the assignment.
    c.weeks.assign(all_weeks.begin() + history_weeks, all_weeks.end());
    return c;
}

void run(benchmark::State& state, const Congregation& c) {
    // One request, built before the loop, serves every iteration, so each timed run assigns the
    // same weeks from the same inputs.
    const schedule::AssignRequest request{c.weeks, false, std::nullopt, true};
    std::size_t proposals = 0;
    for (auto _ : state) {
        auto outcome = schedule::run_auto_assign(c.inputs, request, 0, "bench");
        // Only the last iteration's count is reported; with fixed inputs, every iteration is
        // expected to give the same count.
        proposals = outcome.result.size();
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["history"] = static_cast<double>(c.inputs.assignments.size());
    // Both counters are read after the loop: history is the number of past assignments read in,
    // and proposals is the number of results from the last run.
    state.counters["proposals"] = static_cast<double>(proposals);
}

// 150 people, five years of history (about 7,000 assignments).
void BM_AssignWeeks(benchmark::State& state) {
    // Static, so each congregation is built once per process, on the first call, and reused by
    // both arguments and by every repetition. Both are built on that first call, whichever
    // argument it has.
    static const Congregation c13 = make(150, 260, 13);
    static const Congregation c52 = make(150, 260, 52);
    run(state, state.range(0) == 13 ? c13 : c52);
}
BENCHMARK(BM_AssignWeeks)->Arg(13)->Arg(52)->Unit(benchmark::kMillisecond);

// Growth with the number of people, 13 weeks, five years of history.
void BM_AssignPeople(benchmark::State& state) {
    // Built on each call, before the timed loop, so building the congregation is not counted in
    // the timings.
    const Congregation c = make(static_cast<int>(state.range(0)), 260, 13);
    run(state, c);
}
BENCHMARK(BM_AssignPeople)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond);

// Growth with the number of planned weeks, 150 people, five years of history.
void BM_AssignWeekCount(benchmark::State& state) {
    // Only the planned weeks vary; the people and the 260 history weeks stay the same as in
    // BM_AssignPeople.
    const Congregation c = make(150, 260, static_cast<int>(state.range(0)));
    run(state, c);
}
BENCHMARK(BM_AssignWeekCount)
    ->Arg(1)
    ->Arg(4)
    ->Arg(13)
    ->Arg(26)
    ->Arg(52)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

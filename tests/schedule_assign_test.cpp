/*
 * Tests how the scheduler picks people for slots. Whole scenarios come from a fixture file: their
 * JSON goes through read_schedule_inputs and read_assign_request into run_auto_assign, and the
 * result must equal the fixture's expected list. Smaller tests then check the candidate score, the
 * assignment history, availability and the eligible-people filter one at a time, using person()
 * and slots from week_slots.
 */
#include "fixture_file.hpp"
#include "schedule/assign.hpp"
#include "schedule/auto_assign.hpp"
#include "schedule/text.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using schedule::RootMap;

// Names are relative to the schedule folder, so "scenarios.json" is read as
// schedule/scenarios.json.
json load(const std::string& name) {
    return json::parse(fixture_file("schedule/" + name));
}

// Copies each top-level member of a JSON object into the keyed RootMap form that the schedule
// readers take.
RootMap root_map(const json& object) {
    RootMap map;
    for (const auto& [key, value] : object.items()) {
        map.emplace(key, value);
    }
    return map;
}

// An absent key gives nullopt, which setting_is_on treats as off. Checking contains first keeps
// the const operator[] away from a key that isn't there.
std::optional<json> setting(const json& settings, const char* key) {
    if (!settings.contains(key)) {
        return std::nullopt;
    }
    return settings[key];
}

// Each scenario is a small document, a request and the expected proposals.
TEST(AssignWeeks, Scenarios) {
    const json file = load("scenarios.json");
    // An empty list would let the loop pass without checking anything.
    ASSERT_FALSE(file["scenarios"].empty());
    for (const auto& s : file["scenarios"]) {
        SCOPED_TRACE(s["name"].get<std::string>());
        const auto inputs = schedule::read_schedule_inputs(
            root_map(s["programs"]), root_map(s["people"]), root_map(s["assignments"]),
            setting(s["settings"], "auxClass"), setting(s["settings"], "familyApart"));
        // A shorter list means some fixture person did not read, and the scenario stops here
        // instead of failing later as a puzzling mismatch in the proposals.
        ASSERT_EQ(inputs.people.size(), s["people"].size());
        auto request = schedule::read_assign_request(s["request"]);
        ASSERT_TRUE(request.has_value()) << request.error();
        // Time 0 and author "x" do not affect the result: it holds only the proposals, which
        // previews with other times and authors leave unchanged.
        const auto outcome = schedule::run_auto_assign(inputs, *request, 0, "x");
        EXPECT_EQ(outcome.result, s["expected"]);
        // Deterministic: the same inputs give the same list.
        EXPECT_EQ(schedule::run_auto_assign(inputs, *request, 0, "x").result, outcome.result);
    }
}

// Builds an active male person with only the given privileges; every other field keeps its
// default.
schedule::Person person(std::string id, std::vector<std::string> privileges) {
    schedule::Person p;
    p.id = std::move(id);
    p.gender = "M";
    p.privileges = std::move(privileges);
    p.active = true;
    return p;
}

TEST(CandidateScore, WeeksSinceLastTimeRoundedToNearest) {
    const auto slots = schedule::week_slots(nullptr, false);
    const schedule::Slot& chairman = slots.front();
    const auto p = person("p", {"chairman"});
    struct Case {
        const char* last;
        const char* week;
        double whole; // Wa + 3 Wp, both counted from the same last date
    };
    // With one chairman entry, the last date of any part and the last chairman date are the same,
    // so the whole part is 4 × weeks. Weeks are days / 7 rounded to the nearest: 17 days is 2.43,
    // giving 2 and then 8. The hash fraction added on top lies in [0, 1), so floor gives back the
    // whole part even when it is negative, as with −8.
    const Case cases[] = {
        {"2024-01-01", "2024-01-29", 16}, // 4 weeks
        {"2024-01-01", "2024-01-22", 12}, // 21 days, 3 weeks
        {"2024-01-05", "2024-01-22", 8},  // 17 days, 2.43 → 2
        {"2024-01-05", "2024-01-25", 12}, // 20 days, 2.86 → 3
        {"2024-02-05", "2024-01-22", -8}, // planned by hand later: −2 weeks
        {"2024-01-22", "2024-01-22", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.last) + " → " + c.week);
        schedule::AssignmentHistory history;
        schedule::record_history(history, "p", "chairman", c.last);
        const double s = schedule::candidate_score(chairman, c.week, history, {}, p);
        EXPECT_EQ(std::floor(s), c.whole);
    }
}

TEST(CandidateScore, NoHistoryHashAndHeldSlots) {
    const auto slots = schedule::week_slots(nullptr, false);
    const schedule::Slot& chairman = slots.front();
    const auto p = person("p", {"chairman"});
    schedule::AssignmentHistory none;
    // With no history the whole part is 416. The fraction is the FNV-1a hash of the week, the slot
    // key and the person id run together, scaled by 2^-32 into [0, 1).
    const double fresh = schedule::candidate_score(chairman, "2025-03-10", none, {}, p);
    const double fraction = fresh - 416.0;
    EXPECT_GE(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
    EXPECT_EQ(fraction, schedule::fnv1a_utf16("2025-03-10mw.chairmanp") * 0x1p-32);

    // Keys are slot keys and values are person ids for this week. With p holding two of them, p's
    // score comes out exactly 2000 lower and is otherwise unchanged.
    const std::unordered_map<std::string, std::string> assigned = {
        {"mw.prayerOpen", "p"}, {"du.av", "p"}, {"we.chairman", "q"}};
    EXPECT_EQ(schedule::candidate_score(chairman, "2025-03-10", none, assigned, p),
              -2000.0 + (416.0 + fraction));

    // Same privilege 4 weeks before, some part 2 weeks before: 2 + 3 × 4.
    schedule::AssignmentHistory history;
    // The last chairman date, four weeks back, gives Wp = 4. The prayer on 2025-02-24 is the
    // latest part of any kind, so Wa = 2.
    schedule::record_history(history, "p", "chairman", "2025-02-10");
    schedule::record_history(history, "p", "prayer", "2025-02-24");
    EXPECT_EQ(std::floor(schedule::candidate_score(chairman, "2025-03-10", history, {}, p)), 14);
}

TEST(CandidateScore, UnreadableDatesCountAsTheEpoch) {
    const auto slots = schedule::week_slots(nullptr, false);
    const auto p = person("p", {"chairman"});
    schedule::AssignmentHistory history;
    // "soon" cannot be read as a date, so the week count starts from 1970-01-01.
    schedule::record_history(history, "p", "chairman", "soon");
    // From 1970-01-01 to 1970-01-29 is 4 weeks.
    EXPECT_EQ(std::floor(schedule::candidate_score(slots.front(), "1970-01-29", history, {}, p)),
              16);
    schedule::AssignmentHistory recent;
    schedule::record_history(recent, "p", "chairman", "2025-03-03");
    // An unreadable week also becomes 1970-01-01, so the 2025 date lies decades after it and the
    // negative whole part falls far below −10000.
    EXPECT_LT(schedule::candidate_score(slots.front(), "bad", recent, {}, p), -10000.0);
}

TEST(RecordHistory, KeepsTheGreatestText) {
    schedule::AssignmentHistory history;
    schedule::record_history(history, "p", "prayer", "2025-03-10");
    // The earlier date does not replace the later one. Dates are kept and compared as text, which
    // matches date order in this year-month-day form.
    schedule::record_history(history, "p", "prayer", "2025-02-10");
    schedule::record_history(history, "p", "av", "2025-01-06");
    EXPECT_EQ(history.last_by_privilege.at("p").at("prayer").text, "2025-03-10");
    EXPECT_EQ(history.last_by_privilege.at("p").at("av").text, "2025-01-06");
    // last_by_person keeps the greatest date across all of the person's privileges.
    EXPECT_EQ(history.last_by_person.at("p").text, "2025-03-10");
}

TEST(IsUnavailable, AbsencesAndTalksElsewhere) {
    struct Case {
        const char* from;
        const char* to;
        std::optional<std::string> meetings;
        const char* meeting;
        bool away;
    };
    // The week of 2025-03-10 runs from that Monday to Sunday 2025-03-16, with both ends included.
    // A missing meetings value means away from every meeting, duties included. "weekend" blocks
    // only the weekend meeting.
    const Case cases[] = {
        {"2025-03-12", "2025-03-14", std::nullopt, "duties", true},
        {"2025-03-12", "2025-03-14", "all", "midweek", true},
        {"2025-03-12", "2025-03-14", "weekend", "weekend", true},
        {"2025-03-12", "2025-03-14", "weekend", "midweek", false},
        {"2025-03-12", "2025-03-14", "weekend", "duties", false},
        {"2025-03-01", "2025-03-10", std::nullopt, "midweek", true},  // ends on the Monday
        {"2025-03-16", "2025-03-20", std::nullopt, "midweek", true},  // starts on the Sunday
        {"2025-03-17", "2025-03-20", std::nullopt, "midweek", false}, // starts a week later
        {"2025-03-01", "2025-03-09", std::nullopt, "midweek", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to + " " + c.meeting);
        auto p = person("p", {});
        p.away.push_back({c.from, c.to, c.meetings});
        EXPECT_EQ(schedule::is_unavailable(p, "2025-03-10", c.meeting), c.away);
    }
    auto talker = person("t", {});
    // A talk elsewhere on Sunday 2025-03-16 blocks only that week's weekend meeting; the weeks
    // before and after stay free.
    talker.outgoing.push_back({"2025-03-16"});
    EXPECT_TRUE(schedule::is_unavailable(talker, "2025-03-10", "weekend"));
    EXPECT_FALSE(schedule::is_unavailable(talker, "2025-03-10", "midweek"));
    EXPECT_FALSE(schedule::is_unavailable(talker, "2025-03-10", "duties"));
    EXPECT_FALSE(schedule::is_unavailable(talker, "2025-03-17", "weekend"));
    EXPECT_FALSE(schedule::is_unavailable(talker, "2025-03-03", "weekend"));
    // An unreadable Monday ends on 1970-01-07 and is compared as written.
    auto old = person("o", {});
    old.away.push_back({"1970-01-07", "y", std::nullopt});
    EXPECT_TRUE(schedule::is_unavailable(old, "x", "midweek"));
    // Only the from date changes here, and moving it one day past the epoch week clears the
    // absence.
    old.away.front().from = "1970-01-08";
    EXPECT_FALSE(schedule::is_unavailable(old, "x", "midweek"));
}

TEST(EligiblePeople, SeparateDutiesAndRepeats) {
    const auto slots = schedule::week_slots(nullptr, false);
    const schedule::Slot* prayer = nullptr;
    for (const auto& slot : slots) {
        if (slot.key == "we.prayerClose") {
            prayer = &slot;
        }
    }
    ASSERT_NE(prayer, nullptr);
    const std::vector<schedule::Person> people = {person("a", {"prayer"}), person("b", {"prayer"}),
                                                  person("c", {"prayer"})};
    schedule::WeekUsage usage;
    // This week, a already serves in duties and b at the weekend.
    usage.used["duties"] = {"a"};
    usage.used["weekend"] = {"b"};
    schedule::AssignOptions options;
    auto ids = [&](bool separate, bool repeat) {
        schedule::SlotQuery query{*prayer, "2025-03-10", std::nullopt, std::nullopt,
                                  {},      separate,     repeat};
        std::vector<std::string> out;
        for (const auto* p : schedule::eligible_people(query, usage, people, options)) {
            out.push_back(p->id);
        }
        return out;
    };
    // Separating duties drops a. Without repeats, b is dropped either way, since b is already used
    // at the weekend. Allowing repeats keeps all three, in the order of the people list.
    EXPECT_EQ(ids(true, false), (std::vector<std::string>{"c"}));
    EXPECT_EQ(ids(false, false), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ids(false, true), (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace

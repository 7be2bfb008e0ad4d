/*
 * Tests run_auto_assign in its two modes, previewing proposals or also producing writes, and the
 * helpers around it: when a setting counts as on, who is named as author, how requested weeks are
 * found among stored programmes, and the JSON form of a proposal. Each run starts from the same
 * three people.
 */
#include "schedule/auto_assign.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using schedule::RootMap;

// Three active people share the chairman and prayer privileges. The weekend speaker slot is
// already filled by a name alone, and the fourth argument turns auxClass on.
schedule::ScheduleInputs inputs_with_three_people() {
    RootMap people;
    for (const char* id : {"a", "b", "c"}) {
        people[id] = {{"id", id}, {"active", true}, {"privileges", {"chairman", "prayer"}}};
    }
    RootMap assignments;
    assignments["2025-03-10|we.speaker"] = {{"name", "Invité"}};
    return schedule::read_schedule_inputs({}, people, assignments, json(true), std::nullopt);
}

// The fields, in order, are the weeks, overwrite off, the midweek meeting only, and apply.
schedule::AssignRequest request(bool apply, std::vector<std::string> weeks = {"2025-03-10"}) {
    return {std::move(weeks), false, std::vector<std::string>{"midweek"}, apply};
}

TEST(RunAutoAssign, PreviewWritesNothing) {
    const auto inputs = inputs_with_three_people();
    const auto outcome = schedule::run_auto_assign(inputs, request(false), 1.0, "Paul");
    ASSERT_EQ(outcome.result.size(), 3u); // chairman and two prayers; nobody counsels
    EXPECT_TRUE(outcome.writes.empty());
    for (const auto& item : outcome.result) {
        // A proposal holds exactly key and personId, and with only midweek requested every key
        // starts with the week and mw.
        EXPECT_EQ(item.size(), 2u);
        EXPECT_TRUE(item["key"].get<std::string>().starts_with("2025-03-10|mw."));
    }
}

TEST(RunAutoAssign, ApplyGivesOneValuePerProposalWithTheSameTime) {
    const auto inputs = inputs_with_three_people();
    // This is a whole value, so the float check below matters: JSON equality compares integers and
    // floats by value and would not catch an integer.
    const double now = 1741600000123.0;
    const auto outcome = schedule::run_auto_assign(inputs, request(true), now, "Cet ordinateur");
    // Writes match proposals one to one and in the same order.
    ASSERT_EQ(outcome.writes.size(), outcome.result.size());
    for (std::size_t i = 0; i < outcome.writes.size(); ++i) {
        const auto& [key, value] = outcome.writes[i];
        EXPECT_EQ(key, outcome.result[i]["key"]);
        EXPECT_EQ(value, (json{{"personId", outcome.result[i]["personId"]},
                               {"at", now},
                               {"by", "Cet ordinateur"},
                               {"auto", true}}));
        EXPECT_TRUE(value["at"].is_number_float());
    }
    // The same request previewed gives the same list.
    EXPECT_EQ(schedule::run_auto_assign(inputs, request(false), 0, "").result, outcome.result);
}

TEST(RunAutoAssign, NothingToProposeIsAnEmptyArray) {
    const auto inputs = inputs_with_three_people();
    auto outcome = schedule::run_auto_assign(inputs, request(true, {}), 1.0, "x");
    // No weeks still gives an array, not null, and nothing is written even though apply is on.
    EXPECT_EQ(outcome.result, json::array());
    EXPECT_TRUE(outcome.writes.empty());
    auto none = request(true);
    none.meetings = std::vector<std::string>{};
    outcome = schedule::run_auto_assign(inputs, none, 1.0, "x");
    // An empty meetings list also gives an empty array; comparing the dump checks that it is an
    // array.
    EXPECT_EQ(outcome.result.dump(), "[]");
    EXPECT_TRUE(outcome.writes.empty());
}

TEST(Settings, OnlyTheBooleanTrueCounts) {
    EXPECT_TRUE(schedule::setting_is_on(json(true)));
    for (const json& v : {json(false), json("true"), json(1), json(nullptr), json::object()}) {
        EXPECT_FALSE(schedule::setting_is_on(v)) << v.dump();
    }
    EXPECT_FALSE(schedule::setting_is_on(std::nullopt));
}

TEST(Author, UserNameElseDeviceName) {
    // An empty user name falls back to the device name, but a single space is not empty and is
    // kept.
    EXPECT_EQ(schedule::assignment_author("", "Cet ordinateur"), "Cet ordinateur");
    EXPECT_EQ(schedule::assignment_author(" ", "Cet ordinateur"), " ");
    EXPECT_EQ(schedule::assignment_author("Paul", "pc"), "Paul");
}

TEST(RequestedWeeks, StoredProgrammeOrANewWeek) {
    schedule::Programs programs;
    schedule::Week stored;
    stored.weekOf = "2025-03-10";
    stored.event = "Mémorial";
    programs["2025-03-03"] = stored;
    // Each requested key gives one week, duplicates and unknown keys included, in request order.
    const auto weeks = schedule::requested_weeks({"2025-03-03", "nope", "2025-03-03"}, programs);
    ASSERT_EQ(weeks.size(), 3u);
    // A stored programme keeps its own weekOf even when it differs from its key. An unknown key
    // becomes a new week whose weekOf is the key, with nothing else set.
    EXPECT_EQ(weeks[0].weekOf, "2025-03-10");
    EXPECT_EQ(weeks[0].event, "Mémorial");
    EXPECT_EQ(weeks[1].weekOf, "nope");
    EXPECT_FALSE(weeks[1].event || weeks[1].midweek || weeks[1].weekend);
    EXPECT_EQ(weeks[2].weekOf, "2025-03-10");
}

TEST(ProposalToJson, ExactlyKeyAndPersonId) {
    // The dump fixes the member order and shows that no other member is present.
    EXPECT_EQ(schedule::proposal_to_json({"2025-03-10|du.av", "p1"}).dump(),
              R"({"key":"2025-03-10|du.av","personId":"p1"})");
}

} // namespace

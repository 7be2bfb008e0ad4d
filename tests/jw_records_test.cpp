/*
 * Checks the JSON written for workbook records. A part carries "detail" and "maleOnly" only when
 * they are set, enum values become lowercase names, and a week's JSON leaves out its week date.
 * keys_of turns an object into a sorted key list, so key sets compare regardless of object order.
 */
#include "jw/parse/records.hpp"

#include <gtest/gtest.h>

using namespace jw::parse;
using nlohmann::json;

namespace {

// Gathers the top-level keys of an object and sorts them, so a test can check which keys exist
// apart from their values.
std::vector<std::string> keys_of(const json& j) {
    std::vector<std::string> out;
    for (auto& [k, v] : j.items()) {
        out.push_back(k);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Records, PartKeys) {
    // With no detail and a false maleOnly, exactly five keys are expected; a set detail and a true
    // flag add "detail" and "maleOnly".
    WorkbookPart plain{3, Section::apply, PartKind::discussion, "Titre", 5, std::nullopt, false};
    EXPECT_EQ(to_json(plain), json({{"n", 3},
                                    {"section", "apply"},
                                    {"kind", "discussion"},
                                    {"title", "Titre"},
                                    {"minutes", 5}}));
    WorkbookPart talk{4, Section::apply, PartKind::student, "Discours", 5, "thème", true};
    json j = to_json(talk);
    EXPECT_EQ(keys_of(j), (std::vector<std::string>{"detail", "kind", "maleOnly", "minutes", "n",
                                                    "section", "title"}));
    EXPECT_EQ(j["maleOnly"], true);
    EXPECT_EQ(j["detail"], "thème");
    // n and minutes must come out as JSON integers, not as floating-point numbers.
    EXPECT_TRUE(j["n"].is_number_integer());
    EXPECT_TRUE(j["minutes"].is_number_integer());
}

TEST(Records, EnumNames) {
    const std::vector<std::pair<PartKind, std::string>> kinds = {
        {PartKind::talk, "talk"},
        {PartKind::gems, "gems"},
        {PartKind::reading, "reading"},
        {PartKind::student, "student"},
        {PartKind::discussion, "discussion"},
        {PartKind::living, "living"},
        {PartKind::cbs, "cbs"}};
    for (const auto& [k, name] : kinds) {
        EXPECT_EQ(to_string(k), name);
    }
    EXPECT_EQ(to_string(Section::treasures), "treasures");
    EXPECT_EQ(to_string(Section::apply), "apply");
    EXPECT_EQ(to_string(Section::living), "living");
}

TEST(Records, WeekKeysNeverWeekOf) {
    // "2027-01-04" is the week date that must not appear among the keys, while the empty third
    // field still appears as "bibleReading": "".
    WorkbookWeek week{"2027-01-04", "4-10 JANVIER", "", {0, 0, 52}, {}, "mwb_202701"};
    week.parts.push_back({1, Section::treasures, PartKind::talk, "T", 10, std::nullopt, false});
    json j = to_json(week);
    EXPECT_EQ(keys_of(j),
              (std::vector<std::string>{"bibleReading", "label", "parts", "songs", "source"}));
    EXPECT_EQ(j["songs"], json({0, 0, 52}));
    EXPECT_EQ(j["bibleReading"], "");
    EXPECT_EQ(to_json(week), j); // the writer recognises an unchanged week
    // Songs that are all zero are still written as three zeros, not dropped.
    week.songs = {0, 0, 0};
    EXPECT_EQ(to_json(week)["songs"], json({0, 0, 0}));
}

} // namespace

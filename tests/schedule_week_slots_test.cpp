#include "fixture_file.hpp"
#include "schedule/week_slots.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using schedule::Slot;
using schedule::student_type_of;
using schedule::week_slots;

json load(const std::string& name) {
    return json::parse(fixture_file("schedule/" + name));
}

std::vector<std::string> keys_of(const std::vector<Slot>& slots) {
    std::vector<std::string> keys;
    for (const auto& slot : slots) {
        keys.push_back(slot.key);
    }
    return keys;
}

const Slot& find(const std::vector<Slot>& slots, const std::string& key) {
    for (const auto& slot : slots) {
        if (slot.key == key) {
            return slot;
        }
    }
    ADD_FAILURE() << "no slot " << key;
    static Slot none;
    return none;
}

// The shared table: the interface's own tests read the same file.
TEST(WeekSlots, SharedCasesGiveTheExpectedKeysInOrder) {
    const json table = load("week_slots_cases.json");
    ASSERT_GE(table["cases"].size(), 10u);
    for (const auto& c : table["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        std::optional<schedule::Week> week;
        if (!c["week"].is_null()) {
            auto read = schedule::read_week(c["week"]);
            ASSERT_TRUE(read.has_value()) << read.error();
            week = *read;
        }
        const auto slots = week_slots(week ? &*week : nullptr, c["auxClass"].get<bool>());
        EXPECT_EQ(keys_of(slots), c["keys"].get<std::vector<std::string>>());
    }
}

schedule::Week week_with(std::vector<schedule::Part> parts) {
    schedule::Week week;
    week.weekOf = "2025-03-10";
    week.midweek = schedule::Midweek{std::move(parts)};
    return week;
}

TEST(WeekSlots, StudentGroupCarriesPairingGenderKindAndRoom) {
    const auto week = week_with({{4, "student", "Engage la conversation", false},
                                 {5, "student", "Discours", true},
                                 {3, "reading", "Lecture", false}});
    const auto slots = week_slots(&week, true);

    const Slot& student = find(slots, "mw.part.4");
    EXPECT_EQ(student.privilege, "studentPart");
    EXPECT_EQ(student.studentType, "conversation");
    EXPECT_FALSE(student.gender.has_value());
    EXPECT_FALSE(student.aux);
    EXPECT_FALSE(student.pairedWith.has_value());

    const Slot& aux_assistant = find(slots, "mw.part.4.aux.assistant");
    EXPECT_EQ(aux_assistant.privilege, "assistant");
    EXPECT_EQ(aux_assistant.pairedWith, "mw.part.4.aux");
    EXPECT_TRUE(aux_assistant.aux);
    EXPECT_FALSE(aux_assistant.studentType.has_value());
    EXPECT_FALSE(aux_assistant.gender.has_value());
    EXPECT_EQ(find(slots, "mw.part.4.assistant").pairedWith, "mw.part.4");
    EXPECT_FALSE(find(slots, "mw.part.4.assistant").aux);

    const Slot& brothers = find(slots, "mw.part.5.aux");
    EXPECT_EQ(brothers.gender, "M");
    EXPECT_EQ(brothers.studentType, "talk");
    EXPECT_TRUE(brothers.aux);

    const Slot& reading_aux = find(slots, "mw.part.3.aux");
    EXPECT_EQ(reading_aux.privilege, "bibleReading");
    EXPECT_EQ(reading_aux.gender, "M");
    EXPECT_TRUE(reading_aux.aux);

    const Slot& counsellor = find(slots, "mw.auxCounselor");
    EXPECT_EQ(counsellor.privilege, "auxCounselor");
    EXPECT_FALSE(counsellor.aux);
}

TEST(WeekSlots, FixedSlotsHaveTheirMeetingAndPrivilege) {
    const auto slots = week_slots(nullptr, false);
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"mw.chairman", "midweek", "chairman"},
        {"mw.prayerOpen", "midweek", "prayer"},
        {"mw.prayerClose", "midweek", "prayer"},
        {"we.chairman", "weekend", "weekendChairman"},
        {"we.speaker", "weekend", "publicTalk"},
        {"we.wtConductor", "weekend", "wtConductor"},
        {"we.wtReader", "weekend", "wtReader"},
        {"we.prayerClose", "weekend", "prayer"},
        {"du.attendant1", "duties", "attendant"},
        {"du.attendant2", "duties", "attendant"},
        {"du.mic1", "duties", "microphone"},
        {"du.mic2", "duties", "microphone"},
        {"du.av", "duties", "av"},
        {"du.stage", "duties", "stage"},
    };
    ASSERT_EQ(slots.size(), expected.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i].key, std::get<0>(expected[i]));
        EXPECT_EQ(slots[i].meeting, std::get<1>(expected[i]));
        EXPECT_EQ(slots[i].privilege, std::get<2>(expected[i]));
        EXPECT_FALSE(slots[i].gender || slots[i].studentType || slots[i].pairedWith ||
                     slots[i].aux);
    }
}

TEST(WeekSlots, PartKindsGiveTheirPrivileges) {
    const auto week = week_with({{1, "talk", "", false},
                                 {2, "gems", "", false},
                                 {7, "living", "", false},
                                 {8, "cbs", "", false},
                                 {0, "Reading", "", false}});
    const auto slots = week_slots(&week, true);
    EXPECT_EQ(find(slots, "mw.part.1").privilege, "treasuresTalk");
    EXPECT_EQ(find(slots, "mw.part.2").privilege, "gems");
    EXPECT_EQ(find(slots, "mw.part.7").privilege, "livingPart");
    EXPECT_EQ(find(slots, "mw.part.8").privilege, "cbsConductor");
    EXPECT_EQ(find(slots, "mw.part.8.reader").privilege, "cbsReader");
    EXPECT_EQ(find(slots, "mw.part.0").privilege, "livingPart");
    EXPECT_EQ(find(slots, "mw.part.0").gender, std::nullopt);
}

TEST(StudentTypeOf, PhrasesInOrder) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Commence la conversation", "conversation"},
        {"commencer", "conversation"},
        {"3. Commence", std::nullopt},
        {"Recommence la conversation", std::nullopt}, // the interface differs here on purpose
        {"ENGAGE LA CONVERSATION (5 min)", "conversation"},
        {"Starting a Conversation", "conversation"},
        {"Premier contact", "conversation"},
        {"ENTRETIENS L\u2019INTÉRÊT", "followUp"},
        {"Entretiens l'intérêt", "followUp"},
        {"Entretiens l'interet", "followUp"},
        {"Following Up", "followUp"},
        {"Nouvelle visite", "followUp"},
        {"Fais des disciples", "disciples"},
        {"Faire des disciples", std::nullopt},
        {"Making Disciples", "disciples"},
        {"Cours biblique", "disciples"},
        {"Explique tes croyances", "beliefs"},
        {"Explaining Your Beliefs", "beliefs"},
        {"Discours", "talk"},
        {"Talk", "talk"},
        {"Talks", "talk"},
        {"Student talk", std::nullopt},
        {"Discours : engage la conversation", "conversation"},
        {"Premier contact puis nouvelle visite", "conversation"},
        {"Lecture de la Bible", std::nullopt},
        {"", std::nullopt},
        {"PREM\u0130ER CONTACT", std::nullopt}, // İ lowers to i + combining dot
        {"D\u0130SCOURS", std::nullopt},
        {"\u212Aommence", std::nullopt}, // Kelvin sign lowers to k, not c
        {"COMMENCE", "conversation"},
    };
    for (const auto& [title, kind] : cases) {
        EXPECT_EQ(student_type_of(title), kind) << title;
    }
}

} // namespace

/*
 * Tests the readers that turn stored JSON into schedule records, down to their exact failure
 * texts. Request cases run twice, once from a parsed nlohmann value and once from a strict node,
 * and must give the same text both ways. Record cases go to a reader chosen by kind through
 * read_as. The collection readers then show how failed entries are handled: people and programmes
 * drop them, while assignments keep every entry.
 */
#include "schedule/records.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using schedule::RootMap;

// Request texts and the reader's answer: "" when it reads.
struct RequestCase {
    const char* text;
    // An empty error means the text must read; any other value is the full failure message
    // expected.
    const char* error;
};

// A request reads either as an object or as an array of exactly four values in the order weeks,
// overwrite, meetings, apply. In the object, weeks, overwrite and apply are required, meetings is
// optional and extra members are ignored; in the array, meetings may be null but must be present.
// A short array reports its count against four, while a long one asks for fewer. Booleans are
// strict, so "false" and 0 are refused, and negative and positive integers are both named integer.
const RequestCase request_cases[] = {
    {R"({"weeks":["2025-03-10"],"overwrite":false,"apply":true})", ""},
    {R"({"weeks":[],"overwrite":true,"meetings":null,"apply":false,"extra":{"x":1}})", ""},
    {R"(["2025-03-10"])", "invalid type: string \"2025-03-10\", expected a sequence"},
    {R"([["2025-03-10"],false,null,true])", ""},
    {R"([["2025-03-10"],false,null])",
     "invalid length 3, expected struct AssignRequest with 4 elements"},
    {R"([["2025-03-10"],false,null,true,1])", "invalid length 5, expected fewer elements in array"},
    {R"([])", "invalid length 0, expected struct AssignRequest with 4 elements"},
    {R"({"weeks":["2025-03-10"]})", "missing field `overwrite`"},
    {R"({"overwrite":false})", "missing field `weeks`"},
    {R"({"weeks":[],"overwrite":false})", "missing field `apply`"},
    {R"({"weeks":null,"overwrite":false,"apply":true})", "invalid type: null, expected a sequence"},
    {R"({"weeks":[3],"overwrite":false,"apply":true})",
     "invalid type: integer `3`, expected a string"},
    {R"({"weeks":[-3],"overwrite":false,"apply":true})",
     "invalid type: integer `-3`, expected a string"},
    {R"({"weeks":[2.5],"overwrite":false,"apply":true})",
     "invalid type: floating point `2.5`, expected a string"},
    {R"({"weeks":{},"overwrite":false,"apply":true})", "invalid type: map, expected a sequence"},
    {R"({"weeks":[],"overwrite":"false","apply":true})",
     "invalid type: string \"false\", expected a boolean"},
    {R"({"weeks":[],"overwrite":0,"apply":true})", "invalid type: integer `0`, expected a boolean"},
    {R"({"weeks":[],"overwrite":false,"apply":null})", "invalid type: null, expected a boolean"},
    {R"({"weeks":[],"overwrite":false,"apply":[]})", "invalid type: sequence, expected a boolean"},
    {R"({"weeks":[],"overwrite":false,"apply":true,"meetings":"weekend"})",
     "invalid type: string \"weekend\", expected a sequence"},
    {R"({"weeks":[],"overwrite":false,"apply":true,"meetings":[true]})",
     "invalid type: boolean `true`, expected a string"},
    {R"(null)", "invalid type: null, expected struct AssignRequest"},
    {R"("weeks")", "invalid type: string \"weeks\", expected struct AssignRequest"},
    {R"(true)", "invalid type: boolean `true`, expected struct AssignRequest"},
    {R"(7)", "invalid type: integer `7`, expected struct AssignRequest"},
};

TEST(ReadAssignRequest, ReaderTextsFromAParsedValue) {
    for (const auto& c : request_cases) {
        SCOPED_TRACE(c.text);
        auto read = schedule::read_assign_request(json::parse(c.text));
        // A first character that is the terminator means the expected text is empty.
        if (*c.error == '\0') {
            EXPECT_TRUE(read.has_value()) << read.error();
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), c.error);
        }
    }
}

TEST(ReadAssignRequest, ReaderTextsFromAStrictNode) {
    for (const auto& c : request_cases) {
        SCOPED_TRACE(c.text);
        auto node = util::parse_strict_json(c.text);
        // Every case text is valid JSON, so only the record reader can fail here.
        ASSERT_TRUE(node.has_value());
        auto read = schedule::read_assign_request(*node);
        if (*c.error == '\0') {
            EXPECT_TRUE(read.has_value()) << read.error();
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), c.error);
        }
    }
}

TEST(ReadAssignRequest, KeyGivenTwiceIsRefused) {
    // Only the strict node can hold a key twice, since nlohmann's object keeps one value per key.
    auto node =
        util::parse_strict_json(R"({"weeks":[],"overwrite":false,"apply":true,"overwrite":true})");
    ASSERT_TRUE(node.has_value());
    auto read = schedule::read_assign_request(*node);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "duplicate field `overwrite`");
}

TEST(ReadAssignRequest, FieldsAndMeetingsForms) {
    auto read = schedule::read_assign_request(
        json::parse(R"({"weeks":["2025-03-17","2025-03-03"],"overwrite":true,"apply":false})"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->weeks, (std::vector<std::string>{"2025-03-17", "2025-03-03"}));
    EXPECT_TRUE(read->overwrite);
    EXPECT_FALSE(read->apply);
    // A missing meetings member reads as nullopt, while the empty list below reads as a present,
    // empty list; run_auto_assign proposes nothing for the empty list.
    EXPECT_FALSE(read->meetings.has_value());

    read = schedule::read_assign_request(
        json::parse(R"({"weeks":[],"overwrite":false,"meetings":[],"apply":true})"));
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->meetings.has_value());
    EXPECT_TRUE(read->meetings->empty());
    EXPECT_TRUE(read->apply);

    // In the array form, the third value is meetings.
    read = schedule::read_assign_request(json::parse(R"([["a"],true,["weekend"],false])"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->meetings, (std::vector<std::string>{"weekend"}));
}

// Record readers on document values: a description of the value, and the
// failure text, or "" when it reads.
struct RecordCase {
    const char* kind;
    const char* value;
    const char* error;
};

// Sends the value to the reader for kind and returns "" on success or the error text. An unknown
// kind fails the test.
std::string read_as(const std::string& kind, const json& value) {
    auto text = [](auto result) { return result ? std::string() : result.error(); };
    if (kind == "Person") {
        return text(schedule::read_person(value));
    }
    if (kind == "Week") {
        return text(schedule::read_week(value));
    }
    if (kind == "Part") {
        return text(schedule::read_part(value));
    }
    if (kind == "Away") {
        return text(schedule::read_away(value));
    }
    ADD_FAILURE() << kind;
    return {};
}

TEST(RecordReaders, TypesAreStrict) {
    // Null is refused where a boolean or string is expected, not taken as missing. A Person also
    // reads from a nine-value array and refuses a tenth value. For n, a wrong type (float, text,
    // boolean) gives "invalid type", and an integer outside 0 to 4294967295 gives "invalid value".
    // "Kind" with a capital K is not the kind member and passes. In an Away, meetings must be a
    // single string.
    const RecordCase cases[] = {
        {"Person", R"({})", ""},
        {"Person", R"({"active":null})", "invalid type: null, expected a boolean"},
        {"Person", R"({"id":7})", "invalid type: integer `7`, expected a string"},
        {"Person", R"({"privileges":["prayer",1]})",
         "invalid type: integer `1`, expected a string"},
        {"Person", R"({"away":[{"from":20250101,"to":"2025-01-02"}]})",
         "invalid type: integer `20250101`, expected a string"},
        {"Person", R"({"away":"none"})", "invalid type: string \"none\", expected a sequence"},
        {"Person", R"({"outgoing":[3]})", "invalid type: integer `3`, expected struct Outgoing"},
        {"Person", R"({"room":null,"familyId":null,"firstName":1,"notes":[{}]})", ""},
        {"Person", R"("p1")", "invalid type: string \"p1\", expected struct Person"},
        {"Person", R"(["p1","M",["prayer"],true,[],[],[],"aux","f1"])", ""},
        {"Person", R"(["p1","M",["prayer"],true,[],[],[],"aux","f1",0])",
         "invalid length 10, expected fewer elements in array"},
        {"Week", R"({})", ""},
        {"Week", R"({"event":3})", "invalid type: integer `3`, expected a string"},
        {"Week", R"({"midweek":null,"weekend":null,"event":null})", ""},
        {"Week", R"({"midweek":{"parts":null}})", "invalid type: null, expected a sequence"},
        {"Week", R"({"midweek":"x"})", "invalid type: string \"x\", expected struct Midweek"},
        {"Week", R"({"weekend":[1]})", ""},
        {"Week", R"({"weekend":{"visitingSpeaker":false,"talkTitle":3}})", ""},
        {"Part", R"({"n":2.5})", "invalid type: floating point `2.5`, expected u32"},
        {"Part", R"({"n":-1})", "invalid value: integer `-1`, expected u32"},
        {"Part", R"({"n":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"Part", R"({"n":4294967295})", ""},
        {"Part", R"({"n":"3"})", "invalid type: string \"3\", expected u32"},
        {"Part", R"({"n":true})", "invalid type: boolean `true`, expected u32"},
        {"Part", R"({"title":null})", "invalid type: null, expected a string"},
        {"Part", R"({"maleOnly":"true"})", "invalid type: string \"true\", expected a boolean"},
        {"Part", R"({"Kind":5,"section":1,"minutes":"x"})", ""},
        {"Away", R"({"from":"a","to":"b","meetings":null,"note":7})", ""},
        {"Away", R"({"meetings":["weekend"]})", "invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.value);
        // Each value is parsed from text, so 3 stays an integer and 2.5 stays a float.
        EXPECT_EQ(read_as(c.kind, json::parse(c.value)), c.error);
    }
}

TEST(RecordReaders, MissingAndNullValues) {
    auto person = schedule::read_person(json::parse(R"({"id":"p1","room":"","familyId":null})"));
    ASSERT_TRUE(person.has_value());
    // A missing active reads as false and a missing gender as "". An empty room is kept, and a
    // null familyId reads the same as an absent one.
    EXPECT_FALSE(person->active);
    EXPECT_EQ(person->gender, "");
    EXPECT_EQ(person->room, "");
    EXPECT_FALSE(person->familyId.has_value());

    auto part = schedule::read_part(json::parse(R"({"kind":"talk"})"));
    ASSERT_TRUE(part.has_value());
    // A part with no n reads with n set to zero.
    EXPECT_EQ(part->n, 0u);
    // Built in code, 3.0 stays a float and is refused even though the value is whole; "3" parsed
    // from text is an integer and reads.
    auto whole = schedule::read_part(json(json::object({{"n", 3.0}})));
    EXPECT_FALSE(whole.has_value()) << "a float is refused; the store gives 3.0 as an integer";
    EXPECT_EQ(schedule::read_part(json::parse(R"({"n":3})"))->n, 3u);

    auto week =
        schedule::read_week(json::parse(R"({"midweek":{},"weekend":{"visitingSpeaker":0}})"));
    // An empty midweek object gives a midweek with no parts.
    ASSERT_TRUE(week.has_value());
    ASSERT_TRUE(week->midweek.has_value());
    EXPECT_TRUE(week->midweek->parts.empty());
    ASSERT_TRUE(week->weekend->visitingSpeaker.has_value());
    // visitingSpeaker keeps any JSON value, so 0 stays 0 rather than meaning false or missing,
    // while null reads as absent.
    EXPECT_EQ(*week->weekend->visitingSpeaker, json(0));
    week = schedule::read_week(json::parse(R"({"weekend":{"visitingSpeaker":null}})"));
    EXPECT_FALSE(week->weekend->visitingSpeaker.has_value());
}

TEST(DocumentReaders, PeopleInKeyOrderAndBadEntriesLeftOut) {
    RootMap people;
    people["b"] = json::parse(R"({"id":"b","active":true})");
    people["a"] = json::parse(R"({"id":"a","active":true})");
    people["B"] = json::parse(R"({"id":"B"})");
    people["c"] = json::parse(R"({"id":"c","away":[{"from":1}]})");
    people["d"] = json::parse(R"({"id":"a","active":null})");
    people["e"] = json::parse(R"({"id":"a","gender":"F"})");
    // Entries come back in key order, and "B" sorts before "a". c fails on its numeric away date
    // and d on its null active, so both are left out, while e reads even though its id repeats
    // a's.
    const auto read = schedule::read_people(people);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].id, "B");
    EXPECT_EQ(read[1].id, "a");
    EXPECT_EQ(read[2].id, "b");
    EXPECT_EQ(read[3].id, "a"); // same id under another key: a second person
    EXPECT_EQ(read[3].gender, "F");
    // An empty collection gives no people.
    EXPECT_TRUE(schedule::read_people({}).empty());
}

TEST(DocumentReaders, ProgrammesByKeyKeepingTheirOwnWeekOf) {
    RootMap programs;
    programs["2025-03-03"] = json::parse(R"({"weekOf":"2025-03-10"})");
    programs["2025-03-17"] = json::parse(R"({"midweek":{"parts":[{"n":1,"kind":"talk"}]}})");
    programs["2025-03-24"] = json::parse(R"({"midweek":{"parts":[{"n":2.5}]}})");
    // The 2025-03-24 programme fails on its float n and is dropped as a whole. The others keep
    // their own weekOf, and one without a weekOf reads as "" rather than taking its key.
    const auto read = schedule::read_programs(programs);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.at("2025-03-03").weekOf, "2025-03-10");
    EXPECT_EQ(read.at("2025-03-17").weekOf, "");
    EXPECT_FALSE(read.contains("2025-03-24"));
}

TEST(DocumentReaders, AssignmentsKeepEveryEntry) {
    RootMap assignments;
    assignments["w|a"] = json::parse(R"({"personId":"p1","at":1,"by":"x"})");
    assignments["w|b"] = json::parse(R"({"name":"Frère Invité","at":1})");
    assignments["w|c"] = json::parse(R"({"personId":3,"name":"Typed"})");
    assignments["w|d"] = json::parse(R"({"personId":""})");
    assignments["w|e"] = json("p1");
    assignments["w|f"] = json::parse(R"({"personId":null})");
    assignments["w|g"] = json::parse(R"({"name":""})");
    assignments["w|h"] = json::parse(R"({"personId":"gone","name":"Ancien"})");
    const auto read = schedule::read_assignments(assignments);
    // No entry is dropped, whatever its shape; even a bare string reads, with neither id nor name.
    ASSERT_EQ(read.size(), 8u);
    EXPECT_EQ(read.at("w|a").personId, "p1");
    EXPECT_FALSE(read.at("w|a").named);
    EXPECT_FALSE(read.at("w|b").personId.has_value());
    EXPECT_TRUE(read.at("w|b").named);
    // A personId that is not a string reads as absent, while the name beside it still counts, so
    // the entry is named.
    EXPECT_FALSE(read.at("w|c").personId.has_value());
    EXPECT_TRUE(read.at("w|c").named);
    // An empty personId is kept as "", unlike null, which reads as absent.
    EXPECT_EQ(read.at("w|d").personId, "");
    EXPECT_FALSE(read.at("w|e").personId.has_value());
    EXPECT_FALSE(read.at("w|e").named);
    EXPECT_FALSE(read.at("w|f").personId.has_value());
    // An empty name does not count as named.
    EXPECT_FALSE(read.at("w|g").named);
    // The name is kept beside the id: it still fills the slot once the person is gone.
    EXPECT_EQ(read.at("w|h").personId, "gone");
    EXPECT_TRUE(read.at("w|h").named);
}

} // namespace

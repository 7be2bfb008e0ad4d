/*
 * Tests util::parse_strict_json, which builds a JsonNode tree, and util::read_record, which fills
 * a record's fields from that tree through a list of util::field bindings. read_sample joins the
 * two steps and stops at the first error. The tests fix which texts the parser refuses and how
 * objects and arrays map onto fields. They also fix the exact wording of each type or value
 * refusal, and check that trees built from nlohmann::json and a second reading path answer the
 * same way.
 */
#include "util/strict_json.hpp"

#include "scalars_record.hpp"

#include <gtest/gtest.h>

#include <string>

using util::JsonNode;

namespace {

// A record with one field of each reader, one required key and an optional.
struct Sample {
    // These defaults differ from the values the tests pass, so a kept default shows that its key
    // was absent.
    std::string name = "default";
    bool on = true;
    std::uint32_t count = 7;
    std::vector<std::string> tags{"A"};
    std::optional<std::string> note;
    std::string must;
};

std::expected<Sample, util::Error> read_sample(std::string_view text) {
    auto node = util::parse_strict_json(text);
    if (!node) {
        return std::unexpected(node.error());
    }
    Sample s;
    // Fields are listed with must first. The array form fills them in this order, so element 0
    // goes to must, element 1 to name and element 2 to on.
    auto r = util::read_record(*node, "Sample", 1,
                               {util::field("must", s.must, util::Missing::Required),
                                util::field("name", s.name), util::field("on", s.on),
                                util::field("count", s.count), util::field("tags", s.tags),
                                util::field("note", s.note)});
    if (!r) {
        return std::unexpected(r.error());
    }
    return s;
}

} // namespace

TEST(StrictJson, ParsesAroundBlanksAndKeepsDuplicateMembers) {
    auto node =
        util::parse_strict_json(" \t\r\n{\"a\": 1, \"a\": -2, \"b\": [2.5, \"x\", null, true]} \n");
    ASSERT_TRUE(node) << node.error().message;
    // Both "a" members are kept in order; the second does not overwrite the first.
    auto& members = std::get<JsonNode::Members>(node->value);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].first, "a");
    // A non-negative integer is stored as std::uint64_t and a negative one as std::int64_t, as the
    // two members show.
    EXPECT_EQ(members[0].second, JsonNode(std::uint64_t{1}));
    EXPECT_EQ(members[1].second, JsonNode(std::int64_t{-2}));
    EXPECT_EQ(members[2].second,
              JsonNode(JsonNode::Elements{JsonNode(2.5), JsonNode(std::string("x")),
                                          JsonNode(nullptr), JsonNode(true)}));
}

TEST(StrictJson, RefusesMalformedTexts) {
    // 127 nested arrays parse while 128 are refused below, which puts the depth limit between the
    // two.
    const std::string deep_127 = std::string(127, '[') + std::string(127, ']');
    ASSERT_TRUE(util::parse_strict_json(deep_127));
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {"   ", "blanks only"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"{} x", "trailing text"},
        {"{}{}", "two values"},
        {"[1,]", "trailing comma"},
        {"{\"a\":1,}", "trailing comma in object"},
        {"// c\n{}", "comment"},
        {"{} /* c */", "trailing comment"},
        {"\"\xC3\x28\"", "invalid UTF-8"},
        {"\"\\ud800\"", "lone high surrogate escape"},
        {"\"\\uDC00\"", "lone low surrogate escape"},
        {"NaN", "NaN"},
        {"1e400", "out of range"},
        {"{}\f", "form feed is no blank"},
        {std::string(128, '[') + std::string(128, ']'), "nesting of 128"},
    };
    for (const auto& c : cases) {
        auto r = util::parse_strict_json(c.text);
        EXPECT_FALSE(r) << c.why;
        if (!r) {
            EXPECT_FALSE(r.error().message.empty()) << c.why;
        }
    }
}

TEST(StrictJson, RecordFromObject) {
    // 4294967295 is the largest u32 and is accepted. "Name" differs from "name" only by case and
    // is ignored. "other" is also ignored despite its repeated inner key, since duplicates are
    // refused only among bound keys.
    auto s = read_sample(R"({"must":"m","name":"n","on":false,"count":4294967295,"tags":[],)"
                         R"("note":"x","Name":"skipped","other":{"x":1,"x":2}})");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->must, "m");
    EXPECT_EQ(s->name, "n");
    EXPECT_FALSE(s->on);
    EXPECT_EQ(s->count, 4294967295u);
    EXPECT_TRUE(s->tags.empty());
    EXPECT_EQ(s->note, "x");
}

TEST(StrictJson, MissingKeysKeepDefaultsAndNullOptionalIsNone) {
    // An empty string satisfies the required key, and a null note yields an empty optional, while
    // absent keys keep their defaults.
    auto s = read_sample(R"({"must":"","note":null})");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->name, "default");
    EXPECT_TRUE(s->on);
    EXPECT_EQ(s->count, 7u);
    EXPECT_EQ(s->tags, std::vector<std::string>{"A"});
    EXPECT_FALSE(s->note);
}

TEST(StrictJson, RecordFromArrayInKeyOrder) {
    // Three elements fill the first three fields; the rest keep their defaults, as count's 7
    // shows.
    auto s = read_sample(R"(["m", "n", false])");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->must, "m");
    EXPECT_EQ(s->name, "n");
    EXPECT_FALSE(s->on);
    EXPECT_EQ(s->count, 7u);
}

TEST(StrictJson, RecordRefusals) {
    const struct {
        const char* text;
        const char* expected; // the whole description
    } cases[] = {
        {R"({"name":"n"})", "missing field `must`"},
        {R"({"must":"a","must":"b"})", "duplicate field `must`"},
        {R"({"must":"a","on":true,"on":true})", "duplicate field `on`"},
        {R"({"must":null})", "invalid type: null, expected a string"},
        {R"({"must":"a","name":5})", "invalid type: integer `5`, expected a string"},
        {R"({"must":"a","on":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"must":"a","on":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"must":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"must":"a","count":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"must":"a","count":2.0})", "invalid type: floating point `2.0`, expected u32"},
        {R"({"must":"a","count":1e2})", "invalid type: floating point `100.0`, expected u32"},
        {R"({"must":"a","count":null})", "invalid type: null, expected u32"},
        {R"({"must":"a","tags":"A"})", "invalid type: string \"A\", expected a sequence"},
        {R"({"must":"a","tags":["A",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"must":"a","tags":null})", "invalid type: null, expected a sequence"},
        {R"({"must":"a","note":{}})", "invalid type: map, expected a string"},
        {R"([])", "invalid length 0, expected struct Sample with 6 elements"},
        {R"(["m","n",true,1,[],null,"extra"])",
         "invalid length 7, expected fewer elements in array"},
        {R"("text")", "invalid type: string \"text\", expected struct Sample"},
        {R"(null)", "invalid type: null, expected struct Sample"},
        {R"(3)", "invalid type: integer `3`, expected struct Sample"},
    };
    // Integral floats are refused for u32 too: 1e2 is reported as floating point 100.0.
    // 4294967296, one past the u32 maximum, is an invalid value rather than a type error.
    for (const auto& c : cases) {
        auto s = read_sample(c.text);
        ASSERT_FALSE(s) << c.text;
        EXPECT_EQ(s.error().message, c.expected) << c.text;
    }
}

TEST(StrictJson, ReadsParsedValuesByTheSameRules) {
    // An nlohmann::json object is turned into a JsonNode by to_node and read with the same field
    // rules as parsed text.
    nlohmann::json v = {{"must", "m"}, {"count", 3}, {"tags", {"x", "y"}}};
    Sample s;
    auto node = util::to_node(v);
    ASSERT_TRUE(util::read_record(node, "Sample", 1,
                                  {util::field("must", s.must, util::Missing::Required),
                                   util::field("count", s.count), util::field("tags", s.tags)}));
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.tags, (std::vector<std::string>{"x", "y"}));

    auto bad = util::to_node(nlohmann::json{{"must", "m"}, {"count", 2.0}});
    // Here must is not required, yet the float count alone is enough to refuse the record.
    auto r = util::read_record(bad, "Sample", 1,
                               {util::field("must", s.must), util::field("count", s.count)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid type: floating point `2.0`, expected u32");
    auto neg = util::to_node(nlohmann::json{{"count", -3}});
    // A negative count is refused through to_node as well.
    EXPECT_FALSE(util::read_record(neg, "Sample", 0, {util::field("count", s.count)}));
}

TEST(StrictJson, ARecordReadFromItsTextAnswersAsTheTreeDoes) {
    const std::string deep = std::string(127, '[') + std::string(127, ']');
    const char* texts[] = {
        R"({"must":"m","name":"n","on":false,"count":3,"note":null})",
        R"({"must":"m","x":[[1,{"a":[2]}],{"b":"c"}],"y":{"z":[]}})",
        R"({"must":"m","must":"m"})",
        R"({"must":"m","count":"x","must":"m"})",
        R"({"must":"m","must":[1],"x":1e999})",
        R"({"x":[1,2,3]})",
        R"({"must":[1,2],"name":{"a":1}})",
        R"({"must":"m","name":{}})",
        R"({"must":"m","x":[1e999]})",
        R"({"must":"m","x":[1,2)",
        R"({"must":"m"} x)",
        "\xEF\xBB\xBF{\"must\":\"m\"}",
        R"(["m","n",true,4,"o"])",
        R"(["m","n",true,4,"o",6])",
        R"(["m","n",true,4,"o",6,7,8,9])",
        R"(["m",[1,[2]],true])",
        R"([])",
        R"("m")",
        R"(12)",
        R"(null)",
        R"({"must":"\u00e9t\u00e9","note":"\ud83d\ude00"})",
        "{\"must\":\"\xff\"}",
    };
    // Valid, duplicate, wrongly typed, malformed and too-deep texts are mixed, so the two paths
    // must agree on refusals as well as on results.
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    // Inside the object, deep reaches a nesting of 128, and the extra bracket on the next line
    // reaches 129. These are one and two levels beyond the 127 that parse on their own.
    cases.push_back("{\"must\":\"m\",\"x\":" + deep + "}");
    cases.push_back("{\"must\":\"m\",\"x\":[" + deep + "]}");
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_scalars_from_text(text), read_scalars_from_tree(text));
    }
}

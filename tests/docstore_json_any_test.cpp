/*
 * Table tests for turning JSON into Any and back, and for json_equal. Going by the expected
 * values, json_to_any turns unsigned JSON integers that fit int64 into int64 and larger ones into
 * doubles. any_to_json writes whole doubles as integers, non-finite doubles as null and bytes as
 * arrays of numbers. json_equal ignores the order of object members but keeps integers and floats
 * apart, even when their values match.
 */
#include "docstore/json_any.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using docstore::any_to_json;
using docstore::json_equal;
using docstore::json_to_any;
using nlohmann::json;
using ydoc::Any;

TEST(JsonToAny, Conversions) {
    const struct {
        json in;
        // Unsigned values up to 9223372036854775807, the largest int64, stay integers;
        // 9223372036854775808 and anything above it become doubles.
        Any expected;
    } cases[] = {
        {nullptr, Any(nullptr)},
        {true, Any(true)},
        {json(-5), Any(std::int64_t{-5})},
        {json(std::uint64_t{7}), Any(std::int64_t{7})},
        {json(std::uint64_t{9223372036854775807ull}), Any(std::int64_t{9223372036854775807ll})},
        {json(std::uint64_t{9223372036854775808ull}), Any(9223372036854775808.0)},
        {json(18446744073709551615ull), Any(18446744073709551615.0)},
        {json::parse("2.0"), Any(2.0)},
        {json::parse("1e2"), Any(100.0)},
        {json("é"), Any(std::string("é"))},
        {json::array({1, "a"}), Any(ydoc::AnyList{Any(std::int64_t{1}), Any(std::string("a"))})},
        {json{{"b", 1}, {"a", nullptr}},
         Any(ydoc::AnyMap{{"a", Any(nullptr)}, {"b", Any(std::int64_t{1})}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_to_any(c.in), c.expected) << c.in.dump();
    }
}

TEST(AnyToJson, Conversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Whole doubles are written as integers (2.0 gives 2) down to -8999999999999999, but 9e15
    // stays a float. NaN and both infinities become null.
    const struct {
        Any in;
        const char* expected; // compact JSON, compared by kind too
    } cases[] = {
        {Any(nullptr), "null"},
        {Any(ydoc::Undefined{}), "null"},
        {Any(false), "false"},
        {Any(std::int64_t{-3}), "-3"},
        {Any(1773075930123.0), "1773075930123"},
        {Any(2.0), "2"},
        {Any(-8999999999999999.0), "-8999999999999999"},
        {Any(9e15), "9e+15"},
        {Any(1.5), "1.5"},
        {Any(nan), "null"},
        {Any(inf), "null"},
        {Any(-inf), "null"},
        {Any(std::string("x")), "\"x\""},
        {Any(ydoc::Bytes{0, 7, 255}), "[0,7,255]"},
        {Any(ydoc::AnyList{Any(3.0), Any(ydoc::AnyList{})}), "[3,[]]"},
        {Any(ydoc::AnyMap{{"b", Any(true)}, {"B", Any(1.25)}, {"a", Any(nullptr)}}),
         R"({"B":1.25,"a":null,"b":true})"},
    };
    for (const auto& c : cases) {
        json got = any_to_json(c.in);
        json want = json::parse(c.expected);
        EXPECT_EQ(got.dump(), want.dump()) << c.expected;
        // Besides the text, the kind of number is checked, so an integer and a float that print
        // alike are still told apart.
        EXPECT_EQ(got.is_number_integer(), want.is_number_integer()) << c.expected;
        EXPECT_EQ(got.is_number_float(), want.is_number_float()) << c.expected;
    }
}

// -1 against the largest uint64 is unequal although both hold the same bits; an object holding 1
// differs from one holding 1.0.
TEST(JsonEqual, IntegersNeverEqualFloatsAndMemberOrderIsFree) {
    const struct {
        json a, b;
        bool equal;
    } cases[] = {
        {json(2), json(2.0), false},
        {json(std::uint64_t{5}), json(std::int64_t{5}), true},
        {json(-1), json(std::uint64_t{18446744073709551615ull}), false},
        {json(1.5), json(1.5), true},
        {json::parse(R"({"a":1,"b":[1,2]})"), json::parse(R"({"b":[1,2],"a":1})"), true},
        {json::parse(R"({"a":1})"), json::parse(R"({"a":1.0})"), false},
        {json::parse(R"({"a":1})"), json::parse(R"({"a":1,"b":null})"), false},
        {json::parse("[1,2]"), json::parse("[2,1]"), false},
        {json(nullptr), json::object(), false},
        {json("1"), json(1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
        // Each pair is checked in both orders, so json_equal must give the same answer when its
        // arguments swap.
        EXPECT_EQ(json_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
    }
}

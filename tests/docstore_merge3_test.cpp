#include "docstore/json_any.hpp"
#include "docstore/merge3.hpp"

#include <gtest/gtest.h>

using namespace docstore;
using nlohmann::json;

namespace {

struct Case {
    const char* name;
    const char* map;
    const char* base; // "" = no base
    const char* mine;
    const char* theirs;
    std::int64_t mine_local_at;
    const char* merged;
    const char* conflicts; // [[field, kept], ...]
};

const Case cases[] = {
    {"different fields", "people", R"({"id":"p","phone":"1","notes":"a","updatedAt":10})",
     R"({"id":"p","phone":"2","notes":"a","updatedAt":20})",
     R"({"id":"p","phone":"1","notes":"b","updatedAt":15})", 0,
     R"({"id":"p","phone":"2","notes":"b","updatedAt":20})", "[]"},
    {"same field, mine later", "people", R"({"phone":"1","updatedAt":10})",
     R"({"phone":"2","updatedAt":30})", R"({"phone":"3","updatedAt":20})", 0,
     R"({"phone":"2","updatedAt":30})", R"([["phone","2"]])"},
    {"same field, theirs later", "people", R"({"phone":"1","updatedAt":10})",
     R"({"phone":"2","updatedAt":20})", R"({"phone":"3","updatedAt":30})", 0,
     R"({"phone":"3","updatedAt":30})", R"([["phone","3"]])"},
    {"same field, equal clocks keep theirs", "people", R"({"phone":"1","updatedAt":10})",
     R"({"phone":"2","updatedAt":20})", R"({"phone":"3","updatedAt":20})", 0,
     R"({"phone":"3","updatedAt":20})", R"([["phone","3"]])"},
    {"same field to the same value", "people", R"({"phone":"1"})", R"({"phone":"2"})",
     R"({"phone":"2"})", 0, R"({"phone":"2"})", "[]"},
    {"mine has no clock: the journal's time", "people", R"({"phone":"1"})", R"({"phone":"2"})",
     R"({"phone":"3","updatedAt":50})", 60, R"({"phone":"2","updatedAt":50})",
     R"([["phone","2"]])"},
    {"theirs has no clock: theirs", "settings", R"("A")", R"("B")", R"("C")", 99, R"("C")",
     R"([["","C"]])"},
    {"field deleted by mine, changed by theirs (later)", "people", R"({"phone":"1","updatedAt":1})",
     R"({"updatedAt":2})", R"({"phone":"9","updatedAt":3})", 0, R"({"phone":"9","updatedAt":3})",
     R"([["phone","9"]])"},
    {"field deleted by mine (later), changed by theirs", "people", R"({"phone":"1","updatedAt":1})",
     R"({"phone":null,"updatedAt":4})", R"({"phone":"9","updatedAt":3})", 0, R"({"updatedAt":4})",
     R"([["phone",null]])"},
    {"field deleted by one side only", "people", R"({"phone":"1","notes":"n"})", R"({"notes":"n"})",
     R"({"phone":"1","notes":"m"})", 0, R"({"notes":"m"})", "[]"},
    {"absences added on both sides", "people",
     R"({"away":[{"from":"2025-01-01","to":"2025-01-02"}]})",
     R"({"away":[{"from":"2025-01-01","to":"2025-01-02"},{"from":"2025-03-01","to":"2025-03-02"}]})",
     R"({"away":[{"from":"2025-01-01","to":"2025-01-02"},{"from":"2025-05-01","to":"2025-05-02"}]})",
     0,
     R"({"away":[{"from":"2025-01-01","to":"2025-01-02"},{"from":"2025-03-01","to":"2025-03-02"},{"from":"2025-05-01","to":"2025-05-02"}]})",
     "[]"},
    {"element removed by mine, another added by theirs", "people",
     R"({"privileges":["a","b","c"]})", R"({"privileges":["a","c"]})",
     R"({"privileges":["a","b","c","d"]})", 0, R"({"privileges":["a","c","d"]})", "[]"},
    {"the same element added on both: once", "people", R"({"privileges":["a"]})",
     R"({"privileges":["a","x"]})", R"({"privileges":["x","a"]})", 0, R"({"privileges":["x","a"]})",
     "[]"},
    {"sorted talk numbers stay sorted", "people", R"({"talks":[5,40]})", R"({"talks":[5,12,40]})",
     R"({"talks":[3,5,40]})", 0, R"({"talks":[3,5,12,40]})", "[]"},
    {"an added number among texts", "people", R"({"talks":[1]})", R"({"talks":["x"]})",
     R"({"talks":[1,2]})", 0, R"({"talks":["x",2]})", "[]"},
    {"an added number beside an object", "people", R"({"l":[]})", R"({"l":[5]})",
     R"({"l":[{"a":1}]})", 0, R"({"l":[5,{"a":1}]})", "[]"},
    {"a list made on both sides", "people", R"({})", R"({"emergency":[{"name":"A"}]})",
     R"({"emergency":[{"name":"B"}]})", 0, R"({"emergency":[{"name":"A"},{"name":"B"}]})", "[]"},
    {"no base at all: objects merge", "people", "", R"({"phone":"1","updatedAt":5})",
     R"({"notes":"x","updatedAt":6})", 0, R"({"notes":"x","updatedAt":6,"phone":"1"})", "[]"},
    {"parts position by position", "programs",
     R"({"midweek":{"parts":[{"n":1,"title":"A","minutes":10},{"n":2,"title":"B","minutes":5}]},"updatedAt":1})",
     R"({"midweek":{"parts":[{"n":1,"title":"A2","minutes":10},{"n":2,"title":"B","minutes":5}]},"updatedAt":3})",
     R"({"midweek":{"parts":[{"n":1,"title":"A","minutes":10},{"n":2,"title":"B","minutes":7}]},"updatedAt":2})",
     0,
     R"({"midweek":{"parts":[{"n":1,"title":"A2","minutes":10},{"n":2,"title":"B","minutes":7}]},"updatedAt":3})",
     "[]"},
    {"the same part field", "programs",
     R"({"midweek":{"parts":[{"n":1,"title":"A"}]},"updatedAt":1})",
     R"({"midweek":{"parts":[{"n":1,"title":"M"}]},"updatedAt":3})",
     R"({"midweek":{"parts":[{"n":1,"title":"T"}]},"updatedAt":2})", 0,
     R"({"midweek":{"parts":[{"n":1,"title":"M"}]},"updatedAt":3})",
     R"([["midweek.parts.0.title","M"]])"},
    {"nested weekend fields", "programs",
     R"({"weekOf":"2025-03-10","weekend":{"wtTitle":"W"},"updatedAt":1})",
     R"({"weekOf":"2025-03-10","weekend":{"wtTitle":"W","talkTitle":"T"},"updatedAt":2})",
     R"({"weekOf":"2025-03-10","weekend":{"wtTitle":"W"},"event":"Assemblée","updatedAt":3})", 0,
     R"({"weekOf":"2025-03-10","weekend":{"wtTitle":"W","talkTitle":"T"},"event":"Assemblée","updatedAt":3})",
     "[]"},
    {"the same weekend field", "programs", R"({"weekend":{"talkTitle":"A"},"updatedAt":1})",
     R"({"weekend":{"talkTitle":"B"},"updatedAt":4})",
     R"({"weekend":{"talkTitle":"C"},"updatedAt":3})", 0,
     R"({"weekend":{"talkTitle":"B"},"updatedAt":4})", R"([["weekend.talkTitle","B"]])"},
    {"assignee changed on both: the later record whole", "assignments",
     R"({"personId":"a","at":1,"by":"x"})", R"({"personId":"b","at":5,"by":"me"})",
     R"({"personId":"c","at":4,"by":"them","auto":true})", 0,
     R"({"personId":"b","at":5,"by":"me"})", R"([["personId","b"]])"},
    {"assignee on both, theirs later", "assignments", "", R"({"personId":"b","at":5,"by":"me"})",
     R"({"name":"Orateur","at":6,"by":"them"})", 0, R"({"name":"Orateur","at":6,"by":"them"})",
     R"([["personId",null]])"},
    {"assignment: other fields merge", "assignments", R"({"personId":"a","at":1,"by":"x"})",
     R"({"personId":"a","at":1,"by":"me"})", R"({"personId":"a","at":2,"by":"x","auto":true})", 0,
     R"({"personId":"a","at":2,"by":"me","auto":true})", "[]"},
};

} // namespace

TEST(Merge3, Table) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<json> base;
        if (*c.base)
            base = json::parse(c.base);
        Merged m = merge3(c.map, base, json::parse(c.mine), json::parse(c.theirs), c.mine_local_at);
        EXPECT_TRUE(json_equal(m.value, json::parse(c.merged))) << m.value.dump();
        json got = json::array();
        for (auto& k : m.conflicts)
            got.push_back(json::array({k.field, k.kept}));
        EXPECT_EQ(got, json::parse(c.conflicts));
    }
}

TEST(Merge3, MergingIsStableOnceMerged) {
    // Merging the result again against the same sides changes nothing: a
    // second merge after a later exchange writes nothing new.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<json> base;
        if (*c.base)
            base = json::parse(c.base);
        json theirs = json::parse(c.theirs);
        Merged m = merge3(c.map, base, json::parse(c.mine), theirs, c.mine_local_at);
        Merged again = merge3(c.map, theirs, m.value, theirs, c.mine_local_at);
        EXPECT_TRUE(json_equal(again.value, m.value));
        EXPECT_TRUE(again.conflicts.empty());
    }
}

/*
 * Tests merge3, the three-way merge of one record from a base, a local side (mine) and a remote
 * side (theirs). It runs a table of worked cases, then checks that swapping the sides gives the
 * same result, that merging again changes nothing, and that the merge holds up under random edits.
 * Each case gives a map name and a journal time for mine, besides the three records. Results are
 * compared with json_equal, and conflicts are read back as rows of field, kept value, dropped side
 * and an optional removal mark. The random test builds records from a seeded generator and checks
 * the test's own reading of what a one-sided change must keep.
 */
#include "docstore/json_any.hpp"
#include "docstore/merge3.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

using namespace docstore;
using nlohmann::json;
using Side = MergeConflict::Side;

namespace {

// One worked merge: the three sides as JSON text, the journal time for mine, and the expected
// record and conflict rows.
struct Case {
    const char* name;
    const char* map;
    const char* base; // "" = no base
    const char* mine;
    const char* theirs;
    // Used as mine's clock when mine carries none. In the cases below, 60 against theirs' 50 keeps
    // mine's phone, while 40 lets theirs win.
    std::int64_t mine_local_at;
    const char* merged;
    // [[field, kept, dropped ("mine" or "theirs"), "removal" when it is one], ...]
    const char* conflicts;
};

// Two absences and a third one dated after them.
#define A1 R"({"from":"2025-01-06","to":"2025-01-10"})"
// A1_LATER_END differs from A1 only in its end, and A2_NOTE differs from A2 only by a note.
// A3_BETWEEN is dated between A1 and A2.
#define A1_LATER_END R"({"from":"2025-01-06","to":"2025-01-12"})"
#define A2 R"({"from":"2025-03-03","to":"2025-03-07"})"
#define A2_NOTE R"({"from":"2025-03-03","to":"2025-03-07","note":"Congrès"})"
#define A3 R"({"from":"2025-05-05","to":"2025-05-09"})"
#define A3_BETWEEN R"({"from":"2025-02-03","to":"2025-02-05"})"

// Reading a row: in "same field, mine later" both sides change phone from 1, mine at 30 and theirs
// at 20. Mine's 2 is kept, and the row [phone, 2, theirs] says theirs' value was dropped. With
// equal clocks the greater record wins ("3" over "2", "4" over "3"). A settings value with no
// clock anywhere takes the greater value "C", under the empty field name.
const Case cases[] = {
    {"different fields", "people", R"({"id":"p","phone":"1","notes":"a","updatedAt":10})",
     R"({"id":"p","phone":"2","notes":"a","updatedAt":20})",
     R"({"id":"p","phone":"1","notes":"b","updatedAt":15})", 0,
     R"({"id":"p","phone":"2","notes":"b","updatedAt":20})", "[]"},
    {"same field, mine later", "people", R"({"phone":"1","updatedAt":10})",
     R"({"phone":"2","updatedAt":30})", R"({"phone":"3","updatedAt":20})", 0,
     R"({"phone":"2","updatedAt":30})", R"([["phone","2","theirs"]])"},
    {"same field, theirs later", "people", R"({"phone":"1","updatedAt":10})",
     R"({"phone":"2","updatedAt":20})", R"({"phone":"3","updatedAt":30})", 0,
     R"({"phone":"3","updatedAt":30})", R"([["phone","3","mine"]])"},
    {"same field, equal clocks: theirs is the greater record", "people",
     R"({"phone":"1","updatedAt":10})", R"({"phone":"2","updatedAt":20})",
     R"({"phone":"3","updatedAt":20})", 0, R"({"phone":"3","updatedAt":20})",
     R"([["phone","3","mine"]])"},
    {"same field, equal clocks: mine is the greater record", "people",
     R"({"phone":"1","updatedAt":10})", R"({"phone":"4","updatedAt":20})",
     R"({"phone":"3","updatedAt":20})", 0, R"({"phone":"4","updatedAt":20})",
     R"([["phone","4","theirs"]])"},
    {"same field to the same value", "people", R"({"phone":"1"})", R"({"phone":"2"})",
     R"({"phone":"2"})", 0, R"({"phone":"2"})", "[]"},
    {"mine has no clock: the journal's time, later", "people", R"({"phone":"1"})",
     R"({"phone":"2"})", R"({"phone":"3","updatedAt":50})", 60, R"({"phone":"2","updatedAt":50})",
     R"([["phone","2","theirs"]])"},
    {"mine has no clock: the journal's time, earlier", "people", R"({"phone":"1"})",
     R"({"phone":"2"})", R"({"phone":"3","updatedAt":50})", 40, R"({"phone":"3","updatedAt":50})",
     R"([["phone","3","mine"]])"},
    {"no clock on either side: the greater value, whatever the journal's time", "settings",
     R"("A")", R"("B")", R"("C")", 99, R"("C")", R"([["","C","mine"]])"},
    {"field deleted by mine, changed by theirs (later)", "people", R"({"phone":"1","updatedAt":1})",
     R"({"updatedAt":2})", R"({"phone":"9","updatedAt":3})", 0, R"({"phone":"9","updatedAt":3})",
     R"([["phone","9","mine"]])"},
    {"field deleted by mine (later), changed by theirs", "people", R"({"phone":"1","updatedAt":1})",
     R"({"phone":null,"updatedAt":4})", R"({"phone":"9","updatedAt":3})", 0, R"({"updatedAt":4})",
     R"([["phone",null,"theirs"]])"},
    {"field deleted by one side only", "people", R"({"phone":"1","notes":"n"})", R"({"notes":"n"})",
     R"({"phone":"1","notes":"m"})", 0, R"({"notes":"m"})", "[]"},
    {"absences added on both sides", "people",
     R"({"away":[{"from":"2025-01-01","to":"2025-01-02"}]})",
     R"({"away":[{"from":"2025-01-01","to":"2025-01-02"},{"from":"2025-03-01","to":"2025-03-02"}]})",
     R"({"away":[{"from":"2025-01-01","to":"2025-01-02"},{"from":"2025-05-01","to":"2025-05-02"}]})",
     0,
     R"({"away":[{"from":"2025-01-01","to":"2025-01-02"},{"from":"2025-03-01","to":"2025-03-02"},{"from":"2025-05-01","to":"2025-05-02"}]})",
     "[]"},
    {"an absence's end changed here, removed there while another is added", "people",
     R"({"away":[)" A1 "," A2 R"(],"updatedAt":10})",
     R"({"away":[)" A1_LATER_END "," A2 R"(],"updatedAt":20})",
     R"({"away":[)" A2 "," A3 R"(],"updatedAt":15})", 0,
     R"({"away":[)" A1_LATER_END "," A2 "," A3 R"(],"updatedAt":20})",
     R"([["away",)" A1_LATER_END R"(,"theirs","removal"]])"},
    {"an absence's end changed here, removed there (later) while another is added", "people",
     R"({"away":[)" A1 "," A2 R"(],"updatedAt":10})",
     R"({"away":[)" A1_LATER_END "," A2 R"(],"updatedAt":20})",
     R"({"away":[)" A2 "," A3 R"(],"updatedAt":25})", 0,
     R"({"away":[)" A1_LATER_END "," A2 "," A3 R"(],"updatedAt":25})",
     R"([["away",)" A1_LATER_END R"(,"theirs","removal"]])"},
    {"an absence's end changed here, replaced in its place there: both kept, both told", "people",
     R"({"away":[)" A1 "," A2 R"(],"updatedAt":10})",
     R"({"away":[)" A1_LATER_END "," A2 R"(],"updatedAt":20})",
     R"({"away":[)" A3_BETWEEN "," A2 R"(],"updatedAt":15})", 0,
     R"({"away":[)" A3_BETWEEN "," A1_LATER_END "," A2 R"(],"updatedAt":20})",
     R"([["away",)" A3_BETWEEN R"(,"mine","removal"],["away",)" A1_LATER_END
     R"(,"theirs","removal"]])"},
    {"an absence removed on both, the same two added on both in other orders: nothing told",
     "people", R"({"away":[)" A1 R"(],"updatedAt":10})",
     R"({"away":[)" A2 "," A3 R"(],"updatedAt":20})",
     R"({"away":[)" A3 "," A2 R"(],"updatedAt":15})", 0,
     R"({"away":[)" A2 "," A3 R"(],"updatedAt":20})", "[]"},
    {"a note on an absence here, another absence removed and one added there", "people",
     R"({"away":[)" A1 "," A2 R"(],"updatedAt":10})",
     R"({"away":[)" A1 "," A2_NOTE R"(],"updatedAt":20})",
     R"({"away":[)" A2 "," A3 R"(],"updatedAt":15})", 0,
     R"({"away":[)" A2_NOTE "," A3 R"(],"updatedAt":20})", "[]"},
    {"a note on an absence here, another removed and one added there (later)", "people",
     R"({"away":[)" A1 "," A2 R"(],"updatedAt":10})",
     R"({"away":[)" A1 "," A2_NOTE R"(],"updatedAt":20})",
     R"({"away":[)" A2 "," A3 R"(],"updatedAt":25})", 0,
     R"({"away":[)" A2_NOTE "," A3 R"(],"updatedAt":25})", "[]"},
    {"a contact's phone changed here, the contact removed there (later)", "people",
     R"({"emergency":[{"name":"Anne","phone":"1"},{"name":"Paul"}],"updatedAt":10})",
     R"({"emergency":[{"name":"Anne","phone":"2"},{"name":"Paul"}],"updatedAt":20})",
     R"({"emergency":[{"name":"Paul"}],"updatedAt":30})", 0,
     R"({"emergency":[{"name":"Anne","phone":"2"},{"name":"Paul"}],"updatedAt":30})",
     R"([["emergency",{"name":"Anne","phone":"2"},"theirs","removal"]])"},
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
    {"elements with an id: by id, member by member", "people",
     R"({"items":[{"id":"x","title":"A","minutes":5},{"id":"y","title":"B"},{"id":"z","title":"C"}],"updatedAt":1})",
     R"({"items":[{"id":"x","title":"A2","minutes":5},{"id":"y","title":"B"},{"id":"z","title":"C"}],"updatedAt":3})",
     R"({"items":[{"id":"y","title":"B"},{"id":"x","title":"A3","minutes":7}],"updatedAt":2})", 0,
     R"({"items":[{"id":"x","title":"A2","minutes":7},{"id":"y","title":"B"}],"updatedAt":3})",
     R"([["items.id=x.title","A2","theirs"]])"},
    {"no base at all: objects merge", "people", "", R"({"phone":"1","updatedAt":5})",
     R"({"notes":"x","updatedAt":6})", 0, R"({"notes":"x","updatedAt":6,"phone":"1"})", "[]"},
    {"parts by number: different members", "programs",
     R"({"midweek":{"parts":[{"n":1,"title":"A","minutes":10},{"n":2,"title":"B","minutes":5}]},"updatedAt":1})",
     R"({"midweek":{"parts":[{"n":1,"title":"A2","minutes":10},{"n":2,"title":"B","minutes":5}]},"updatedAt":3})",
     R"({"midweek":{"parts":[{"n":1,"title":"A","minutes":10},{"n":2,"title":"B","minutes":7}]},"updatedAt":2})",
     0,
     R"({"midweek":{"parts":[{"n":1,"title":"A2","minutes":10},{"n":2,"title":"B","minutes":7}]},"updatedAt":3})",
     "[]"},
    {"parts by number: one part's members on both sides while a part is added", "programs",
     R"({"midweek":{"parts":[{"n":1,"title":"A"},{"n":2,"title":"B","minutes":5},{"n":3,"title":"C"}]},"updatedAt":1})",
     R"({"midweek":{"parts":[{"n":1,"title":"A"},{"n":2,"title":"B2","minutes":5},{"n":3,"title":"C"}]},"updatedAt":3})",
     R"({"midweek":{"parts":[{"n":1,"title":"A"},{"n":2,"title":"B","minutes":7},{"n":3,"title":"C"},{"n":4,"title":"D"}]},"updatedAt":2})",
     0,
     R"({"midweek":{"parts":[{"n":1,"title":"A"},{"n":2,"title":"B2","minutes":7},{"n":3,"title":"C"},{"n":4,"title":"D"}]},"updatedAt":3})",
     "[]"},
    {"a part removed here (later), edited there", "programs",
     R"({"midweek":{"parts":[{"n":1,"title":"A"},{"n":2,"title":"B"}]},"updatedAt":1})",
     R"({"midweek":{"parts":[{"n":1,"title":"A"}]},"updatedAt":3})",
     R"({"midweek":{"parts":[{"n":1,"title":"A"},{"n":2,"title":"B2"}]},"updatedAt":2})", 0,
     R"({"midweek":{"parts":[{"n":1,"title":"A"},{"n":2,"title":"B2"}]},"updatedAt":3})",
     R"([["midweek.parts",{"n":2,"title":"B2"},"mine","removal"]])"},
    {"the same part field", "programs",
     R"({"midweek":{"parts":[{"n":1,"title":"A"}]},"updatedAt":1})",
     R"({"midweek":{"parts":[{"n":1,"title":"M"}]},"updatedAt":3})",
     R"({"midweek":{"parts":[{"n":1,"title":"T"}]},"updatedAt":2})", 0,
     R"({"midweek":{"parts":[{"n":1,"title":"M"}]},"updatedAt":3})",
     R"([["midweek.parts.n=1.title","M","theirs"]])"},
    {"nested weekend fields", "programs",
     R"({"weekOf":"2025-03-10","weekend":{"wtTitle":"W"},"updatedAt":1})",
     R"({"weekOf":"2025-03-10","weekend":{"wtTitle":"W","talkTitle":"T"},"updatedAt":2})",
     R"({"weekOf":"2025-03-10","weekend":{"wtTitle":"W"},"event":"Assemblée","updatedAt":3})", 0,
     R"({"weekOf":"2025-03-10","weekend":{"wtTitle":"W","talkTitle":"T"},"event":"Assemblée","updatedAt":3})",
     "[]"},
    {"the same weekend field", "programs", R"({"weekend":{"talkTitle":"A"},"updatedAt":1})",
     R"({"weekend":{"talkTitle":"B"},"updatedAt":4})",
     R"({"weekend":{"talkTitle":"C"},"updatedAt":3})", 0,
     R"({"weekend":{"talkTitle":"B"},"updatedAt":4})", R"([["weekend.talkTitle","B","theirs"]])"},
    {"assignee changed on both: the later record whole", "assignments",
     R"({"personId":"a","at":1,"by":"x"})", R"({"personId":"b","at":5,"by":"me"})",
     R"({"personId":"c","at":4,"by":"them","auto":true})", 0,
     R"({"personId":"b","at":5,"by":"me"})", R"([["personId","b","theirs"]])"},
    {"assignee changed on both at the same time: the greater record whole", "assignments",
     R"({"personId":"a","at":1,"by":"x"})", R"({"personId":"b","at":5,"by":"me"})",
     R"({"personId":"c","at":5,"by":"them"})", 0, R"({"personId":"c","at":5,"by":"them"})",
     R"([["personId","c","mine"]])"},
    {"assignee on both, theirs later", "assignments", "", R"({"personId":"b","at":5,"by":"me"})",
     R"({"name":"Orateur","at":6,"by":"them"})", 0, R"({"name":"Orateur","at":6,"by":"them"})",
     R"([["personId",null,"mine"]])"},
    {"assignment: other fields merge", "assignments", R"({"personId":"a","at":1,"by":"x"})",
     R"({"personId":"a","at":1,"by":"me"})", R"({"personId":"a","at":2,"by":"x","auto":true})", 0,
     R"({"personId":"a","at":2,"by":"me","auto":true})", "[]"},
};

// The first character tells an empty base text from a real one; an empty text means merge3 gets no
// base at all.
std::optional<json> base_of(const Case& c) {
    if (*c.base)
        return json::parse(c.base);
    return std::nullopt;
}

const char* side_name(Side s) {
    return s == Side::Mine ? "mine" : "theirs";
}

// With mirrored set, the dropped side is flipped, so a merge run with its sides swapped must yield
// the same rows as the first run.
json conflicts_of(const Merged& m, bool mirrored = false) {
    json out = json::array();
    for (const MergeConflict& k : m.conflicts) {
        Side dropped = k.dropped;
        if (mirrored)
            dropped = dropped == Side::Mine ? Side::Theirs : Side::Mine;
        json row = json::array({k.field, k.kept, side_name(dropped)});
        if (k.removal)
            row.push_back("removal");
        out.push_back(std::move(row));
    }
    return out;
}

// Whether the record carries its map's clock of the edit.
bool has_clock(std::string_view map, const json& record) {
    const char* clock = map == "assignments" ? "at" : "updatedAt";
    return record.is_object() && record.contains(clock) && record[clock].is_number();
}

} // namespace

// json_equal lets member order differ but keeps integers and floats apart; conflict rows must
// match in order too.
TEST(Merge3, Table) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Merged m =
            merge3(c.map, base_of(c), json::parse(c.mine), json::parse(c.theirs), c.mine_local_at);
        EXPECT_TRUE(json_equal(m.value, json::parse(c.merged))) << m.value.dump();
        EXPECT_EQ(conflicts_of(m), json::parse(c.conflicts));
    }
}

TEST(Merge3, SwappingTheSidesGivesTheSameRecordAndMirroredConflicts) {
    int compared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json mine = json::parse(c.mine), theirs = json::parse(c.theirs);
        // The journal's time stands for a missing clock of mine only: the other
        // computer cannot know it.
        if (has_clock(c.map, mine) != has_clock(c.map, theirs))
            continue;
        Merged here = merge3(c.map, base_of(c), mine, theirs, c.mine_local_at);
        // Adding 1000 to the journal time shows it plays no part once both sides, or neither,
        // carry a clock. The settings case goes from 99 to 1099 and still keeps "C".
        Merged there = merge3(c.map, base_of(c), theirs, mine, c.mine_local_at + 1000);
        EXPECT_TRUE(json_equal(here.value, there.value)) << here.value.dump() << "\n"
                                                         << there.value.dump();
        EXPECT_EQ(conflicts_of(here), conflicts_of(there, true));
        ++compared;
    }
    // At least 30 cases must remain after the skip, so the symmetry check still covers most of the
    // table.
    EXPECT_GE(compared, 30);
}

TEST(Merge3, MergingIsStableOnceMerged) {
    // Merging the result again against the same sides changes nothing: a
    // second merge after a later exchange writes nothing new.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json theirs = json::parse(c.theirs);
        Merged m = merge3(c.map, base_of(c), json::parse(c.mine), theirs, c.mine_local_at);
        // theirs serves as both base and theirs, so only the merged record's own differences
        // count; a stable merge keeps them all and reports no conflict.
        Merged again = merge3(c.map, theirs, m.value, theirs, c.mine_local_at);
        EXPECT_TRUE(json_equal(again.value, m.value));
        EXPECT_TRUE(again.conflicts.empty());
    }
}

// Random records with lists of every kind, edited at random on both sides.
namespace {

// One counter feeds both fresh and part, so every generated text and part number differs from all
// others. Any value in a result can then be traced to the side that wrote it.
struct Gen {
    std::mt19937 rng;
    int counter = 0;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool coin(int percent) { return pick(0, 99) < percent; }
    // A value no other place of the test holds.
    std::string fresh(const std::string& tag) { return tag + std::to_string(++counter); }
};

json absence(Gen& g, const std::string& tag) {
    json a = {{"from", g.fresh(tag)}, {"to", g.fresh(tag)}};
    if (g.coin(30))
        a["note"] = g.fresh(tag);
    return a;
}

json contact(Gen& g, const std::string& tag) {
    json c = {{"name", g.fresh(tag)}};
    if (g.coin(50))
        c["phone"] = g.fresh(tag);
    return c;
}

json item(Gen& g, const std::string& tag) {
    return {{"id", g.fresh(tag)}, {"title", g.fresh(tag)}, {"minutes", g.pick(1, 4)}};
}

json part(Gen& g, const std::string& tag) {
    // Part numbers start above 1000 and are never reused, so a part added on one side never shares
    // an identity with another part.
    return {{"n", 1000 + ++g.counter}, {"title", g.fresh(tag)}, {"minutes", g.pick(1, 4)}};
}

const char* const letters[] = {"a", "b", "c", "d", "e", "f"};

// Every record starts at updatedAt 100, with a sorted subset of the letters as privileges, up to
// three absences, two contacts and three items. Programmes add up to four numbered parts and a
// weekend talk title.
json random_record(Gen& g, bool programme) {
    json r = {{"id", "p"}, {"updatedAt", 100}};
    if (g.coin(70))
        r["phone"] = g.fresh("b");
    if (g.coin(50))
        r["notes"] = g.fresh("b");
    json privileges = json::array();
    for (const char* l : letters)
        if (g.coin(40))
            privileges.push_back(l);
    r["privileges"] = privileges;
    r["away"] = json::array();
    for (int i = g.pick(0, 3); i > 0; --i)
        r["away"].push_back(absence(g, "b"));
    r["emergency"] = json::array();
    for (int i = g.pick(0, 2); i > 0; --i)
        r["emergency"].push_back(contact(g, "b"));
    r["items"] = json::array();
    for (int i = g.pick(0, 3); i > 0; --i)
        r["items"].push_back(item(g, "b"));
    if (programme) {
        json parts = json::array();
        for (int i = g.pick(0, 4); i > 0; --i)
            parts.push_back(part(g, "b"));
        r["midweek"] = {{"parts", parts}};
        r["weekend"] = {{"talkTitle", g.fresh("b")}};
    }
    return r;
}

// Removes, inserts or edits one element, each with equal odds; removing from or editing an empty
// list does nothing. On a keyed list an edit drops minutes 30% of the time, and otherwise sets
// minutes or a new title about 35% each. On other lists an absence gets a new end and a contact a
// new phone.
void edit_list(Gen& g, json& list, const std::string& tag, json (*make)(Gen&, const std::string&),
               bool keyed) {
    const int n = static_cast<int>(list.size());
    switch (g.pick(0, 2)) {
    case 0:
        if (n > 0)
            list.erase(list.begin() + g.pick(0, n - 1));
        break;
    case 1:
        list.insert(list.begin() + g.pick(0, n), make(g, tag));
        break;
    default:
        if (n == 0)
            break;
        json& e = list[static_cast<std::size_t>(g.pick(0, n - 1))];
        if (keyed && g.coin(30))
            e.erase("minutes");
        else if (keyed && g.coin(50))
            e["minutes"] = g.pick(1, 4);
        else if (keyed || e.contains("to"))
            e[keyed ? "title" : "to"] = g.fresh(tag);
        else
            e["phone"] = g.fresh(tag);
    }
}

json random_edit(Gen& g, json r, const std::string& tag, bool programme) {
    // Each side's clock is 101 to 103, so the two sides tie in about a third of runs and either
    // side may be later.
    r["updatedAt"] = 100 + g.pick(1, 3);
    for (int ops = g.pick(1, 4); ops > 0; --ops) {
        switch (g.pick(0, 6)) {
        case 0: {
            const char* field = g.coin(50) ? "phone" : "notes";
            if (g.coin(30))
                r.erase(field);
            else
                r[field] = g.fresh(tag);
            break;
        }
        case 1: {
            // Toggle a letter; the list stays sorted.
            const json l = letters[g.pick(0, 5)];
            json& p = r["privileges"];
            auto f = std::find(p.begin(), p.end(), l);
            if (f != p.end())
                p.erase(f);
            else
                p.insert(std::lower_bound(p.begin(), p.end(), l), l);
            break;
        }
        case 2:
            edit_list(g, r["away"], tag, absence, false);
            break;
        case 3:
            edit_list(g, r["emergency"], tag, contact, false);
            break;
        case 4:
            edit_list(g, r["items"], tag, item, true);
            break;
        case 5:
            if (programme)
                edit_list(g, r["midweek"]["parts"], tag, part, true);
            break;
        default:
            if (programme)
                r["weekend"]["talkTitle"] = g.fresh(tag);
        }
    }
    return r;
}

// The test's own reading of an element's identity.
std::string identity(const std::string& list_path, const json& e) {
    if (list_path == "midweek.parts" && e.is_object() && e.contains("n"))
        return "n=" + e["n"].dump();
    if (e.is_object() && e.contains("id") && e["id"].is_string())
        return "id=" + e["id"].get<std::string>();
    return "v=" + e.dump();
}

// Only identities by n or by id count as keyed; whole-value identities cannot be followed across
// an edit.
bool keyed(const std::string& id) {
    return id.starts_with("n=") || id.starts_with("id=");
}

std::string join(const std::string& path, const std::string& part) {
    return path.empty() ? part : path + "." + part;
}

// Every leaf, named by its members and its elements' identities.
void leaves(const std::string& path, const json& v, std::set<std::string>& out) {
    if (v.is_object()) {
        for (auto& [k, m] : v.items())
            if (!m.is_null())
                leaves(join(path, k), m, out);
    } else if (v.is_array()) {
        for (const json& e : v)
            leaves(join(path, identity(path, e)), e, out);
    } else {
        out.insert(path + " = " + v.dump());
    }
}

// Null and missing members both come back empty, matching how leaves skips nulls.
std::optional<json> at(const json& obj, const std::string& key) {
    if (!obj.is_object() || !obj.contains(key) || obj[key].is_null())
        return std::nullopt;
    return obj[key];
}

// Two absent values count as the same; an absent value and a present one never do.
bool same(const std::optional<json>& a, const std::optional<json>& b) {
    return a && b ? json_equal(*a, *b) : !a && !b;
}

// emplace keeps the first of two elements that share one identity.
std::map<std::string, json> by_identity(const std::string& path, const std::optional<json>& list) {
    std::map<std::string, json> out;
    if (list && list->is_array())
        for (const json& e : *list)
            out.emplace(identity(path, e), e);
    return out;
}

// A removal row counts only if its path, dropped side and kept value all match.
bool reported_removal(const Merged& m, const std::string& path, const json& kept, Side dropped) {
    return std::any_of(m.conflicts.begin(), m.conflicts.end(), [&](const MergeConflict& k) {
        return k.removal && k.field == path && k.dropped == dropped && json_equal(k.kept, kept);
    });
}

// What side x changed where side y did not is in the result; so is an
// element x added, an element x removed that y left alone is not, and an
// element x edited that y removed is kept with the edit and reported.
void check_one_sided(const std::string& path, const json& b, const json& x, const json& y,
                     const json& out, const Merged& m, Side y_side) {
    // Keys come from the base and x only, since only those can be changes by x, and updatedAt is
    // left out. The branches exclude each other: a member that only x changed must equal x's value
    // in the result. Otherwise, objects present on all sides are checked member by member, and
    // lists element by element.
    std::set<std::string> keys;
    for (const json* v : {&b, &x})
        if (v->is_object())
            for (auto& [k, _] : v->items())
                keys.insert(k);
    for (const std::string& k : keys) {
        if (k == "updatedAt")
            continue;
        const std::string p = join(path, k);
        auto bk = at(b, k), xk = at(x, k), yk = at(y, k), ok = at(out, k);
        if (!same(bk, xk) && same(bk, yk)) {
            EXPECT_TRUE(same(ok, xk)) << p;
        } else if (bk && xk && yk && ok && bk->is_object() && xk->is_object() && yk->is_object()) {
            check_one_sided(p, *bk, *xk, *yk, *ok, m, y_side);
        } else if (xk && yk && xk->is_array() && yk->is_array()) {
            auto be = by_identity(p, bk), xe = by_identity(p, xk), ye = by_identity(p, yk),
                 oe = by_identity(p, ok);
            std::set<std::string> ids;
            for (auto* l : {&be, &xe})
                for (auto& [id, _] : *l)
                    ids.insert(id);
            for (const std::string& id : ids) {
                const bool in_b = be.contains(id), in_x = xe.contains(id), in_y = ye.contains(id),
                           in_o = oe.contains(id);
                // Only an element that y left exactly as in the base must be gone from the result.
                if (in_b && !in_x && in_y && json_equal(be[id], ye[id])) {
                    EXPECT_FALSE(in_o) << p << " " << id << ": removed on one side only";
                }
                if (!in_b && in_x && !in_y) {
                    EXPECT_TRUE(in_o && json_equal(oe[id], xe[id]))
                        << p << " " << id << ": added on one side only";
                }
                // Only a keyed element can be followed across an edit. Here x edited it and y
                // removed it, so the result keeps x's version, and a removal row names y as the
                // dropped side with x's element as the kept value.
                if (in_b && in_x && !in_y && keyed(id) && !json_equal(be[id], xe[id])) {
                    EXPECT_TRUE(in_o && json_equal(oe[id], xe[id])) << p << " " << id;
                    EXPECT_TRUE(reported_removal(m, p, xe[id], y_side)) << p << " " << id;
                }
                // A keyed element present on all sides and in the result is checked member by
                // member, with its path extended by its identity, as in items.id=x.title.
                if (in_b && in_x && in_y && in_o && keyed(id))
                    check_one_sided(join(p, id), be[id], xe[id], ye[id], oe[id], m, y_side);
            }
        }
    }
}

} // namespace

TEST(Merge3, RandomEditsOnBothSides) {
    // How often the cases that matter came up: the generator must reach them.
    int removals = 0, member_conflicts = 0;
    // Four seeds of 400 steps each, with odd steps on programme records; both sides edit one
    // shared base.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        Gen g{std::mt19937(seed)};
        for (int step = 0; step < 400; ++step) {
            const bool programme = step % 2 == 1;
            const char* map = programme ? "programs" : "people";
            const json base = random_record(g, programme);
            const json mine = random_edit(g, base, "m", programme);
            const json theirs = random_edit(g, base, "t", programme);
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) +
                         "\nbase " + base.dump() + "\nmine " + mine.dump() + "\ntheirs " +
                         theirs.dump());

            // The journal time is 0 because every side carries updatedAt.
            const Merged here = merge3(map, base, mine, theirs, 0);
            const Merged there = merge3(map, base, theirs, mine, 0);
            EXPECT_TRUE(json_equal(here.value, there.value)) << here.value.dump() << "\n"
                                                             << there.value.dump();
            EXPECT_EQ(conflicts_of(here), conflicts_of(there, true));

            std::set<std::string> written, merged;
            // Every leaf of the merged record, by path and value, must already be in the base or
            // on one side: the merge may choose and combine values but not make them up.
            for (const json* v : {&base, &mine, &theirs})
                leaves("", *v, written);
            leaves("", here.value, merged);
            for (const std::string& leaf : merged)
                EXPECT_TRUE(written.contains(leaf)) << "nobody wrote " << leaf;

            // Run both ways round: with theirs as x and mine as y, removals by mine are expected
            // with mine as the dropped side in here's conflicts.
            check_one_sided("", base, mine, theirs, here.value, here, Side::Theirs);
            check_one_sided("", base, theirs, mine, here.value, here, Side::Mine);
            // Stops at the first failing record, so one failure is not repeated through hundreds
            // of steps.
            if (::testing::Test::HasFailure())
                return;
            for (const MergeConflict& k : here.conflicts)
                ++(k.removal ? removals : member_conflicts);
        }
    }
    // Both counts above 20 show that the generator reached removals and same-member conflicts
    // often enough for the checks above to mean something.
    EXPECT_GT(removals, 20);
    EXPECT_GT(member_conflicts, 20);
}

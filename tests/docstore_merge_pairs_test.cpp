// Two or three computers' stores meeting one concurrent change of a record
// after any number of writes on the other side: nothing that nobody
// overrode is lost, lists merge by element, and the computer whose own value
// was dropped is the one told. Every case runs once with each computer in
// each role, on its own record, so that both orders of the concurrent writes'
// clients are met.

#include "docstore_space.hpp"
#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using nlohmann::json;
using space_test::kind_of;
using space_test::notices_about;
using space_test::Space;
using space_test::text_of;

namespace {

class MergePairs : public TempDirTest {};

json person(const std::string& id, json extra = json::object()) {
    json v = {{"id", id},       {"firstName", "Anne"}, {"lastName", "Roy"}, {"gender", "F"},
              {"phone", "000"}, {"notes", "début"},    {"updatedAt", 1000}};
    v.update(extra);
    return v;
}

// A list's elements in a fixed order, to compare lists as sets.
std::vector<std::string> elements(const json& list) {
    std::vector<std::string> out;
    if (list.is_array())
        for (const json& e : list)
            out.push_back(e.dump());
    std::sort(out.begin(), out.end());
    return out;
}

// Every notice of `list`, one a line.
std::string lines(const json& list) {
    std::string out;
    for (const json& n : list)
        out += "\n  " + n.dump();
    return out.empty() ? " none" : out;
}

// The one notice this computer got, of this kind about this record and
// field (any field when empty): its side, when it names one, is `side`.
void expect_told(const json& got, const std::string& who, const std::string& kind,
                 const std::string& key, const std::string& field, const std::string& side = "") {
    const json about = notices_about(got, kind, key, field);
    EXPECT_EQ(about.size(), 1u) << who << " should be told once (" << kind << " " << key << " "
                                << field << "), got:" << lines(got);
    EXPECT_EQ(about.size(), got.size()) << who << " got other notices:" << lines(got);
    for (const json& n : about) {
        EXPECT_EQ(text_of(n, "map"), "people") << n.dump();
        EXPECT_TRUE(n.contains("at") && n["at"].is_number() && n["at"].get<double>() > 0)
            << n.dump();
        if (!side.empty() && n.contains("side")) {
            EXPECT_EQ(n["side"], side) << who << ": " << n.dump();
        }
    }
}

void expect_not_told(const json& got, const std::string& who) {
    EXPECT_TRUE(got.empty()) << who << " should not be told anything, got:" << lines(got);
}

} // namespace

// One computer away changes the mobile once (and maybe the notes) while the
// others save the notes many times; it comes back.
TEST_F(MergePairs, ManyWritesAgainstOneChangeMadeAway) {
    enum class AwayNotes { none, earlier, later };
    struct Case {
        const char* name;
        int writes;
        std::size_t busy; // computers online together sharing the writes
        AwayNotes away_notes;
        bool restart; // the away computer restarts before it comes back
    };
    const std::vector<Case> cases = {
        {"17 writes", 17, 1, AwayNotes::none, false},
        {"100 writes", 100, 1, AwayNotes::none, false},
        {"17 writes by two", 17, 2, AwayNotes::none, false},
        {"100 writes by two", 100, 2, AwayNotes::none, false},
        {"17 writes, a restart away", 17, 1, AwayNotes::none, true},
        {"100 writes by two, a restart away", 100, 2, AwayNotes::none, true},
        {"17 writes, the notes also typed away, earlier", 17, 1, AwayNotes::earlier, false},
        {"17 writes, the notes also typed away, later", 17, 1, AwayNotes::later, false},
        {"100 writes by two, the notes also typed away, earlier", 100, 2, AwayNotes::earlier, true},
        {"100 writes by two, the notes also typed away, later", 100, 2, AwayNotes::later, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Space space(dir / ("run-" + std::to_string(&c - cases.data())), c.busy + 1);
        for (std::size_t away = 0; away < space.size(); ++away) {
            SCOPED_TRACE("away: computer " + std::to_string(away));
            std::vector<std::size_t> busy;
            for (std::size_t i = 0; i < space.size(); ++i)
                if (i != away)
                    busy.push_back(i);
            const std::string key = "p" + std::to_string(away);
            space.put(busy[0], "people", key, person(key));
            ASSERT_TRUE(space.settle_all());
            space.take_all();

            const std::string away_note = "clé chez Paul";
            json change = {{"phone", "0611"},
                           {"updatedAt", c.away_notes == AwayNotes::later ? 900000 : 2000}};
            if (c.away_notes != AwayNotes::none)
                change["notes"] = away_note;
            space.edit(away, "people", key, change);

            std::size_t last_writer = busy[0];
            for (int i = 1; i <= c.writes; ++i) {
                const std::size_t w = busy[static_cast<std::size_t>(i) % busy.size()];
                if (w != last_writer) {
                    // Online together: each save reaches the other first.
                    space.publish(last_writer);
                    space.pull(w, {last_writer});
                }
                space.edit(w, "people", key,
                           {{"notes", "n" + std::to_string(i)}, {"updatedAt", 3000 + i}});
                last_writer = w;
            }
            if (c.restart)
                space.restart(away);
            ASSERT_TRUE(space.settle_all());
            std::vector<std::size_t> all(space.size());
            for (std::size_t i = 0; i < all.size(); ++i)
                all[i] = i;
            ASSERT_TRUE(space.same(all));

            const json got = space.get(away, "people", key).value();
            const std::string busy_notes = "n" + std::to_string(c.writes);
            EXPECT_EQ(got["phone"], "0611") << got.dump();
            EXPECT_EQ(got["notes"], c.away_notes == AwayNotes::later ? away_note : busy_notes)
                << got.dump();

            for (std::size_t i = 0; i < space.size(); ++i) {
                const json told = space.take(i);
                const std::string who = "computer " + std::to_string(i);
                const bool dropped = (c.away_notes == AwayNotes::earlier && i == away) ||
                                     (c.away_notes == AwayNotes::later && i == last_writer);
                // The other busy computer typed notes too: when the away
                // copy reaches it before the last writer's, its own pending
                // notes are the ones dropped at that moment, and it is told.
                const bool may_be_told = c.away_notes == AwayNotes::later && i != away;
                if (!dropped && may_be_told && !told.empty()) {
                    expect_told(told, who, "field", key, "notes");
                    for (const json& n : told)
                        EXPECT_EQ(n["kept"], got["notes"]) << n.dump();
                    continue;
                }
                if (!dropped) {
                    expect_not_told(told, who);
                    continue;
                }
                expect_told(told, who, "field", key, "notes");
                for (const json& n : notices_about(told, "field", key, "notes"))
                    EXPECT_EQ(n["kept"], got["notes"]) << n.dump();
            }
        }
    }
}

// A person's absences a1, a2; on one computer one absence is edited while
// the other removes a1 and adds a3: both lists keep their length.
TEST_F(MergePairs, AbsencesMergeByElement) {
    const json a1 = {{"from", "2025-03-10"}, {"to", "2025-03-14"}};
    const json a1_longer = {{"from", "2025-03-10"}, {"to", "2025-03-17"}};
    const json a2 = {{"from", "2025-04-07"}, {"to", "2025-04-09"}};
    const json a2_noted = {{"from", "2025-04-07"}, {"to", "2025-04-09"}, {"note", "mariage"}};
    const json a3 = {{"from", "2025-03-31"}, {"to", "2025-04-02"}};
    struct Case {
        const char* name;
        json edited;         // the editor's list
        json expected;       // the list everyone holds at the end, in any order
        bool removed_edited; // a1 edited on one side, removed on the other
    };
    const std::vector<Case> cases = {
        {"a1's end changed against a1 removed and a3 added", json::array({a1_longer, a2}),
         json::array({a1_longer, a2, a3}), true},
        {"a note on a2 against a1 removed and a3 added", json::array({a1, a2_noted}),
         json::array({a2_noted, a3}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Space space(dir / ("run-" + std::to_string(&c - cases.data())), 2);
        int record = 0;
        for (std::size_t editor : {0u, 1u})
            for (bool editor_later : {false, true}) {
                SCOPED_TRACE("editor: computer " + std::to_string(editor) +
                             (editor_later ? ", saved later" : ", saved earlier"));
                const std::size_t remover = 1 - editor;
                const std::string key = "p" + std::to_string(record++);
                space.put(remover, "people", key, person(key, {{"away", json::array({a1, a2})}}));
                ASSERT_TRUE(space.settle_all());
                space.take_all();

                space.edit(editor, "people", key,
                           {{"away", c.edited}, {"updatedAt", editor_later ? 5000 : 4000}});
                space.edit(
                    remover, "people", key,
                    {{"away", json::array({a2, a3})}, {"updatedAt", editor_later ? 4000 : 5000}});
                ASSERT_TRUE(space.settle_all());
                ASSERT_TRUE(space.same({0, 1}));

                const json got = space.get(0, "people", key).value();
                EXPECT_EQ(elements(got.value("away", json())), elements(c.expected)) << got.dump();
                const json told_editor = space.take(editor);
                const json told_remover = space.take(remover);
                if (c.removed_edited) {
                    expect_told(told_editor, "the editor", "deleted", key, "away", "edited-here");
                    expect_told(told_remover, "the remover", "deleted", key, "away",
                                "deleted-here");
                } else {
                    expect_not_told(told_editor, "the editor");
                    expect_not_told(told_remover, "the remover");
                }
            }
    }
}

// A record, or an element of one of its lists, deleted on one computer while
// the other, not yet seeing it, edits it: it comes back with the edit on
// both, and both are told.
TEST_F(MergePairs, DeleteAgainstEdit) {
    const json marc = {{"name", "Marc Roy"}, {"relation", "frère"}, {"phone", "0600"}};
    const json marc_moved = {{"name", "Marc Roy"}, {"relation", "frère"}, {"phone", "0611"}};
    const json lise = {{"name", "Lise Roy"}, {"phone", "0700"}};
    const json absence = {{"from", "2025-05-05"}, {"to", "2025-05-09"}};
    struct Case {
        const char* name;
        bool whole_record; // the person deleted, else one contact
        json edit;         // the editor's changes
        json expected;     // members the record holds at the end
        const char* field; // the notices' field ("" not checked)
        // The deleting computer saved the record just before deleting it:
        // the write the deletion removed may be the one the document keeps
        // over the edit.
        bool saved_first = false;
    };
    const std::vector<Case> cases = {
        {"person deleted, mobile changed", true, {{"phone", "0611"}}, {{"phone", "0611"}}, ""},
        {"person saved then deleted, mobile changed",
         true,
         {{"phone", "0611"}},
         {{"phone", "0611"}},
         "",
         true},
        {"person deleted, absence added",
         true,
         {{"away", json::array({absence})}},
         {{"away", json::array({absence})}},
         ""},
        {"contact removed, its phone changed",
         false,
         {{"emergency", json::array({marc_moved, lise})}},
         {{"emergency", json::array({marc_moved, lise})}},
         "emergency"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Space space(dir / ("run-" + std::to_string(&c - cases.data())), 2);
        int record = 0;
        for (std::size_t deleter : {0u, 1u})
            for (bool edit_later : {false, true}) {
                SCOPED_TRACE("deleted on computer " + std::to_string(deleter) +
                             (edit_later ? ", edit saved later" : ", edit saved earlier"));
                const std::size_t editor = 1 - deleter;
                const std::string key = "p" + std::to_string(record++);
                space.put(editor, "people", key,
                          person(key, {{"emergency", json::array({marc, lise})}}));
                ASSERT_TRUE(space.settle_all());
                space.take_all();

                json edit = c.edit;
                edit["updatedAt"] = edit_later ? 6000 : 4000;
                space.edit(editor, "people", key, edit);
                if (c.saved_first)
                    space.edit(deleter, "people", key, {{"notes", "à supprimer"}});
                if (c.whole_record)
                    space.remove(deleter, "people", key);
                else
                    space.edit(deleter, "people", key,
                               {{"emergency", json::array({lise})},
                                {"updatedAt", edit_later ? 4000 : 6000}});
                ASSERT_TRUE(space.settle_all());
                ASSERT_TRUE(space.same({0, 1}));

                const auto got = space.get(deleter, "people", key);
                ASSERT_TRUE(got) << "the record is gone";
                for (auto& [k, v] : c.expected.items()) {
                    if (v.is_array())
                        EXPECT_EQ(elements(got->value(k, json())), elements(v))
                            << k << ": " << got->dump();
                    else
                        EXPECT_EQ(got->value(k, json()), v) << k << ": " << got->dump();
                }
                EXPECT_EQ(got->value("firstName", ""), "Anne") << got->dump();
                expect_told(space.take(deleter), "the deleting computer", "deleted", key, c.field,
                            "deleted-here");
                expect_told(space.take(editor), "the editing computer", "deleted", key, c.field,
                            "edited-here");
            }
    }
}

// The same field typed on both computers: the later record clock is kept,
// whichever computer's write the document orders last and whichever takes
// the other's copy first; only the computer whose value was dropped is told.
TEST_F(MergePairs, TheSameFieldOnBothKeepsTheLaterClock) {
    Space space(dir / "run", 2);
    int record = 0;
    for (std::size_t x : {0u, 1u})
        for (bool x_later : {false, true})
            for (bool x_pulls_first : {false, true}) {
                SCOPED_TRACE("computer " + std::to_string(x) + (x_later ? " later" : " earlier") +
                             (x_pulls_first ? ", takes the copy first" : ", sends first"));
                const std::size_t y = 1 - x;
                const std::string key = "p" + std::to_string(record++);
                space.put(y, "people", key, person(key));
                ASSERT_TRUE(space.settle_all());
                space.take_all();

                space.edit(x, "people", key, {{"phone", "06 11"}, {"updatedAt", x_later ? 7 : 6}});
                space.edit(y, "people", key, {{"phone", "06 22"}, {"updatedAt", x_later ? 6 : 7}});
                const std::size_t first = x_pulls_first ? x : y;
                space.publish(1 - first);
                space.pull(first, {1 - first});
                ASSERT_TRUE(space.settle_all());
                ASSERT_TRUE(space.same({0, 1}));

                const std::string later = x_later ? "06 11" : "06 22";
                const std::size_t dropped = x_later ? y : x;
                EXPECT_EQ(space.get(0, "people", key).value()["phone"], later);
                const json told = space.take(dropped);
                expect_told(told, "the computer whose mobile was dropped", "field", key, "phone");
                for (const json& n : told)
                    EXPECT_EQ(n["kept"], later) << n.dump();
                expect_not_told(space.take(1 - dropped), "the computer whose mobile was kept");
            }
}

// The same newcomer added on two computers before either saw the other's:
// both records stay, and each computer is told once of the double.
TEST_F(MergePairs, ANewcomerAddedOnBoth) {
    struct Case {
        const char* name;
        const char* other_first_name;
        bool seen; // the second added knowing the first
        bool told;
    };
    const std::vector<Case> cases = {
        {"the same name, concurrently", "Jean", false, true},
        {"another first name, concurrently", "Jeanne", false, false},
        {"the same name, the second knowing the first", "Jean", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Space space(dir / ("run-" + std::to_string(&c - cases.data())), 2);
        space.put(0, "people", "old", person("old"));
        ASSERT_TRUE(space.settle_all());
        space.take_all();
        const json jean = {{"id", "n0"},
                           {"firstName", "Jean"},
                           {"lastName", "Dupont"},
                           {"gender", "M"},
                           {"updatedAt", 2000}};
        json other = jean;
        other["id"] = "n1";
        other["firstName"] = c.other_first_name;
        other["updatedAt"] = 2001;
        space.put(0, "people", "n0", jean);
        if (c.seen) {
            space.publish(0);
            space.pull(1, {0});
        }
        space.put(1, "people", "n1", other);
        ASSERT_TRUE(space.settle_all());
        ASSERT_TRUE(space.same({0, 1}));
        EXPECT_TRUE(space.get(0, "people", "n0"));
        EXPECT_TRUE(space.get(0, "people", "n1"));
        for (std::size_t i : {0u, 1u}) {
            const json told = space.take(i);
            const std::string who = "computer " + std::to_string(i);
            if (!c.told) {
                expect_not_told(told, who);
                continue;
            }
            ASSERT_EQ(told.size(), 1u) << who << ":" << lines(told);
            EXPECT_EQ(kind_of(told[0]), "double") << told[0].dump();
            EXPECT_EQ(text_of(told[0], "map"), "people") << told[0].dump();
            std::vector<std::string> keys = {text_of(told[0], "key")};
            if (told[0].contains("otherKey"))
                keys.push_back(text_of(told[0], "otherKey"));
            for (const std::string& k : keys)
                EXPECT_TRUE(k == "n0" || k == "n1") << told[0].dump();
            if (keys.size() == 2) {
                EXPECT_NE(keys[0], keys[1]) << told[0].dump();
            }
        }
    }
}

// The value both concurrent writes descend from went by on a third computer
// only for one of them: one computer edits the mobile onto a1, a2 while the
// other, which only ever saw the list after a2's removal, edits the notes.
// Whichever write Yjs keeps, a2 stays removed and both edits stay.
TEST_F(MergePairs, ACommonValueThatWentByElsewhere) {
    const json a1 = {{"from", "2025-03-10"}, {"to", "2025-03-14"}};
    const json a2 = {{"from", "2025-04-07"}, {"to", "2025-04-09"}};
    Space space(dir / "space", 3);
    int record = 0;
    // Every computer in every role, so that both orders of the two
    // concurrent writes' clients are met.
    for (std::size_t remover = 0; remover < 3; ++remover)
        for (std::size_t saw_a2 : {(remover + 1) % 3, (remover + 2) % 3}) {
            const std::size_t never = 3 - remover - saw_a2;
            SCOPED_TRACE("remover " + std::to_string(remover) + ", saw a2 " +
                         std::to_string(saw_a2));
            const std::string key = "p" + std::to_string(record++);
            space.put(remover, "people", key, person(key, {{"away", json::array({a1})}}));
            ASSERT_TRUE(space.settle_all());
            space.take_all();

            space.edit(remover, "people", key,
                       {{"away", json::array({a1, a2})}, {"updatedAt", 2000}});
            space.publish(remover);
            space.pull(saw_a2, {remover});
            space.edit(saw_a2, "people", key, {{"phone", "0611"}, {"updatedAt", 3000}});
            space.edit(remover, "people", key, {{"away", json::array({a1})}, {"updatedAt", 4000}});
            space.publish(remover);
            space.pull(never, {remover});
            space.edit(never, "people", key, {{"notes", "clé chez Paul"}, {"updatedAt", 5000}});

            ASSERT_TRUE(space.settle_all());
            ASSERT_TRUE(space.same({0, 1, 2}));
            const json got = space.get(0, "people", key).value();
            EXPECT_EQ(elements(got["away"]), elements(json::array({a1}))) << got.dump();
            EXPECT_EQ(got["phone"], "0611") << got.dump();
            EXPECT_EQ(got["notes"], "clé chez Paul") << got.dump();
            for (std::size_t i = 0; i < 3; ++i)
                expect_not_told(space.take(i), "computer " + std::to_string(i));
        }
}

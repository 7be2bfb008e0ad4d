// Five computers writing random changes of a few people, up to 100 saves of
// a record between two exchanges, with offline spells, restarts, deletions
// and a member that stops coming for good. A model follows every write and
// what the computer that made it had on screen: a write overrides another
// only when it was made onto it (or is a later write of the same computer).
// After every full exchange all documents are equal, every write that no
// other overrode is there, a write dropped for a concurrent one was told on
// the computer that made it, and nothing appears that nobody wrote.

#include "docstore_space.hpp"
#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using nlohmann::json;
using space_test::kind_of;
using space_test::Space;
using space_test::text_of;

namespace {

constexpr std::size_t computers = 5;
// The string fields a save types; typed values embed the field and a count, so version() can map a
// shown value back to the one write that made it.
const std::vector<std::string> scalars = {"phone", "notes", "email"};
const std::string away = "away";

// create and erase act on a whole record; field types one scalar; add, edit and remove act on one
// absence, identified by elem.
enum class Kind { create, field, add, edit, remove, erase };

struct Write {
    Kind kind;
    std::size_t comp;
    std::uint64_t seq; // this computer's writes so far, this one included
    std::string rec;
    std::string field; // a scalar's name, or "away" for its elements
    int elem = -1;     // the absence's identity
    json value;        // the field's value, the absence's version
    // The writes this one was made directly onto, sorted and without duplicates, as set by
    // Model::add.
    std::vector<std::size_t> parents;
    std::vector<bool> anc; // by index: the writes this one was made onto
    // The model step it was made in, copied from Model::step by add.
    int step = 0;
};

// A notice read from a store, paired with the write count when it was read, so was_told can ask
// for one that came after a given write.
struct Notice {
    json n;
    std::size_t taken_at; // the number of writes made when it was taken
};

// Records every write with its full ancestor set, how many of each computer's writes each store
// holds, and lookups from a value on screen back to the write that made it.
class Model {
  public:
    // All choices of the test come from this rng, so each seed replays the same sequence of
    // choices.
    explicit Model(unsigned seed) : rng(seed) {
        know.assign(computers, std::vector<std::uint64_t>(computers, 0));
        published.assign(computers, std::vector<std::uint64_t>(computers, 0));
        told.resize(computers);
        clock.assign(computers, 0);
        for (std::size_t c = 0; c < computers; ++c)
            skew.push_back(static_cast<std::int64_t>(rng() % 6001) - 3000);
    }

    // Appends w with the given parents and returns its index. Its ancestor set is the parents plus
    // each parent's own ancestor set; every set is built this way, so it is transitively closed.
    // Example: parents {2, 0, 2} become {0, 2}, so anc[0] and anc[2] are set, plus every index
    // marked in writes[0].anc or writes[2].anc.
    std::size_t add(Write w, std::vector<std::size_t> parents) {
        const std::size_t index = writes.size();
        std::sort(parents.begin(), parents.end());
        parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
        // Sized to the new index, so only earlier writes can be ancestors; ancestor() checks this
        // size for writes made later.
        w.anc.assign(index, false);
        for (std::size_t p : parents) {
            w.anc[p] = true;
            const auto& pa = writes[p].anc;
            for (std::size_t i = 0; i < pa.size(); ++i)
                if (pa[i])
                    w.anc[i] = true;
        }
        w.parents = std::move(parents);
        // Bumps the computer's own count in know, so its store holds its own writes and seq
        // numbers its writes 1, 2, 3 in order.
        w.seq = ++know[w.comp][w.comp];
        w.step = step;
        if (w.kind == Kind::field || w.kind == Kind::add || w.kind == Kind::edit)
            versions[{w.rec, w.field, w.value.dump()}] = index;
        if (w.kind != Kind::erase) {
            // Scalars have elem -1, giving slots such as "phone#-1", the same form save looks up.
            const std::string slot = w.field + "#" + std::to_string(w.elem);
            // The computer's latest write on each slot. Erases are left out.
            last_own[{w.comp, w.rec, slot}] = index;
        }
        // Only absence writes have elem of 0 or more.
        if (w.elem >= 0)
            elem_ops[{w.rec, w.elem}].push_back(index);
        rec_writes[w.rec].push_back(index);
        writes.push_back(std::move(w));
        return index;
    }

    // Maps a value seen on screen to the write that produced it. It returns nullopt when nobody
    // wrote that value, which check_values reports.
    std::optional<std::size_t> version(const std::string& rec, const std::string& field,
                                       const json& v) const {
        auto f = versions.find({rec, field, v.dump()});
        if (f == versions.end())
            return std::nullopt;
        return f->second;
    }
    // The computer's last write on a slot. Save adds it as a parent, so a later write of the same
    // computer overrides its earlier one even when its screen shows another computer's value.
    std::optional<std::size_t> own(std::size_t c, const std::string& rec,
                                   const std::string& slot) const {
        auto f = last_own.find({c, rec, slot});
        if (f == last_own.end())
            return std::nullopt;
        return f->second;
    }
    bool ancestor(std::size_t older, std::size_t later) const {
        return older < writes[later].anc.size() && writes[later].anc[older];
    }
    // Neither write was made onto the other; a write is never concurrent with itself.
    bool concurrent(std::size_t a, std::size_t b) const {
        return a != b && !ancestor(a, b) && !ancestor(b, a);
    }
    // Whether the final documents hold this write: its computer's copy that
    // holds it reached the others.
    bool included(const Write& w, const std::vector<std::uint64_t>& final_know) const {
        // Each computer's writes are counted in order, so holding its nth write means holding all
        // its earlier ones.
        return final_know[w.comp] >= w.seq;
    }
    // Returns the next updatedAt for computer c. It is at least one past c's last value, so it
    // strictly increases, and otherwise it is 10000 + step*100 + skew. Example: step 3, skew -250,
    // previous 9000 gives max(9001, 10050) = 10050.
    std::int64_t tick(std::size_t c) {
        clock[c] = std::max(clock[c] + 1, 10000 + std::int64_t{step} * 100 + skew[c]);
        // Every value handed out is recorded, so check_values can tell a clock nobody wrote.
        updated[clock[c]] = true;
        return clock[c];
    }

    std::mt19937 rng;
    int step = 0;
    std::vector<Write> writes;
    // know[c][i] is the count of computer i's writes that c's store holds.
    std::vector<std::vector<std::uint64_t>> know;      // per computer: writes of each held
    // published[c][i] is that count for the last copy c published; pulls merge from it.
    std::vector<std::vector<std::uint64_t>> published; // what its copy holds
    // (record, field, dumped value) to the write that made that value.
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> versions;
    // (computer, record, slot) to that computer's latest write on the slot.
    std::map<std::tuple<std::size_t, std::string, std::string>, std::size_t> last_own;
    // Per record and absence id, the writes on that absence in the order they were made.
    std::map<std::pair<std::string, int>, std::vector<std::size_t>> elem_ops;
    // Every write on a record in order, creations and erases included.
    std::map<std::string, std::vector<std::size_t>> rec_writes;
    std::map<std::string, std::size_t> created; // record -> its creation
    // The notices each computer was given, in the order read.
    std::vector<std::vector<Notice>> told;
    std::vector<std::int64_t> clock;
    std::vector<std::int64_t> skew;
    // Used as a set of the updatedAt values handed out.
    std::map<std::int64_t, bool> updated;
    // Absence ids, unique across all records.
    int next_elem = 0;
    int next_record = 0;
};

class MergeRandom : public TempDirTest {};

// Zero-pads to two digits: 7 gives "07", 12 stays "12".
std::string two(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// Every absence of `list` with the write that made that version.
std::vector<std::pair<json, std::optional<std::size_t>>>
absences(const Model& m, const std::string& rec, const json& record) {
    // Entries keep the order of the record's array. A missing or non-array field gives an empty
    // list.
    std::vector<std::pair<json, std::optional<std::size_t>>> out;
    auto f = record.find(away);
    if (f != record.end() && f->is_array())
        for (const json& e : *f)
            out.push_back({e, m.version(rec, away, e)});
    return out;
}

} // namespace

TEST_F(MergeRandom, FiveComputersKeepEveryChangeNobodyOverrode) {
    // Six seeds; TearDown then SetUp gives each seed a fresh directory.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        TearDown();
        SetUp();
        Model m(seed);
        Space space(dir / "space", computers);
        // Gates publish and pull only; full_exchange sets every active computer online again.
        std::vector<bool> online(computers, true);
        // The computer closed for good, if any. Closing requires none gone yet, so there is at
        // most one.
        std::optional<std::size_t> gone;
        int gone_at = 0;
        // Keeps at most 12 problems; the run stops at the first step that has any.
        std::vector<std::string> problems;
        auto where = [&] {
            return "seed " + std::to_string(seed) + ", step " + std::to_string(m.step) + ": ";
        };
        auto problem = [&](const std::string& text) {
            if (problems.size() < 12)
                problems.push_back(where() + text);
        };
        // Every computer except the one gone.
        auto active = [&] {
            std::vector<std::size_t> out;
            for (std::size_t c = 0; c < computers; ++c)
                if (c != gone)
                    out.push_back(c);
            return out;
        };
        auto record_of = [&](std::size_t c, const std::string& rec) {
            return space.get(c, "people", rec);
        };

        // What this computer's notices say, checked as they come.
        auto take = [&](std::size_t c) {
            // Each notice is stored with the write count before it is checked, so was_told can
            // later place it after a write.
            for (const json& n : space.take(c)) {
                m.told[c].push_back({n, m.writes.size()});
                const std::string kind = kind_of(n);
                const std::string rec = text_of(n, "key");
                const std::string field = text_of(n, "field");
                // Only the people map is written, so a notice about any other map is wrong.
                if (text_of(n, "map") != "people") {
                    problem("computer " + std::to_string(c) + " told of another map: " + n.dump());
                    continue;
                }
                // Every write on the record by any computer; the checks below pick out c's own.
                const auto& mine = m.rec_writes[rec];
                if (kind == "field") {
                    // It changed this field, concurrently with another computer,
                    // to a value other than the one kept.
                    const bool fits =
                        std::find(scalars.begin(), scalars.end(), field) != scalars.end();
                    // A notice without kept gives null, which skips the check that kept was
                    // written by someone.
                    const json kept = n.value("kept", json());
                    bool changed = false;
                    for (std::size_t a : mine) {
                        const Write& w = m.writes[a];
                        if (!fits || w.comp != c || w.kind != Kind::field || w.field != field ||
                            docstore::json_equal(w.value, kept))
                            continue;
                        for (std::size_t b : mine)
                            changed = changed ||
                                      (m.writes[b].comp != c && m.writes[b].kind == Kind::field &&
                                       m.writes[b].field == field && m.concurrent(a, b));
                    }
                    if (!changed)
                        problem("computer " + std::to_string(c) +
                                " told of a field it did not change, or of its own value kept: " +
                                n.dump());
                    // A kept value, when present, must be one that some write made.
                    if (!kept.is_null() && !m.version(rec, field, kept))
                        problem("a notice names a value nobody wrote: " + n.dump());
                } else if (kind == "deleted") {
                    // Any write of c on the record justifies a record-level deletion notice. A
                    // notice for the away field needs c's own absence write or erase.
                    bool part = false;
                    for (std::size_t a : mine) {
                        const Write& w = m.writes[a];
                        part = part || (w.comp == c &&
                                        (field != away || w.elem >= 0 || w.kind == Kind::erase));
                    }
                    if (!part)
                        problem("computer " + std::to_string(c) +
                                " told of a deletion it took no part in: " + n.dump());
                } else {
                    // Only field and deleted notices are expected.
                    problem("computer " + std::to_string(c) + " told: " + n.dump());
                }
            }
        };
        auto take_all = [&] {
            for (std::size_t c : active())
                take(c);
        };
        // True if c was given a notice of this kind, record and field after write `after` was
        // recorded. Write 40 makes the count 41, so a notice taken then has taken_at 41 > 40 and
        // counts.
        auto was_told = [&](std::size_t c, const std::string& kind, const std::string& rec,
                            const std::string& field, std::size_t after) {
            for (const Notice& t : m.told[c])
                if (t.taken_at > after && kind_of(t.n) == kind && text_of(t.n, "key") == rec &&
                    text_of(t.n, "field") == field)
                    return true;
            return false;
        };

        // Nothing on any computer that nobody wrote.
        auto check_values = [&] {
            for (std::size_t c : active())
                for (const auto& [rec, record] : space.store(c).read_map("people")) {
                    if (!m.created.contains(rec)) {
                        problem("a record nobody made: " + rec);
                        continue;
                    }
                    for (const std::string& f : scalars) {
                        auto v = record.find(f);
                        // A null or missing scalar is allowed; any other value must be one that
                        // some write made.
                        if (v != record.end() && !v->is_null() && !m.version(rec, f, *v))
                            problem("computer " + std::to_string(c) + ": " + rec + "." + f + " = " +
                                    v->dump() + ", which nobody wrote");
                    }
                    for (const auto& [e, made] : absences(m, rec, record))
                        if (!made)
                            problem("computer " + std::to_string(c) + ": " + rec +
                                    " holds an absence nobody wrote: " + e.dump());
                    // updatedAt must be an integer that tick handed out.
                    auto at = record.find("updatedAt");
                    if (at == record.end() || !at->is_number_integer() ||
                        !m.updated.contains(at->get<std::int64_t>()))
                        problem("computer " + std::to_string(c) + ": " + rec +
                                " holds a clock nobody wrote: " + record.dump());
                }
        };

        // After a full exchange: all equal, every write nobody overrode
        // there, every dropped write told on its computer.
        auto check_exchange = [&] {
            const auto all = active();
            auto same = space.same(all);
            if (!same) {
                problem(same.message());
                return;
            }
            // For each computer, the highest count of its writes held by any active store;
            // included() tests writes against it.
            std::vector<std::uint64_t> final_know(computers, 0);
            for (std::size_t c : all)
                for (std::size_t i = 0; i < computers; ++i)
                    final_know[i] = std::max(final_know[i], m.know[c][i]);
            // The stores were just found equal, so one store stands for all.
            const auto people = space.store(all[0]).read_map("people");
            for (const auto& [rec, list] : m.rec_writes) {
                std::vector<std::size_t> in;
                for (std::size_t i : list)
                    if (m.included(m.writes[i], final_know))
                        in.push_back(i);
                // A record none of whose writes reached the final copies is not checked.
                if (in.empty())
                    continue;
                // What the deletions of the record were made onto.
                std::vector<bool> deleted_seen(m.writes.size(), false);
                std::vector<std::size_t> deletions;
                for (std::size_t i : in)
                    if (m.writes[i].kind == Kind::erase) {
                        deletions.push_back(i);
                        const auto& anc = m.writes[i].anc;
                        for (std::size_t a = 0; a < anc.size(); ++a)
                            if (anc[a])
                                deleted_seen[a] = true;
                    }
                // The record should exist when some non-erase write, the creation included, was
                // made without seeing any deletion.
                bool kept = false;
                for (std::size_t i : in)
                    kept = kept || (m.writes[i].kind != Kind::erase && !deleted_seen[i]);
                auto found = people.find(rec);
                if (!kept) {
                    if (found != people.end())
                        problem(rec + " was deleted knowing every change, yet is back: " +
                                found->second.dump());
                    continue;
                }
                if (found == people.end()) {
                    problem(rec + " is gone though a change of it was made without seeing the "
                                  "deletion");
                    continue;
                }
                const json& record = found->second;
                // Told on both sides of a deletion met by an edit.
                for (std::size_t d : deletions) {
                    const std::size_t dc = m.writes[d].comp;
                    if (dc != gone && !was_told(dc, "deleted", rec, "", d))
                        problem("computer " + std::to_string(dc) + " deleted " + rec + " (write " +
                                std::to_string(d) + "), it came back, and it was not told");
                    std::set<std::size_t> editors;
                    for (std::size_t i : in)
                        if (m.writes[i].kind != Kind::erase && m.writes[i].comp != dc &&
                            !m.ancestor(i, d) && m.writes[i].comp != gone)
                            editors.insert(m.writes[i].comp);
                    // With no such editors there is nobody else to tell.
                    bool one = editors.empty();
                    for (std::size_t e : editors)
                        one = one || was_told(e, "deleted", rec, "", d);
                    if (!one)
                        problem("no computer that edited " + rec + " concurrently with its " +
                                "deletion on " + std::to_string(dc) + " was told");
                }
                // Scalars: the value held is one that nobody overrode, and
                // every other such value was told where it was typed.
                for (const std::string& f : scalars) {
                    std::vector<std::size_t> fw;
                    for (std::size_t i : in)
                        if (m.writes[i].kind == Kind::field && m.writes[i].field == f)
                            fw.push_back(i);
                    std::set<std::size_t> overridden;
                    // Field parents are the shown value and the computer's own last write on the
                    // field, so a write named as a parent was overridden.
                    for (std::size_t i : fw)
                        for (std::size_t p : m.writes[i].parents)
                            overridden.insert(p);
                    std::vector<std::size_t> live;
                    for (std::size_t i : fw)
                        if (!overridden.contains(i) && !deleted_seen[i])
                            live.push_back(i);
                    if (live.empty())
                        continue;
                    // A missing field reads as null.
                    const json held = record.value(f, json());
                    bool ok = false;
                    for (std::size_t i : live)
                        ok = ok || docstore::json_equal(m.writes[i].value, held);
                    if (!ok) {
                        std::string what;
                        for (std::size_t i : live)
                            what += " " + m.writes[i].value.dump() + " (computer " +
                                    std::to_string(m.writes[i].comp) + ")";
                        problem(rec + "." + f + " holds " + held.dump() +
                                ", not one of the values nobody overrode:" + what);
                        continue;
                    }
                    // Each live value other than the one held was dropped for a concurrent one and
                    // must have been told on the computer that typed it.
                    for (std::size_t i : live) {
                        const Write& w = m.writes[i];
                        if (!docstore::json_equal(w.value, held) && w.comp != gone &&
                            !was_told(w.comp, "field", rec, f, i))
                            problem("computer " + std::to_string(w.comp) + " typed " + rec + "." +
                                    f + " = " + w.value.dump() + ", dropped for " + held.dump() +
                                    ", and was not told");
                    }
                }
                // Absences: each by its own history.
                const auto held = absences(m, rec, record);
                // Per absence id, the held entries that map to a write; more than one means the
                // absence is held twice.
                std::map<int, std::vector<std::size_t>> present;
                for (const auto& [e, made] : held)
                    if (made)
                        present[m.writes[*made].elem].push_back(*made);
                // elem_ops spans all records; only this record's absences are checked.
                for (const auto& [key, ops] : m.elem_ops) {
                    if (key.first != rec)
                        continue;
                    std::vector<std::size_t> eo;
                    for (std::size_t i : ops)
                        if (m.included(m.writes[i], final_know))
                            eo.push_back(i);
                    if (eo.empty())
                        continue;
                    // Parents of absence writes include earlier ops on the same absence, so a
                    // parent named here was overridden.
                    std::set<std::size_t> overridden;
                    for (std::size_t i : eo)
                        for (std::size_t p : m.writes[i].parents)
                            overridden.insert(p);
                    std::vector<std::size_t> versions, removals;
                    for (std::size_t i : eo)
                        if (!overridden.contains(i) && !deleted_seen[i])
                            (m.writes[i].kind == Kind::remove ? removals : versions).push_back(i);
                    const auto& here = present[key.second];
                    const std::string name = rec + " absence #" + std::to_string(key.second);
                    // save edits an absence only when it sees every add and edit of it, so two
                    // live versions mean the model went wrong.
                    if (versions.size() > 1) {
                        problem(name + ": the model made two concurrent edits");
                        continue;
                    }
                    // Every op was overridden or seen by a deletion. The absence may be held or
                    // not, but not twice.
                    if (versions.empty() && removals.empty()) {
                        if (here.size() > 1)
                            problem(name + " is held " + std::to_string(here.size()) + " times");
                        continue;
                    }
                    // Only removals are left live, so the absence must be gone.
                    if (versions.empty()) {
                        if (!here.empty())
                            problem(name + " was removed, yet " + m.writes[here[0]].value.dump() +
                                    " is held");
                        continue;
                    }
                    // One live version: it must be held exactly once as that version, even against
                    // live concurrent removals.
                    const Write& v = m.writes[versions[0]];
                    if (here.size() != 1 || here[0] != versions[0]) {
                        std::string what;
                        for (std::size_t i : here)
                            what += " " + m.writes[i].value.dump();
                        problem(name + " should be held once as " + v.value.dump() + " (computer " +
                                std::to_string(v.comp) +
                                "), held:" + (what.empty() ? " none" : what));
                    }
                    // Each removal that lost to the edit must be told on the remover, and on the
                    // editor when that is another computer, as a deletion of the away field.
                    for (std::size_t r : removals) {
                        const std::size_t rc = m.writes[r].comp;
                        if (rc != gone && !was_told(rc, "deleted", rec, away, r))
                            problem("computer " + std::to_string(rc) + " removed " + name +
                                    ", kept with the edit " + v.value.dump() +
                                    ", and was not told");
                        if (v.comp != gone && v.comp != rc &&
                            !was_told(v.comp, "deleted", rec, away, r))
                            problem("computer " + std::to_string(v.comp) + " edited " + name +
                                    ", removed on " + std::to_string(rc) + ", and was not told");
                    }
                }
            }
        };

        // Brings every active computer online and settles them. Then the model gives each active
        // store the union of what they held, plus the copy the gone computer last published, and
        // checks the result.
        auto full_exchange = [&] {
            for (std::size_t c : active())
                online[c] = true;
            auto settled = space.settle(active());
            if (!settled)
                problem(settled.message());
            // Each active computer holds what any of them held, and the copy
            // the one that left behind.
            std::vector<std::uint64_t> all(computers, 0);
            for (std::size_t c : active())
                for (std::size_t i = 0; i < computers; ++i)
                    all[i] = std::max(all[i], m.know[c][i]);
            // The gone computer's published copy stays in the folder, so its published writes
            // reach the others; writes it never published do not.
            if (gone)
                for (std::size_t i = 0; i < computers; ++i)
                    all[i] = std::max(all[i], m.published[*gone][i]);
            for (std::size_t c : active()) {
                m.know[c] = all;
                m.published[c] = all;
            }
            // Notices from the exchange are read before the checks that ask for them.
            take_all();
            check_exchange();
        };

        // ---- writes, as the page makes them -----------------------------
        auto new_absence = [&](const std::string& rec, json base) {
            for (int attempt = 0;; ++attempt) {
                json e = base.is_object() ? base : json::object();
                if (!base.is_object() || m.rng() % 2) {
                    const int month = 1 + static_cast<int>(m.rng() % 12);
                    const int day = 1 + 7 * static_cast<int>(m.rng() % 4);
                    e["from"] = "2026-" + two(month) + "-" + two(day);
                    e["to"] = "2026-" + two(month) + "-" + two(day + static_cast<int>(m.rng() % 7));
                } else if (m.rng() % 3 == 0 && e.contains("note")) {
                    e.erase("note");
                } else {
                    // Or the end date moves to the from day plus 0 to 6: substr(0, 8) keeps
                    // "2026-03-", and substr(8) is the day.
                    const std::string from = e.value("from", "2026-01-01");
                    e["to"] = from.substr(0, 8) +
                              two(std::stoi(from.substr(8)) + static_cast<int>(m.rng() % 7));
                }
                // From the fourth attempt a note is always set. Its text includes the attempt, so
                // each retry gives a different value and the loop ends.
                if (attempt > 2 || m.rng() % 4 == 0)
                    e["note"] =
                        "n" + std::to_string(m.writes.size()) + "-" + std::to_string(attempt);
                if (!m.version(rec, away, e) && !docstore::json_equal(e, base))
                    return e;
            }
        };
        // One save of `rec` on computer c: a scalar typed or an absence
        // added, edited or removed.
        auto save = [&](std::size_t c, const std::string& rec) {
            auto current = record_of(c, rec);
            // The record is not on c's store (deleted there or not yet pulled), so nothing is
            // saved.
            if (!current)
                return;
            json v = *current;
            const auto held = absences(m, rec, v);
            std::vector<Write> made;
            std::vector<std::vector<std::size_t>> parents;
            // 70 in 100 saves type a scalar, the rest touch the absences.
            const int what = static_cast<int>(m.rng() % 100);
            if (what < 70) {
                const std::string& f = scalars[m.rng() % scalars.size()];
                Write w{Kind::field, c, 0, rec, f};
                // Embeds the computer and the write count, which grows with every write, e.g.
                // "phone-2-57"; no earlier write has this value.
                w.value = f + "-" + std::to_string(c) + "-" + std::to_string(m.writes.size());
                std::vector<std::size_t> ps;
                // Made onto the write behind the value on screen, and onto c's own last write of
                // this field.
                if (auto shown = v.find(f); shown != v.end())
                    if (auto p = m.version(rec, f, *shown))
                        ps.push_back(*p);
                if (auto p = m.own(c, rec, f + "#-1"))
                    ps.push_back(*p);
                v[f] = w.value;
                made.push_back(std::move(w));
                parents.push_back(std::move(ps));
            }
            if (what >= 70) {
                json list = v.value(away, json::array());
                const int op = static_cast<int>(m.rng() % 100);
                // Index of the absence to edit or remove; 0 when none are shown, where known() is
                // false.
                const std::size_t pick = held.empty() ? 0 : m.rng() % held.size();
                // The shown absence maps to a write in the model.
                auto known = [&](std::size_t i) { return i < held.size() && held[i].second; };
                // Parents for an edit or removal: the shown version, c's own last write on the
                // absence, and every op on it that c's store holds.
                auto shown_parents = [&](std::size_t i) {
                    std::vector<std::size_t> ps = {*held[i].second};
                    const int elem = m.writes[*held[i].second].elem;
                    if (auto p = m.own(c, rec, away + "#" + std::to_string(elem)))
                        ps.push_back(*p);
                    // A removal its copy holds was met already: kept against
                    // the edit and told then, it is not met again.
                    for (std::size_t o : m.elem_ops[{rec, elem}])
                        if (m.writes[o].seq <= m.know[c][m.writes[o].comp])
                            ps.push_back(o);
                    return ps;
                };
                bool removed = false;
                // About 35 in 100 edit a shown absence, 25 remove one, and the rest add.
                if (op < 35 && known(pick)) {
                    // An edit, unless an edit of it made elsewhere is not
                    // what this computer shows (two edits of one absence at
                    // once are not generated).
                    const std::size_t shown = *held[pick].second;
                    const int elem = m.writes[shown].elem;
                    auto ps = shown_parents(pick);
                    // True when every add and edit of this absence is a parent or an ancestor of
                    // one, so the edit cannot be concurrent with another edit.
                    bool alone = true;
                    for (std::size_t o : m.elem_ops[{rec, elem}]) {
                        if (m.writes[o].kind == Kind::remove)
                            continue;
                        bool seen = false;
                        for (std::size_t p : ps)
                            seen = seen || o == p || m.ancestor(o, p);
                        alone = alone && seen;
                    }
                    // When the edit is skipped, nothing is made yet, and the addition below runs.
                    if (alone) {
                        Write w{Kind::edit, c, 0, rec, away, elem};
                        w.value = new_absence(rec, held[pick].first);
                        list[pick] = w.value;
                        made.push_back(std::move(w));
                        parents.push_back(std::move(ps));
                    }
                } else if (op < 60 && known(pick)) {
                    const int elem = m.writes[*held[pick].second].elem;
                    Write w{Kind::remove, c, 0, rec, away, elem};
                    // held and list both come from the same away array, so pick indexes both.
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(pick));
                    made.push_back(std::move(w));
                    parents.push_back(shown_parents(pick));
                    removed = true;
                }
                // An addition, also right after a removal: the list keeps its
                // length.
                if (op >= 60 || held.empty() || (removed && m.rng() % 2) || made.empty()) {
                    // A fresh id with no parents, since no computer has seen it.
                    Write w{Kind::add, c, 0, rec, away, m.next_elem++};
                    w.value = new_absence(rec, json());
                    list.push_back(w.value);
                    made.push_back(std::move(w));
                    parents.push_back({});
                }
                if (made.empty())
                    return;
                v[away] = list;
            }
            // The clock is stamped before the put. The model writes are added after it, in the
            // order made, so a removal followed by an addition gives the removal the lower index.
            v["updatedAt"] = m.tick(c);
            space.put(c, "people", rec, v);
            for (std::size_t i = 0; i < made.size(); ++i)
                m.add(std::move(made[i]), parents[i]);
        };
        // Creates record "p<n>" on c with its scalars set to values such as "phone-p3" and zero to
        // two absences.
        auto create = [&](std::size_t c) {
            const std::string rec = "p" + std::to_string(m.next_record++);
            json v = {{"id", rec},
                      {"firstName", "Prénom" + rec},
                      {"lastName", "Nom" + rec},
                      {"gender", "F"}};
            std::vector<Write> made;
            for (const std::string& f : scalars) {
                Write w{Kind::field, c, 0, rec, f};
                w.value = f + "-" + rec;
                v[f] = w.value;
                made.push_back(std::move(w));
            }
            json list = json::array();
            for (int i = static_cast<int>(m.rng() % 3); i > 0; --i) {
                Write w{Kind::add, c, 0, rec, away, m.next_elem++};
                w.value = new_absence(rec, json());
                // Claims the value at once, so a second absence drawn for this record cannot
                // repeat it. add replaces the claim with the real index.
                m.versions[{rec, away, w.value.dump()}] = SIZE_MAX; // reserved below
                list.push_back(w.value);
                made.push_back(std::move(w));
            }
            v[away] = list;
            v["updatedAt"] = m.tick(c);
            space.put(c, "people", rec, v);
            // The creation is recorded first. Its field and absence writes follow with no parents,
            // so they are not made onto the creation.
            m.created[rec] = m.add(Write{Kind::create, c, 0, rec, ""}, {});
            for (Write& w : made)
                m.add(std::move(w), {});
        };
        auto erase = [&](std::size_t c, const std::string& rec) {
            auto current = record_of(c, rec);
            if (!current)
                return;
            // Made onto everything this computer shows of the record.
            std::vector<std::size_t> ps = {m.created[rec]};
            for (const std::string& f : scalars)
                if (auto shown = current->find(f); shown != current->end())
                    if (auto p = m.version(rec, f, *shown))
                        ps.push_back(*p);
            for (const auto& [e, made] : absences(m, rec, *current))
                if (made)
                    ps.push_back(*made);
            // And onto every write its copy holds, shown or not: one dropped
            // by a merge was told, and is gone with the record.
            for (std::size_t i : m.rec_writes[rec])
                if (m.writes[i].comp == c || m.writes[i].seq <= m.know[c][m.writes[i].comp])
                    ps.push_back(i);
            space.remove(c, "people", rec);
            // Erases have no field and elem -1 and are kept out of last_own.
            m.add(Write{Kind::erase, c, 0, rec, ""}, ps);
        };
        auto records_on = [&](std::size_t c) {
            std::vector<std::string> out;
            for (const auto& [rec, v] : space.store(c).read_map("people"))
                out.push_back(rec);
            return out;
        };

        // ---- the run -------------------------------------------------
        for (int i = 0; i < 3; ++i)
            create(0);
        // All computers start holding the three records made on computer 0.
        full_exchange();
        const int steps = 120;
        // Stops at the first step with a problem or a fatal failure.
        for (m.step = 1; m.step <= steps && problems.empty() && !HasFatalFailure(); ++m.step) {
            std::vector<std::size_t> here = active();
            const std::size_t c = here[m.rng() % here.size()];
            const int what = static_cast<int>(m.rng() % 100);
            // Of 100 draws: 44 save bursts, 8 toggle online, 10 publish, 12 pull, 3 erase, 3
            // create, 4 restart, 9 full exchange, and 2 close a computer once past step 20; the
            // last 5 do nothing.
            if (what < 44) {
                auto recs = records_on(c);
                if (recs.empty())
                    continue;
                // Most bursts go to the first record: the others meet it.
                const std::string rec = m.rng() % 2 ? recs[0] : recs[m.rng() % recs.size()];
                const int kind = static_cast<int>(m.rng() % 10);
                // Half the bursts make 1 save, 30 in 100 make 2 to 15, and 20 in 100 make 16 to
                // 100.
                const int n = kind < 5   ? 1
                              : kind < 8 ? 2 + static_cast<int>(m.rng() % 14)
                                         : 16 + static_cast<int>(m.rng() % 85);
                for (int i = 0; i < n; ++i)
                    save(c, rec);
            } else if (what < 52) {
                online[c] = !online[c];
            } else if (what < 62) {
                if (online[c]) {
                    space.publish(c);
                    // The published copy holds what c's store held at the time.
                    m.published[c] = m.know[c];
                }
            } else if (what < 74) {
                if (online[c]) {
                    // The folder may not show every copy yet.
                    std::vector<std::size_t> from;
                    // Each other computer is read with a 7 in 10 chance; when none is drawn the
                    // step ends here.
                    for (std::size_t d = 0; d < computers; ++d)
                        if (d != c && m.rng() % 10 < 7)
                            from.push_back(d);
                    if (from.empty())
                        continue;
                    space.pull(c, from);
                    // c now holds at least what each chosen computer last published; a gone
                    // computer's last published copy is read too.
                    for (std::size_t d : from)
                        for (std::size_t i = 0; i < computers; ++i)
                            m.know[c][i] = std::max(m.know[c][i], m.published[d][i]);
                }
            } else if (what < 77) {
                auto recs = records_on(c);
                // Only with more than one record, so the store keeps at least one.
                if (recs.size() > 1)
                    erase(c, recs[m.rng() % recs.size()]);
            } else if (what < 80) {
                create(c);
            } else if (what < 84) {
                // The notices still waiting on c are read and checked before the store restarts.
                take(c);
                space.restart(c);
            } else if (what < 93) {
                full_exchange();
            } else if (what < 95 && !gone && m.step > 20) {
                // Closed for good without leaving the space; its copy stays.
                take(c);
                // The store is closed and its computer never acts again.
                space.close(c);
                gone = c;
                gone_at = m.step;
            }
            // Exactly 25 steps after the close, the gone computer is put in given_up, once.
            if (gone && m.step - gone_at == 25)
                space.given_up.insert(*gone);
            // After each step the new notices are read and every store's values are checked.
            take_all();
            check_values();
        }
        // A last full exchange runs only if the run got through without problems.
        if (problems.empty() && !HasFatalFailure())
            full_exchange();
        // Collects the problems, one per line, for the failure message.
        std::ostringstream out;
        for (const std::string& p : problems)
            out << "\n  " << p;
        // The stores draw their client ids at each open, so a run with the
        // same seed may order concurrent writes otherwise.
        EXPECT_TRUE(problems.empty())
            << m.writes.size() << " writes; the run stops at the first step with a problem"
            << out.str();
    }
}

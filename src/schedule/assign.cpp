/*
 * Proposes a person for each open slot of the given weeks by rotation, so people who have gone
 * longest without a privilege, and without any slot, score highest. Run first folds every stored
 * assignment into an AssignmentHistory, then plans weeks in weekOf order. Each week is seeded from
 * stored entries into a WeekUsage. plan_slot then filters holders of the slot's privilege through
 * fits, picks the top score and raises the history so later slots and weeks see the pick. When
 * overwritten slots end up empty, the week is planned again with their stored holders kept, after
 * undoing that week's history raises.
 */
#include "schedule/assign.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "schedule/dates.hpp"
#include "schedule/text.hpp"

namespace schedule {

namespace {

// Weeks reported when a person or privilege has no recorded date, so a newcomer ranks as long
// unused: with both missing, rest is 104 * 3 + 104 = 416 points.
constexpr std::int64_t kNeverWeeks = 104;

// Lookups by person id built from one people list. first keeps the earliest position when ids
// repeat, since emplace does not overwrite. families gathers the family ids of every person with
// that id, so a repeated id can carry several.
struct PeopleIndex {
    std::unordered_map<std::string, std::size_t> first;                 // id → first position
    std::unordered_map<std::string, std::vector<std::string>> families; // id → family ids

    explicit PeopleIndex(const std::vector<Person>& people) {
        first.reserve(people.size());
        for (std::size_t i = 0; i < people.size(); ++i) {
            first.emplace(people[i].id, i);
            if (people[i].familyId) {
                families[people[i].id].push_back(*people[i].familyId);
            }
        }
    }
};

// The week's Monday as read, and the end of its week as "%Y-%m-%d" writes it.
struct WeekDates {
    std::string_view monday;
    std::int64_t days = 0;
    std::string end;

    // An unreadable weekOf falls back to day 0, so end is then formatted from day 6 while monday
    // keeps the unreadable text.
    explicit WeekDates(std::string_view weekOf) : monday(weekOf) {
        auto parsed = parse_date(weekOf);
        days = parsed.value_or(0);
        end = format_date(days + 6);
    }
};

// Undo record of one history raise, so that a week can be planned again.
struct Undo {
    std::string person;
    std::string privilege;
    // Values held before the raise; nullopt means the entry did not exist, so roll_back erases it
    // instead of restoring it.
    std::optional<HistoryDate> by_privilege;
    std::optional<HistoryDate> by_person;
};

// Moves a person's latest date, for this privilege and overall, forward but never back: each entry
// takes date only when its text is smaller as a string. Missing entries are first made with empty
// text, which any non-empty date beats. With undo given, the prior state of both entries is pushed
// before anything changes.
void raise(AssignmentHistory& history, const std::string& person, const std::string& privilege,
           std::string_view date, std::int64_t days, std::vector<Undo>* undo) {
    auto& by_privilege = history.last_by_privilege[person];
    auto priv_it = by_privilege.find(privilege);
    auto person_it = history.last_by_person.find(person);
    if (undo != nullptr) {
        Undo u{person, privilege, std::nullopt, std::nullopt};
        if (priv_it != by_privilege.end()) {
            u.by_privilege = priv_it->second;
        }
        if (person_it != history.last_by_person.end()) {
            u.by_person = person_it->second;
        }
        undo->push_back(std::move(u));
    }
    if (priv_it == by_privilege.end()) {
        priv_it = by_privilege.emplace(privilege, HistoryDate{}).first;
    }
    if (person_it == history.last_by_person.end()) {
        person_it = history.last_by_person.emplace(person, HistoryDate{}).first;
    }
    for (HistoryDate* held : {&priv_it->second, &person_it->second}) {
        if (held->text < date) {
            held->text = std::string(date);
            held->days = days;
        }
    }
}

// Restores records newest first, so when one person and privilege were raised twice in a pass, the
// older record, holding the state before either raise, is applied last. The person's privilege map
// itself is kept, possibly empty, and the list is cleared for the next pass.
void roll_back(AssignmentHistory& history, std::vector<Undo>& undo) {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        auto& by_privilege = history.last_by_privilege[it->person];
        if (it->by_privilege) {
            by_privilege[it->privilege] = *it->by_privilege;
        } else {
            by_privilege.erase(it->privilege);
        }
        if (it->by_person) {
            history.last_by_person[it->person] = *it->by_person;
        } else {
            history.last_by_person.erase(it->person);
        }
    }
    undo.clear();
}

// Whole weeks from the last date to this Monday, rounded to nearest: 10 days gives round(1.43) =
// 1, 11 days gives round(1.57) = 2. A date after the Monday gives a negative count.
std::int64_t weeks_since(std::int64_t monday, const HistoryDate* last) {
    if (last == nullptr) {
        return kNeverWeeks;
    }
    const double weeks = std::round(static_cast<double>(monday - last->days) / 7.0);
    constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    if (weeks <= lo) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // The int64 maximum rounds up to 2^63 as a double, so any value that cannot be converted
    // saturates here instead of being cast.
    if (weeks >= hi) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(weeks);
}

// rest = 3 * weeks since this privilege + weeks since any slot, so the privilege's own gap weighs
// three times: 2 and 1 weeks give 7. Each slot already held this week costs 1000, so one extra
// slot outweighs any rest gap smaller than 1000. The hash fraction only orders candidates whose
// whole-number parts are equal.
double score(const std::string& personId, const std::string& privilege, std::int64_t monday,
             const AssignmentHistory& history, std::size_t held_this_week, std::uint32_t hash) {
    const HistoryDate* by_privilege = nullptr;
    if (auto p = history.last_by_privilege.find(personId); p != history.last_by_privilege.end()) {
        if (auto d = p->second.find(privilege); d != p->second.end()) {
            by_privilege = &d->second;
        }
    }
    const HistoryDate* by_person = nullptr;
    if (auto d = history.last_by_person.find(personId); d != history.last_by_person.end()) {
        by_person = &d->second;
    }
    const std::int64_t wp = weeks_since(monday, by_privilege);
    const std::int64_t wa = weeks_since(monday, by_person);
    std::int64_t rest = 0;
    // On overflow the sum saturates toward the inputs' sign: if either gap is positive it becomes
    // the maximum, otherwise the minimum.
    if (__builtin_mul_overflow(wp, 3, &rest) || __builtin_add_overflow(wa, rest, &rest)) {
        rest = (wa > 0 || wp > 0) ? std::numeric_limits<std::int64_t>::max()
                                  : std::numeric_limits<std::int64_t>::min();
    }
    // hash * 2^-32 lies in [0, 1) for every uint32 value, so it never changes the whole-number
    // part.
    const double fraction = static_cast<double>(hash) * 0x1p-32;
    return (-1000.0 * static_cast<double>(held_this_week)) + (static_cast<double>(rest) + fraction);
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Null when the meeting has no usage set yet; in() treats null as empty.
const std::unordered_set<std::string>* used_in(const WeekUsage& usage, std::string_view meeting) {
    auto it = usage.used.find(std::string(meeting));
    return it == usage.used.end() ? nullptr : &it->second;
}

bool in(const std::unordered_set<std::string>* set, const std::string& id) {
    return set != nullptr && set->contains(id);
}

// A person is out when any away range overlaps the Monday-to-end span, inclusive at both ends, and
// that range names no meetings, names "all" or names this meeting. Bounds are compared as text.
bool unavailable(const Person& person, const WeekDates& week, std::string_view meeting) {
    for (const auto& away : person.away) {
        if (away.from <= week.end && away.to >= week.monday &&
            (!away.meetings || *away.meetings == "all" || *away.meetings == meeting)) {
            return true;
        }
    }
    // An outgoing talk within the week blocks only the weekend meeting.
    if (meeting == "weekend") {
        for (const auto& talk : person.outgoing) {
            if (week.monday <= talk.date && talk.date <= week.end) {
                return true;
            }
        }
    }
    return false;
}

// The week's usage sets that one slot looks at, found once per slot.
struct UsedSets {
    const std::unordered_set<std::string>* meeting;
    const std::unordered_set<std::string>* midweek;
    const std::unordered_set<std::string>* weekend;
    const std::unordered_set<std::string>* duties;

    // family id → how many entries of the meeting's people (the partner left
    // out) carry it; counted once per slot instead of once per candidate.
    std::unordered_map<std::string, std::size_t> families;

    UsedSets(const WeekUsage& usage, std::string_view slot_meeting, const PeopleIndex& index,
             const std::optional<std::string>& partner)
        : meeting(used_in(usage, slot_meeting)), midweek(used_in(usage, "midweek")),
          weekend(used_in(usage, "weekend")), duties(used_in(usage, "duties")) {
        // With nobody in the meeting there is nothing to count, and an empty families map means no
        // family conflict in fits.
        if (meeting == nullptr) {
            return;
        }
        for (const auto& id : *meeting) {
            // The partner is skipped, so a family member may still join the person on the paired
            // slot.
            if (partner && id == *partner) {
                continue;
            }
            if (auto f = index.families.find(id); f != index.families.end()) {
                for (const auto& family : f->second) {
                    ++families[family];
                }
            }
        }
    }
};

// Applies the slot's hard rules in order and returns false at the first that fails: active with
// the privilege, required gender, repeats within the meeting, absence, student type, room, family,
// then duty separation. The pass flags in q loosen only the repeat and duty rules.
bool fits(const Person& person, const SlotQuery& q, const WeekDates& week, const UsedSets& sets,
          const PeopleIndex& index, const AssignOptions& options) {
    const Slot& slot = q.slot;
    if (!person.active || !contains(person.privileges, slot.privilege)) {
        return false;
    }
    if (q.gender && person.gender != *q.gender) {
        return false;
    }
    const auto* used = sets.meeting;
    // A person already in this meeting is refused unless the pass allows repeats. Even then,
    // repeats are never allowed for duties or within one part, as collected by same_part.
    if (in(used, person.id) &&
        !(q.allow_repeat && slot.meeting != "duties" && !q.samePart.contains(person.id))) {
        return false;
    }
    if (unavailable(person, week, slot.meeting)) {
        return false;
    }
    // A person with no student types takes any type, and a slot with no type takes anyone.
    if (slot.privilege == "studentPart" && slot.studentType && !person.studentTypes.empty() &&
        !contains(person.studentTypes, *slot.studentType)) {
        return false;
    }
    // Room limits apply only to these three privileges: "aux" people go only to aux slots, "main"
    // people only to the others, and any other room value adds no limit.
    if (person.room && (slot.privilege == "assistant" || slot.privilege == "studentPart" ||
                        slot.privilege == "bibleReading")) {
        if (*person.room == "aux" && !slot.aux) {
            return false;
        }
        if (*person.room == "main" && slot.aux) {
            return false;
        }
    }
    // Refuses a person whose family already appears among the meeting's people. The person's own
    // entries are subtracted when they are already in the meeting: with family F counted twice,
    // once from the person, 2 > 1 refuses, while F counted once from the person alone gives 1 > 1,
    // false, and passes.
    if (options.familyApart && person.familyId && !sets.families.empty()) {
        auto count = sets.families.find(*person.familyId);
        if (count != sets.families.end()) {
            std::size_t own = 0; // the person's own entries, when already in the meeting
            if (in(used, person.id) && !(q.partner && person.id == *q.partner)) {
                // The person has a familyId, so an index built from a list holding this person has
                // an entry for the id.
                for (const auto& family : index.families.at(person.id)) {
                    own += family == *person.familyId ? 1 : 0;
                }
            }
            if (count->second > own) {
                return false;
            }
        }
    }
    // In the first pass, duty slots refuse anyone already in the midweek or weekend meeting this
    // week, and other slots refuse anyone on duties.
    if (q.separate_duties) {
        if (slot.meeting == "duties") {
            if (in(sets.midweek, person.id) || in(sets.weekend, person.id)) {
                return false;
            }
        } else if (in(sets.duties, person.id)) {
            return false;
        }
    }
    return true;
}

// The first three dot-separated pieces of a part slot's key ("mw.part.4").
std::string_view part_root(std::string_view key) {
    // Cuts at the third dot, so "mw.part.4.x" gives "mw.part.4"; a key with fewer than three dots
    // is returned whole.
    std::size_t dots = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '.' && ++dots == 3) {
            return key.substr(0, i);
        }
    }
    return key;
}

// Ids already assigned this week to any slot of the same part, so fits can keep one person from
// filling two roles in it. Keys outside "mw.part." get an empty set, which blocks nothing.
std::unordered_set<std::string> same_part(std::string_view key, const WeekUsage& usage) {
    std::unordered_set<std::string> ids;
    if (!key.starts_with("mw.part.")) {
        return ids;
    }
    const auto root = part_root(key);
    for (const auto& [other, id] : usage.assigned) {
        if (std::string_view(other).starts_with("mw.part.") && part_root(other) == root) {
            ids.insert(id);
        }
    }
    return ids;
}

// One assignment run over fixed inputs held by reference, so they must outlive it. history_,
// counts_ and out_ change as weeks are planned.
class Run {
  public:
    Run(const Programs& programs, const std::vector<Person>& people, const Assignments& assignments,
        const AssignOptions& options)
        : programs_(programs), people_(people), assignments_(assignments), options_(options),
          index_(people) {
        // Only active holders of a privilege can pass the first two tests; listing
        // them once keeps each slot's scan to its few real candidates.
        for (const auto& person : people_) {
            if (!person.active) {
                continue;
            }
            for (const auto& privilege : person.privileges) {
                auto& holders = holders_[privilege];
                // A person listing a privilege twice is added once, because that person's pushes
                // are consecutive.
                if (holders.empty() || holders.back() != &person) {
                    holders.push_back(&person);
                }
            }
        }
    }

    // Weeks run in ascending weekOf text order, and equal texts keep their given order, so each
    // week's picks raise the history before later weeks are scored. out_ is moved out, leaving the
    // Run with no proposals.
    std::vector<ProposedAssignment> plan(const std::vector<Week>& weeks) {
        build_history();
        std::vector<const Week*> order;
        order.reserve(weeks.size());
        for (const auto& week : weeks) {
            order.push_back(&week);
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const Week* a, const Week* b) { return a->weekOf < b->weekOf; });
        for (const Week* week : order) {
            plan_week(*week);
        }
        return std::move(out_);
    }

  private:
    // Every entry that names a person counts, whatever week it lies in.
    void build_history() {
        // Week text → slot key → privilege, built once for each week that stored entries mention.
        std::unordered_map<std::string, std::unordered_map<std::string, std::string>> privileges;
        for (const auto& [key, entry] : assignments_) {
            if (holder(&entry) == nullptr) {
                continue;
            }
            // Stored keys have the form "weekOf|slot key". Keys without a bar, and slot keys that
            // are not among that week's slots, are ignored.
            const auto bar = key.find('|');
            if (bar == std::string::npos) {
                continue;
            }
            const std::string week = key.substr(0, bar);
            auto cached = privileges.find(week);
            if (cached == privileges.end()) {
                auto program = programs_.find(week);
                // Slots come from the stored program when there is one; otherwise week_slots gets
                // a null program.
                const auto slots = week_slots(
                    program == programs_.end() ? nullptr : &program->second, options_.auxClass);
                std::unordered_map<std::string, std::string> by_key;
                for (const auto& slot : slots) {
                    by_key.emplace(slot.key, slot.privilege);
                }
                cached = privileges.emplace(week, std::move(by_key)).first;
            }
            auto slot = cached->second.find(key.substr(bar + 1));
            if (slot != cached->second.end()) {
                raise(history_, *entry.personId, slot->second, week, date_or_epoch(week), nullptr);
            }
        }
    }

    // Slots are planned in slot order, so a paired slot sees its partner only when the partner's
    // slot comes earlier.
    void plan_week(const Week& week) {
        const WeekDates dates(week.weekOf);
        const auto slots = week_slots(&week, options_.auxClass);
        std::vector<bool> to_plan(slots.size(), false);
        bool any_old_person = false;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // With no meeting filter, every slot is planned.
            to_plan[i] = !options_.meetings || contains(*options_.meetings, slots[i].meeting);
            // Retries are needed only when an overwritten slot still has a stored holder;
            // otherwise one pass is enough and no undo records are kept.
            if (to_plan[i] && options_.overwrite) {
                any_old_person =
                    any_old_person || holder(stored(week.weekOf, slots[i].key)) != nullptr;
            }
        }
        // A redone slot that gets no proposal keeps its stored entry, so its holder
        // must count as taken: plan the week again with that entry kept.
        std::unordered_set<std::string> kept_anyway;
        std::vector<Undo> undo;
        // Each pass starts again from stored entries with fresh usage and counts. The loop ends
        // because kept_anyway only grows and is bounded by the week's slots. Example: Ann holds
        // slot A with overwrite on, pass one gives her slot B and finds nobody for A; Ann is then
        // kept on A, pass one's proposals and raises are dropped, and pass two counts her as
        // taken.
        for (;;) {
            WeekUsage usage;
            counts_.clear();
            seed(week.weekOf, slots, to_plan, kept_anyway, usage);
            const std::size_t first_new = out_.size();
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (to_plan[i]) {
                    plan_slot(week, dates, slots[i], usage, any_old_person ? &undo : nullptr);
                }
            }
            if (!any_old_person) {
                return;
            }
            bool grew = false;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (!to_plan[i] || usage.assigned.contains(slots[i].key)) {
                    continue;
                }
                if (holder(stored(week.weekOf, slots[i].key)) != nullptr &&
                    kept_anyway.insert(slots[i].key).second) {
                    grew = true;
                }
            }
            if (!grew) {
                return;
            }
            // Drops only this week's proposals; those of earlier weeks stay.
            out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(first_new), out_.end());
            roll_back(history_, undo);
        }
    }

    // An entry's person, when that person is still among the people: an entry left
    // by a deletion made elsewhere holds the slot for nobody.
    const std::string* holder(const StoredAssignment* entry) const {
        // A stored person id that no longer matches anyone counts as no holder.
        if (entry == nullptr || !entry->personId || !index_.first.contains(*entry->personId)) {
            return nullptr;
        }
        return &*entry->personId;
    }

    const StoredAssignment* stored(std::string_view weekOf, const std::string& slot_key) const {
        std::string key(weekOf);
        key += '|';
        key += slot_key;
        auto it = assignments_.find(key);
        return it == assignments_.end() ? nullptr : &it->second;
    }

    void set_assigned(WeekUsage& usage, const std::string& key, const std::string& id) {
        // When the key already has a holder, that holder's count is lowered, which keeps counts_
        // matching assigned.
        auto [it, inserted] = usage.assigned.try_emplace(key, id);
        if (!inserted) {
            --counts_[it->second];
            it->second = id;
        }
        ++counts_[id];
    }

    void seed(std::string_view weekOf, const std::vector<Slot>& slots,
              const std::vector<bool>& to_plan, const std::unordered_set<std::string>& kept_anyway,
              WeekUsage& usage) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const auto* entry = stored(weekOf, slots[i].key);
            if (entry == nullptr) {
                continue;
            }
            // A slot that is not redone keeps its stored holder; a redone slot keeps it only after
            // plan_week has put its key in kept_anyway.
            const bool redo = options_.overwrite && to_plan[i];
            const std::string* id = holder(entry);
            if (id != nullptr && (!redo || kept_anyway.contains(slots[i].key))) {
                usage.used[slots[i].meeting].insert(*id);
                set_assigned(usage, slots[i].key, *id);
            } else if (entry->named && !redo) {
                usage.filled_by_name.insert(slots[i].key);
            }
        }
    }

    void plan_slot(const Week& week, const WeekDates& dates, const Slot& slot, WeekUsage& usage,
                   std::vector<Undo>* undo) {
        // A slot already held by a person or a typed name gets no proposal.
        if (usage.assigned.contains(slot.key) || usage.filled_by_name.contains(slot.key)) {
            return;
        }
        if (slot.key == "we.speaker" && week.weekend && week.weekend->visitingSpeaker) {
            return;
        }
        SlotQuery query{slot, week.weekOf, slot.gender, std::nullopt, {}, false, false};
        // A paired slot depends on its partner. With no partner assigned yet, or one no longer
        // among the people, it gets no proposal in this pass; otherwise its required gender
        // becomes the partner's, replacing the slot's own.
        if (slot.pairedWith) {
            auto paired = usage.assigned.find(*slot.pairedWith);
            if (paired == usage.assigned.end()) {
                return;
            }
            auto partner = index_.first.find(paired->second);
            if (partner == index_.first.end()) {
                return;
            }
            query.gender = people_[partner->second].gender;
            query.partner = paired->second;
        }
        query.samePart = same_part(slot.key, usage);

        // The tie-break hash mixes week, slot key and person id, so equal scores break differently
        // from slot to slot yet the same way on every run.
        Fnv1a16 base;
        base.add(week.weekOf).add(slot.key);
        const UsedSets sets(usage, slot.meeting, index_, query.partner);
        static const std::vector<const Person*> nobody;
        auto holders = holders_.find(slot.privilege);
        const auto& candidates = holders == holders_.end() ? nobody : holders->second;
        const Person* best = nullptr;
        // Passes go from strictest to loosest: duties kept apart with no repeats, then no repeats,
        // then repeats allowed. The first pass with any fitting candidate decides.
        static constexpr std::pair<bool, bool> passes[] = {
            {true, false}, {false, false}, {false, true}};
        for (auto [separate_duties, allow_repeat] : passes) {
            query.separate_duties = separate_duties;
            query.allow_repeat = allow_repeat;
            double best_score = 0;
            for (const Person* candidate : candidates) {
                const Person& person = *candidate;
                if (!fits(person, query, dates, sets, index_, options_)) {
                    continue;
                }
                auto held = counts_.find(person.id);
                const double s = score(person.id, slot.privilege, dates.days, history_,
                                       held == counts_.end() ? 0 : held->second,
                                       Fnv1a16(base).add(person.id).value());
                // With >=, the later candidate in people order wins an exact tie.
                if (best == nullptr || s >= best_score) {
                    best = &person;
                    best_score = s;
                }
            }
            if (best != nullptr) {
                break;
            }
        }
        if (best == nullptr) {
            return;
        }
        // The pick takes the slot in usage and counts toward the person's load for the rest of the
        // week. It also raises history so later slots and weeks see it, and the undo record lets
        // plan_week drop it on a retry.
        out_.push_back({std::string(week.weekOf) + "|" + slot.key, best->id});
        set_assigned(usage, slot.key, best->id);
        usage.used[slot.meeting].insert(best->id);
        raise(history_, best->id, slot.privilege, week.weekOf, dates.days, undo);
    }

    const Programs& programs_;
    const std::vector<Person>& people_;
    const Assignments& assignments_;
    const AssignOptions& options_;
    PeopleIndex index_;
    // Latest dates from stored entries, plus this run's picks.
    AssignmentHistory history_;
    std::unordered_map<std::string, std::vector<const Person*>> holders_; // in `people` order
    std::unordered_map<std::string, std::size_t> counts_; // person id → slots held this week
    std::vector<ProposedAssignment> out_;
};

} // namespace

// Each call builds a fresh Run, so no state carries over between calls.
std::vector<ProposedAssignment> assign_weeks(const std::vector<Week>& weeks,
                                             const Programs& programs,
                                             const std::vector<Person>& people,
                                             const Assignments& assignments,
                                             const AssignOptions& options) {
    return Run(programs, people, assignments, options).plan(weeks);
}

void record_history(AssignmentHistory& history, const std::string& personId,
                    const std::string& privilege, const std::string& date) {
    // No undo record is made, so the raise stays in the caller's history.
    raise(history, personId, privilege, date, date_or_epoch(date), nullptr);
}

// Tests every person, not only privilege holders, against the query exactly as given, so the
// caller sets the pass flags. Builds its own index and usage sets on each call.
std::vector<const Person*> eligible_people(const SlotQuery& query, const WeekUsage& usage,
                                           const std::vector<Person>& people,
                                           const AssignOptions& options) {
    const PeopleIndex index(people);
    const WeekDates dates(query.weekOf);
    const UsedSets sets(usage, query.slot.meeting, index, query.partner);
    std::vector<const Person*> out;
    for (const auto& person : people) {
        if (fits(person, query, dates, sets, index, options)) {
            out.push_back(&person);
        }
    }
    return out;
}

bool is_unavailable(const Person& person, std::string_view weekOf, std::string_view meeting) {
    return unavailable(person, WeekDates(weekOf), meeting);
}

// Scores a candidate outside a run. The load is the number of assigned keys naming the person, and
// the hash mixes week, slot key and person id in the same order as plan_slot, so the tie-break
// fraction is the same.
double candidate_score(const Slot& slot, std::string_view weekOf, const AssignmentHistory& history,
                       const std::unordered_map<std::string, std::string>& assigned,
                       const Person& person) {
    std::size_t held = 0;
    for (const auto& [key, id] : assigned) {
        held += id == person.id ? 1 : 0;
    }
    const auto hash = Fnv1a16{}.add(weekOf).add(slot.key).add(person.id).value();
    return score(person.id, slot.privilege, date_or_epoch(weekOf), history, held, hash);
}

} // namespace schedule

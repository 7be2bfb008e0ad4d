/*
 * Lists the assignable slots of one week. Each Slot carries a key, meeting and privilege, and
 * optionally a gender, a student type, a paired slot and an aux flag. week_slots adds the midweek
 * chairman and prayers, then one group per programme part through part_slots, then the weekend
 * slots and the duty slots; a week with a non-empty event gets only the duties. Student parts take
 * their type from the title through student_type_of. With auxClass, reading and student parts get
 * a second copy keyed with ".aux".
 */
#include "schedule/week_slots.hpp"

#include "schedule/text.hpp"

namespace schedule {

namespace {

// Appending avoids a false -Wrestrict of g++ 12 on `string + literal`.
std::string suffixed(const std::string& base, std::string_view suffix) {
    std::string key = base;
    key += suffix;
    return key;
}

// Slot fields not set here keep their defaults: no gender, no student type, no pairing, not aux.
Slot fixed(std::string key, std::string meeting, std::string privilege) {
    Slot slot;
    slot.key = std::move(key);
    slot.meeting = std::move(meeting);
    slot.privilege = std::move(privilege);
    return slot;
}

// A male-only part gets a lone student limited to "M". Any other part also gets an assistant keyed
// base + ".assistant" and paired with the student key. Part 4 in the aux class, for example, gives
// "mw.part.4.aux" and "mw.part.4.aux.assistant", the latter paired with "mw.part.4.aux".
void student_group(std::vector<Slot>& out, const std::string& base, bool aux, const Part& part,
                   const std::optional<std::string>& kind) {
    Slot student = fixed(base, "midweek", "studentPart");
    if (part.maleOnly) {
        student.gender.emplace(1, 'M'); // not = "M": a false -Wrestrict of g++ 12
    }
    student.studentType = kind;
    student.aux = aux;
    out.push_back(std::move(student));
    if (!part.maleOnly) {
        Slot assistant = fixed(suffixed(base, ".assistant"), "midweek", "assistant");
        assistant.pairedWith = base;
        assistant.aux = aux;
        out.push_back(std::move(assistant));
    }
}

void part_slots(std::vector<Slot>& out, const Part& part, bool auxClass) {
    // The key comes from the part number: n = 3 gives "mw.part.3".
    const std::string base = "mw.part." + std::to_string(part.n);
    if (part.kind == "talk") {
        out.push_back(fixed(base, "midweek", "treasuresTalk"));
    } else if (part.kind == "gems") {
        out.push_back(fixed(base, "midweek", "gems"));
    } else if (part.kind == "reading") {
        Slot reading = fixed(base, "midweek", "bibleReading");
        reading.gender.emplace(1, 'M'); // not = "M": a false -Wrestrict of g++ 12
        out.push_back(reading);
        // The aux copy reuses the reading slot after it has been pushed, keeping gender "M" and
        // changing only the key and the aux flag.
        if (auxClass) {
            reading.key = suffixed(base, ".aux");
            reading.aux = true;
            out.push_back(std::move(reading));
        }
    } else if (part.kind == "student") {
        // The type is worked out once and shared by the main and aux groups.
        const auto kind = student_type_of(part.title);
        student_group(out, base, false, part, kind);
        if (auxClass) {
            student_group(out, suffixed(base, ".aux"), true, part, kind);
        }
    } else if (part.kind == "cbs") {
        out.push_back(fixed(base, "midweek", "cbsConductor"));
        out.push_back(fixed(suffixed(base, ".reader"), "midweek", "cbsReader"));
    } else {
        out.push_back(fixed(base, "midweek", "livingPart"));
    }
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
    for (auto phrase : phrases) {
        if (text.find(phrase) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<Slot> duty_slots() {
    return {
        fixed("du.attendant1", "duties", "attendant"),
        fixed("du.attendant2", "duties", "attendant"),
        fixed("du.mic1", "duties", "microphone"),
        fixed("du.mic2", "duties", "microphone"),
        fixed("du.av", "duties", "av"),
        fixed("du.stage", "duties", "stage"),
    };
}

std::vector<Slot> week_slots(const Week* week, bool auxClass) {
    // An empty event text counts as no event. A null week still gets the full list, with no part
    // slots.
    if (week != nullptr && week->event && !week->event->empty()) {
        return duty_slots();
    }
    std::vector<Slot> out;
    out.reserve(24 + (week && week->midweek ? 4 * week->midweek->parts.size() : 0));
    out.push_back(fixed("mw.chairman", "midweek", "chairman"));
    if (auxClass) {
        out.push_back(fixed("mw.auxCounselor", "midweek", "auxCounselor"));
    }
    out.push_back(fixed("mw.prayerOpen", "midweek", "prayer"));
    // Without a midweek programme no part slots are added; the fixed midweek, weekend and duty
    // slots remain.
    if (week != nullptr && week->midweek) {
        for (const auto& part : week->midweek->parts) {
            part_slots(out, part, auxClass);
        }
    }
    out.push_back(fixed("mw.prayerClose", "midweek", "prayer"));
    out.push_back(fixed("we.chairman", "weekend", "weekendChairman"));
    out.push_back(fixed("we.speaker", "weekend", "publicTalk"));
    out.push_back(fixed("we.wtConductor", "weekend", "wtConductor"));
    out.push_back(fixed("we.wtReader", "weekend", "wtReader"));
    out.push_back(fixed("we.prayerClose", "weekend", "prayer"));
    for (auto& duty : duty_slots()) {
        out.push_back(std::move(duty));
    }
    return out;
}

// Tests run in order, so a title that matches several phrases gets the first type. Matching is by
// substring of the lower-cased title, except "commence", "discours" and "talk", which must start
// it. "Starting a Conversation" gives "conversation", and "Talk: Courage" gives "talk".
std::optional<std::string> student_type_of(std::string_view title) {
    const std::string lower = to_lower(title);
    const std::string_view t = lower;
    if (contains_any(t, {"engage la conversation", "starting a conversation", "premier contact"}) ||
        t.starts_with("commence")) {
        return "conversation";
    }
    if (contains_any(
            t, {"entretiens l'int", "entretiens l\u2019int", "following up", "nouvelle visite"})) {
        return "followUp";
    }
    if (contains_any(t, {"fais des disciples", "making disciples", "cours biblique"})) {
        return "disciples";
    }
    if (contains_any(t, {"explique tes croyances", "explaining your beliefs"})) {
        return "beliefs";
    }
    if (t.starts_with("discours") || t.starts_with("talk")) {
        return "talk";
    }
    return std::nullopt;
}

} // namespace schedule

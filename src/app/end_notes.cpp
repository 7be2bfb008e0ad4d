/*
 * Collects, at start, the notes about work a previous run could not finish at exit, and writes the
 * marks those notes come from. The exit-side writers (keep_unsaved, mark_lost, mark_left,
 * mark_import) put a file in the data folder or, failing that, in a series of fallback folders
 * where the name carries a hash of the data folder. At the next start take_end_notes reads each
 * kind of mark, removes it and turns it into French notes. Unsaved document state is applied to
 * the DocStore and saved before its rescue files are removed. Rescues that cannot be applied are
 * recorded by file identity, so their note appears once.
 */
#include "app/end_notes.hpp"

#include "config/atomic_write.hpp"
#include "config/data_dir.hpp"
#include "util/regular_file.hpp"
#include "util/strict_json.hpp"
#include "util/sys_error.hpp"
#include "util/utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;

// Found by the list reader through its argument's namespace, not in the
// unnamed one.
static std::expected<void, util::Error> read_value(const util::JsonNode& node, LeftWork& out) {
    // Both fields must be present; a record missing either makes the whole list unreadable, and
    // take_left then gives its generic note.
    return util::read_record(node, "LeftWork", 2,
                             {util::field("work", out.work, util::Missing::Required),
                              util::field("who", out.who, util::Missing::Required)});
}

namespace {

// Read limits for the import mark, the lost mark and the refused list; mark_lost also cuts its
// reason to max_lost_mark_size, so a mark it writes fits its reader.
constexpr std::size_t max_import_mark_size = 4096;
constexpr std::size_t max_lost_mark_size = 4096;
constexpr std::size_t max_refused_list_size = 64 * 1024;
// The rescues a start could not take back and has said so: not said again.
constexpr const char* refused_file_name = "unsaved-refused.txt";
// Far more than the forms a page holds at once; a larger file is not read.
constexpr std::size_t max_left_size = 64 * 1024;
constexpr std::size_t max_left_count = 64;

// Used both by take_left at start and by the held_left command, so a list the page sends is held
// to the same 64-entry cap it is later read back with.
std::expected<std::vector<LeftWork>, std::string> read_left(const util::JsonNode& node) {
    std::vector<LeftWork> left;
    if (auto r = util::read_value(node, left); !r)
        return std::unexpected(r.error().message);
    if (left.size() > max_left_count)
        return std::unexpected("more than " + std::to_string(max_left_count) + " entries");
    return left;
}

// Opening sentence shared by every note about a rescued document state.
const std::string unsaved_lead =
    "Les dernières modifications n’avaient pas pu être enregistrées à la fermeture de TVL.";

// Unset, empty or relative values all count as absent, so no fallback folder depends on the
// working directory.
std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v || !fs::path(v).is_absolute())
        return std::nullopt;
    return fs::path(v);
}

// Stable from one build to the next, unlike std::hash.
std::string path_hash(const fs::path& path) {
    // Each byte of the native path is xored into h, then h is multiplied; the 64 bits are written
    // as 16 lowercase hex digits, most significant first (h = 0x1f gives "000000000000001f").
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : path.native()) {
        h ^= c;
        h *= 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4)
        out[static_cast<std::size_t>(i)] = digits[h & 15];
    return out;
}

// The folders tried, in order; the first is the data folder.
std::vector<fs::path> rescue_folders(const fs::path& data_dir) {
    // Order: data folder, state folder (XDG_STATE_HOME or ~/.local/state), cache folder
    // (XDG_CACHE_HOME or ~/.cache), home, then a per-uid folder in /var/tmp; without HOME only set
    // XDG folders and /var/tmp follow the data folder.
    std::vector<fs::path> out{data_dir};
    const auto home = absolute_env("HOME");
    if (auto state = absolute_env("XDG_STATE_HOME"))
        out.push_back(*state / config::app_identifier);
    else if (home)
        out.push_back(*home / ".local" / "state" / config::app_identifier);
    if (auto cache = absolute_env("XDG_CACHE_HOME"))
        out.push_back(*cache / config::app_identifier);
    else if (home)
        out.push_back(*home / ".cache" / config::app_identifier);
    if (home)
        out.push_back(*home);
    // Shared with other users: a folder of this user's own.
    out.push_back(fs::path("/var/tmp") /
                  (std::string(config::app_identifier) + "-" + std::to_string(::getuid())));
    return out;
}

// `stem` + `ext` in the data folder, `stem`-<hash> + `ext` elsewhere.
std::vector<fs::path> places(const fs::path& data_dir, std::string_view stem,
                             std::string_view ext) {
    std::vector<fs::path> out;
    // With stem "unsaved-at-exit" and ext ".ydoc": "unsaved-at-exit.ydoc" in the data folder,
    // "tvl-unsaved-at-exit-<16 hex digits>.ydoc" elsewhere, so two data folders sharing a fallback
    // folder never read each other's files.
    const std::string elsewhere =
        "tvl-" + std::string(stem) + "-" + path_hash(data_dir) + std::string(ext);
    for (const auto& folder : rescue_folders(data_dir))
        out.push_back(out.empty() ? folder / (std::string(stem) + std::string(ext))
                                  : folder / elsewhere);
    return out;
}

// The folder of a place outside the data folder, made when missing, and
// this user's own (a shared temporary folder may hold another's).
std::expected<void, util::Error> ready_folder(const fs::path& folder) {
    // EEXIST passes on to the checks below; ENOENT means a missing parent, which
    // create_private_dir builds; any other mkdir error ends the attempt at this place.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (errno != ENOENT)
            return std::unexpected(util::Error(util::errno_text(errno)));
        if (auto made = config::create_private_dir(folder); !made)
            return std::unexpected(made.error());
    }
    struct stat st {};
    // lstat does not follow links, so a symlink where the folder should be fails S_ISDIR; a folder
    // owned by another uid is refused too, new or old.
    if (::lstat(folder.c_str(), &st) != 0)
        return std::unexpected(util::Error(util::errno_text(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return std::unexpected(util::Error(std::string(util::not_regular_text)));
    return {};
}

// Writes `bytes` at the first of `files` (the data folder's place first)
// that takes them; the error is the first place tried's. `past_data_dir`:
// the data folder's is not tried.
std::expected<fs::path, util::Error> write_first(const std::vector<fs::path>& files,
                                                 std::span<const std::uint8_t> bytes,
                                                 bool past_data_dir = false) {
    std::optional<util::Error> first;
    for (std::size_t i = past_data_dir ? 1 : 0; i < files.size(); ++i) {
        // A default-constructed r holds a value, so index 0, the data folder, skips ready_folder
        // and goes straight to atomic_write.
        std::expected<void, util::Error> r;
        if (i > 0)
            r = ready_folder(files[i].parent_path());
        if (r)
            r = config::atomic_write(files[i], bytes);
        if (r)
            return files[i];
        if (!first)
            first = r.error();
    }
    // Reached without a stored error only when no place was tried.
    return std::unexpected(first.value_or(util::Error("aucun dossier où écrire")));
}

// A file found at a place: in the data folder as it is; elsewhere only a
// regular file of this user's own.
bool found(const fs::path& file, bool in_data_dir, struct stat& st) {
    // Outside the data folder a symlink, a non-regular file or another user's file is skipped as
    // if absent; in the data folder whatever lstat finds is taken and the read decides.
    if (::lstat(file.c_str(), &st) != 0)
        return false;
    return in_data_dir || (S_ISREG(st.st_mode) && st.st_uid == ::getuid());
}

// Device, inode, size and modification time in seconds and nanoseconds, space-separated: a rescue
// rewritten or replaced gets a new identity and is reported again.
std::string identity(const struct stat& st) {
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
           std::to_string(st.st_mtim.tv_nsec);
}

// A missing or unreadable list gives an empty set, so every refused rescue is then reported again;
// empty lines are skipped.
std::set<std::string> read_refused(const fs::path& data_dir) {
    std::set<std::string> out;
    auto bytes = util::read_regular_file(data_dir / refused_file_name, max_refused_list_size);
    if (!bytes)
        return out;
    std::istringstream lines(std::string(bytes->begin(), bytes->end()));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            out.insert(line);
    return out;
}

// Remembers the rescues refused now (only those: one taken back or gone is
// forgotten).
void keep_refused(const fs::path& data_dir, const std::set<std::string>& refused,
                  const std::set<std::string>& before) {
    // No write when nothing changed; an empty set removes the file; a failed write is ignored, at
    // the cost of a note said again at a later start.
    if (refused == before)
        return;
    std::error_code ec;
    if (refused.empty()) {
        fs::remove(data_dir / refused_file_name, ec);
        return;
    }
    std::string text;
    for (const auto& line : refused)
        text += line + "\n";
    (void)config::atomic_write(data_dir / refused_file_name, text);
}

// Three files give « a », « b » et « c »; one gives just « a ».
std::string quoted(const std::vector<fs::path>& files) {
    std::string out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            out += i + 1 == files.size() ? " et " : ", ";
        out += "« " + config::path_text(files[i]) + " »";
    }
    return out;
}

// Every place holding a rescue is applied, not only the first, so state kept in several fallback
// folders is all taken back before a single save.
std::vector<std::string> take_unsaved(const fs::path& data_dir, docstore::DocStore& doc) {
    std::vector<std::string> notes;
    const auto files = places(data_dir, "unsaved-at-exit", ".ydoc");
    const std::set<std::string> said = read_refused(data_dir);
    std::set<std::string> refused;
    std::vector<fs::path> taken;
    bool elsewhere = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        struct stat st {};
        // Index 0 is the data folder's place, where found applies no owner or type check.
        if (!found(file, i == 0, st))
            continue;
        // Read with the stat found took, limited to the document size the store accepts.
        auto bytes = util::read_regular_file(file, st, docstore::max_document_size);
        std::optional<std::string> reason;
        if (!bytes)
            reason = bytes.error().message;
        else if (auto r = doc.apply_document(*bytes, "restore"); !r)
            reason = r.error().message;
        if (!reason) {
            taken.push_back(file);
            // Set when any taken file came from outside the data folder; it picks the longer
            // success note below.
            elsewhere = elsewhere || i > 0;
            continue;
        }
        // Recorded as refused whether or not its note was said before, so the list keeps it; the
        // note is written only the first time.
        const std::string id = identity(st);
        refused.insert(id);
        if (said.contains(id))
            continue;
        notes.push_back(unsaved_lead + " Elles sont gardées dans « " + config::path_text(file) +
                        " », qui ne peut pas être repris : " + *reason +
                        ". Déplacez ce fichier hors de son dossier pour le garder de côté ; si le "
                        "disque est plein, libérez de la place puis relancez TVL. Ce message ne "
                        "sera pas répété pour ce fichier.");
    }
    // Rewritten before the save, so a rescue that now applies, or is gone, drops out of the list
    // even when the save then fails.
    keep_refused(data_dir, refused, said);
    if (taken.empty())
        return notes;
    // On a failed save the taken files are kept, so the next start applies them again, and this
    // note goes first.
    if (auto r = doc.save(); !r) {
        // Kept until a start saves them: they are in the window meanwhile.
        notes.insert(notes.begin(),
                     unsaved_lead + " Elles ont été reprises depuis " + quoted(taken) +
                         " et sont affichées, mais pas encore enregistrées : " + r.error().message +
                         ". Libérez de la place ou rendez le dossier de données " +
                         config::path_text(data_dir) +
                         " accessible en écriture, puis relancez TVL : elles seront alors "
                         "enregistrées. D’ici là, ce fichier est gardé.");
        return notes;
    }
    // Removed only after a successful save; a remove error is ignored.
    std::error_code ec;
    for (const auto& file : taken)
        fs::remove(file, ec);
    notes.insert(notes.begin(),
                 elsewhere ? unsaved_lead +
                                 " Le dossier de données ne pouvait pas les garder : elles "
                                 "l’avaient été dans " +
                                 quoted(taken) + ". Elles ont été reprises et enregistrées."
                           : unsaved_lead + " Elles ont été reprises et enregistrées.");
    return notes;
}

// Every lost mark found is removed, but only the first one produces a note.
std::optional<std::string> take_lost(const fs::path& data_dir) {
    std::optional<std::string> note;
    const auto files = places(data_dir, "lost-at-exit", ".txt");
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        if (!found(files[i], i == 0, st))
            continue;
        auto bytes = util::read_regular_file(files[i], st, max_lost_mark_size);
        std::error_code ec;
        fs::remove(files[i], ec);
        if (note)
            continue;
        // A failed read gives an empty reason, and text that is not valid UTF-8 is dropped whole,
        // so the note leaves out the parenthesis.
        std::string reason = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        if (!util::is_valid_utf8(reason))
            reason.clear();
        note = "Les dernières modifications n’ont pas pu être enregistrées à la fermeture de "
               "TVL, ni gardées ailleurs : elles sont perdues" +
               (reason.empty() ? std::string() : " (" + reason + ")") +
               ". Libérez de la place sur le disque du dossier de données " +
               config::path_text(data_dir) + " ou rendez-le accessible en écriture.";
    }
    return note;
}

// French agreement with a count: the singular for 0 and 1.
std::string agree(std::uint32_t n, const std::string& singular, const std::string& plural) {
    return n >= 2 ? plural : singular;
}

// An import of people or a pasted list cut before its last row. A pasted
// list's lines match nobody already in the list: pasted again whole, it
// would add the people already added a second time.
std::string import_cut_note(const ImportMark& mark) {
    // With what "people", total 1500 and written 2: "2 lignes sur 1 500 ont été enregistrées", the
    // total grouped by grouped.
    const std::uint32_t n = mark.written;
    const std::string total = grouped(mark.total);
    if (mark.what == "list") {
        const std::string lead =
            "L’ajout d’une liste de noms collée a été interrompu par la fermeture de TVL : ";
        if (n == 0)
            return lead + "aucune personne sur " + total +
                   " n’a été ajoutée : la liste des personnes est restée telle qu’elle était.";
        return lead + grouped(n) + " " + agree(n, "personne", "personnes") + " sur " + total + " " +
               agree(n, "a été ajoutée", "ont été ajoutées") +
               ". Vérifiez la liste des personnes avant d’ajouter les autres : collée de nouveau "
               "en entier, la liste ajouterait une seconde fois " +
               agree(n, "celle qui y est déjà.", "celles qui y sont déjà.");
    }
    const std::string lead = "L’import de personnes a été interrompu par la fermeture de TVL : ";
    if (n == 0)
        return lead + "aucune ligne sur " + total +
               " n’a été enregistrée. Importez de nouveau le fichier.";
    return lead + grouped(n) + " " + agree(n, "ligne", "lignes") + " sur " + total + " " +
           agree(n, "a été enregistrée", "ont été enregistrées") +
           ". Importez de nouveau le fichier pour le reste.";
}

std::optional<std::string> take_import(const fs::path& data_dir) {
    const fs::path file = data_dir / import_file_name;
    std::error_code ec;
    // symlink_status sees a dangling link as present too, so it is removed like any other mark.
    if (!fs::exists(fs::symlink_status(file, ec)))
        return std::nullopt;
    auto bytes = util::read_regular_file(file, max_import_mark_size);
    // Removed before parsing, so a mark that cannot be read still yields one generic note and is
    // never read again.
    fs::remove(file, ec);
    ImportMark mark;
    if (bytes) {
        std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        auto r =
            util::read_record_text(text, "ImportMark", 3,
                                   {util::field("what", mark.what, util::Missing::Required),
                                    util::field("total", mark.total, util::Missing::Required),
                                    util::field("written", mark.written, util::Missing::Required),
                                    util::field("name", mark.name)});
        // One transaction: nothing of it is in the document.
        if (r && mark.what == "workbook")
            return "L’import du cahier " +
                   (mark.name.empty() ? std::string() : "« " + mark.name + " » ") +
                   "a été interrompu par la fermeture de TVL : aucune semaine n’a été ajoutée. "
                   "Importez-le de nouveau.";
        // An unknown what, written above total, or an unreadable record falls through to the
        // generic note below.
        if (r && (mark.what == "people" || mark.what == "list") && mark.written <= mark.total) {
            // Every row written: the import ended, only its mark was left.
            if (mark.written == mark.total)
                return std::nullopt;
            return import_cut_note(mark);
        }
    }
    return "Un import a été interrompu par la fermeture de TVL : une partie seulement de ses "
           "lignes a pu être enregistrée.";
}

std::vector<std::string> take_left(const fs::path& data_dir) {
    const fs::path file = data_dir / left_file_name;
    std::error_code ec;
    // Absent file: no notes at all; an empty list in the file also gives none.
    if (!fs::exists(fs::symlink_status(file, ec)))
        return {};
    auto bytes = util::read_regular_file(file, max_left_size);
    fs::remove(file, ec);
    std::vector<LeftWork> left;
    if (bytes) {
        std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (auto node = util::parse_strict_json(text)) {
            if (auto r = read_left(*node)) {
                std::vector<std::string> notes;
                for (const auto& one : *r)
                    notes.push_back(left_note(one));
                return notes;
            }
        }
    }
    // Any read or parse failure, or more than 64 entries, ends in this one note.
    return {"Des saisies en cours n’ont pas pu être ajoutées à la fermeture de TVL."};
}

} // namespace

// The same places keep_unsaved writes to and take_unsaved reads from, data folder first.
std::vector<fs::path> rescue_places(const fs::path& data_dir) {
    return places(data_dir, "unsaved-at-exit", ".ydoc");
}

// With past_data_dir the data folder's place is skipped and writing starts at the first fallback
// folder; the returned path is where the state landed.
std::expected<fs::path, util::Error>
keep_unsaved(const fs::path& data_dir, std::span<const std::uint8_t> state, bool past_data_dir) {
    return write_first(rescue_places(data_dir), state, past_data_dir);
}

// The reason is cut to max_lost_mark_size bytes and write errors are ignored; a cut inside a
// multibyte character makes take_lost drop the whole reason.
void mark_lost(const fs::path& data_dir, std::string_view reason, bool past_data_dir) {
    (void)write_first(places(data_dir, "lost-at-exit", ".txt"),
                      std::span(reinterpret_cast<const std::uint8_t*>(reason.data()),
                                std::min(reason.size(), max_lost_mark_size)),
                      past_data_dir);
}

// Says that neither the data folder nor any fallback could keep the changes, with the reason in
// parentheses.
std::string lost_at_exit_text(std::string_view reason) {
    return "TVL : les dernières modifications n’ont pas pu être enregistrées, ni gardées pour le "
           "prochain démarrage (dans le dossier de données ni ailleurs) : elles sont perdues (" +
           std::string(reason) + ").";
}

// who is named only for away, talk, contact, guest and unknown kinds; an unknown work gets the
// generic sentence.
std::string left_note(const LeftWork& left) {
    const std::string whose = left.who.empty() ? "" : " pour " + left.who;
    if (left.work == "away")
        return "Une absence en cours de saisie" + whose + " n’a pas été ajoutée à la fermeture.";
    if (left.work == "talk")
        return "Un discours à l’extérieur en cours de saisie" + whose +
               " n’a pas été ajouté à la fermeture.";
    if (left.work == "contact")
        return "Un contact d’urgence en cours de saisie" + whose +
               " n’a pas été ajouté à la fermeture.";
    if (left.work == "person")
        return "Une nouvelle personne en cours de saisie n’a pas été enregistrée à la fermeture.";
    if (left.work == "week")
        return "Le motif d’une semaine en cours de saisie n’a pas été enregistré à la fermeture.";
    if (left.work == "import")
        return "L’import de personnes préparé n’a pas été fait à la fermeture.";
    if (left.work == "list")
        return "Une liste de noms en cours de saisie n’a pas été ajoutée à la fermeture.";
    if (left.work == "guest")
        return "Un orateur invité en cours de saisie" + whose +
               " n’a pas été ajouté à la fermeture.";
    return "Une saisie en cours" + whose + " n’a pas été enregistrée à la fermeture.";
}

// The whole list replaces any earlier file; the count is not checked here, held_left checks it
// through read_left.
std::expected<void, util::Error> mark_left(const fs::path& data_dir,
                                           const std::vector<LeftWork>& left) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& one : left)
        list.push_back({{"work", one.work}, {"who", one.who}});
    return config::atomic_write(data_dir / left_file_name, list.dump());
}

// name is written only when non-empty; take_import reads it as optional and the workbook note then
// omits it.
std::expected<void, util::Error> mark_import(const fs::path& data_dir, const ImportMark& mark) {
    nlohmann::json text = {{"what", mark.what}, {"total", mark.total}, {"written", mark.written}};
    if (!mark.name.empty())
        text["name"] = mark.name;
    return config::atomic_write(data_dir / import_file_name, text.dump());
}

// Removing a file that does not exist sets no error, so a repeated import_done still succeeds.
std::expected<void, util::Error> forget_import(const fs::path& data_dir) {
    std::error_code ec;
    fs::remove(data_dir / import_file_name, ec);
    if (ec)
        return std::unexpected(util::Error(util::error_code_text(ec)));
    return {};
}

// A narrow no-break space goes before each group of three digits counted from the right: 1234567
// gives "1 234 567", 999 stays "999".
std::string grouped(std::uint32_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += "\u202f";
        out += digits[i];
    }
    return out;
}

// All three are Task commands, so dispatch runs them on the tasks pool, not on the thread that
// received the request.
void register_end_note_commands(CommandTable& table, App& app) {
    App* a = &app;
    table.add({"import_mark", Mode::Task, [a](const Args& args) -> Outcome {
                   // Only what, total and written are read, so a mark written through this command
                   // never carries a name.
                   auto mark = args.record<ImportMark>(
                       "mark",
                       [](const util::JsonNode& v) -> std::expected<ImportMark, std::string> {
                           ImportMark m;
                           auto r = util::read_record(
                               v, "ImportMark", 3,
                               {util::field("what", m.what, util::Missing::Required),
                                util::field("total", m.total, util::Missing::Required),
                                util::field("written", m.written, util::Missing::Required)});
                           if (!r)
                               return std::unexpected(r.error().message);
                           return m;
                       });
                   if (!mark)
                       return std::unexpected(mark.error());
                   if (auto r = mark_import(a->handle.data_dir, *mark); !r)
                       return std::unexpected("Enregistrement impossible : " + r.error().message);
                   return nlohmann::json(nullptr);
               }});
    table.add({"import_done", Mode::Task, [a](const Args&) -> Outcome {
                   if (auto r = forget_import(a->handle.data_dir); !r)
                       return std::unexpected(r.error().message);
                   return nlohmann::json(nullptr);
               }});
    // Held to the same 64-entry cap as the read at start, so a list accepted here is never refused
    // when read back.
    table.add({"held_left", Mode::Task, [a](const Args& args) -> Outcome {
                   auto left = args.record<std::vector<LeftWork>>("left", read_left);
                   if (!left)
                       return std::unexpected(left.error());
                   if (auto r = mark_left(a->handle.data_dir, *left); !r)
                       return std::unexpected("Enregistrement impossible : " + r.error().message);
                   return nlohmann::json(nullptr);
               }});
}

// Unsaved-state notes come first, then the lost note, the import note and the left-work notes;
// each take removes its marks, so a second call repeats none of them and refused rescues stay
// silent.
std::vector<std::string> take_end_notes(const fs::path& data_dir, docstore::DocStore& doc) {
    std::vector<std::string> notes = take_unsaved(data_dir, doc);
    if (auto note = take_lost(data_dir))
        notes.push_back(std::move(*note));
    if (auto note = take_import(data_dir))
        notes.push_back(std::move(*note));
    for (auto& note : take_left(data_dir))
        notes.push_back(std::move(note));
    return notes;
}

} // namespace app

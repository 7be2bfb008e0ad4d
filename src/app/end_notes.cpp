#include "app/end_notes.hpp"

#include "config/atomic_write.hpp"
#include "util/regular_file.hpp"
#include "util/strict_json.hpp"
#include "util/sys_error.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

namespace app {

namespace fs = std::filesystem;

// Found by the list reader through its argument's namespace, not in the
// unnamed one.
static std::expected<void, util::Error> read_value(const util::JsonNode& node, LeftWork& out) {
    return util::read_record(node, "LeftWork", 2,
                             {util::field("work", out.work, util::Missing::Required),
                              util::field("who", out.who, util::Missing::Required)});
}

namespace {

constexpr std::size_t max_import_mark_size = 4096;
// Far more than the forms a page holds at once; a larger file is not read.
constexpr std::size_t max_left_size = 64 * 1024;
constexpr std::size_t max_left_count = 64;

std::expected<std::vector<LeftWork>, std::string> read_left(const util::JsonNode& node) {
    std::vector<LeftWork> left;
    if (auto r = util::read_value(node, left); !r)
        return std::unexpected(r.error().message);
    if (left.size() > max_left_count)
        return std::unexpected("more than " + std::to_string(max_left_count) + " entries");
    return left;
}

const char* import_name(const std::string& what) {
    return what == "people" ? "L’import de personnes" : "Un import";
}

std::optional<std::string> take_unsaved(const fs::path& data_dir, docstore::DocStore& doc) {
    const fs::path file = data_dir / unsaved_file_name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec)))
        return std::nullopt;
    const std::string kept = "Les dernières modifications n’avaient pas pu être enregistrées à "
                             "la fermeture de TVL. Elles sont gardées dans « " +
                             file.string() + " » mais n’ont pas pu être reprises : ";
    auto bytes = util::read_regular_file(file, docstore::max_document_size);
    if (!bytes)
        return kept + bytes.error().message + ".";
    if (auto r = doc.apply_document(*bytes, "restore"); !r)
        return kept + r.error().message + ".";
    if (auto r = doc.save(); !r)
        return kept + r.error().message + ".";
    fs::remove(file, ec);
    return "Les dernières modifications n’avaient pas pu être enregistrées à la fermeture de "
           "TVL. Elles ont été reprises et enregistrées.";
}

std::optional<std::string> take_import(const fs::path& data_dir) {
    const fs::path file = data_dir / import_file_name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec)))
        return std::nullopt;
    auto bytes = util::read_regular_file(file, max_import_mark_size);
    fs::remove(file, ec);
    ImportMark mark;
    if (bytes) {
        std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        auto r =
            util::read_record_text(text, "ImportMark", 3,
                                   {util::field("what", mark.what, util::Missing::Required),
                                    util::field("total", mark.total, util::Missing::Required),
                                    util::field("written", mark.written, util::Missing::Required)});
        if (r && mark.written <= mark.total)
            return std::string(import_name(mark.what)) +
                   " a été interrompu par la fermeture de TVL : " + grouped(mark.written) +
                   " lignes sur " + grouped(mark.total) +
                   " ont été enregistrées. Importez de nouveau le fichier pour le reste.";
    }
    return "Un import a été interrompu par la fermeture de TVL : une partie seulement de ses "
           "lignes a pu être enregistrée.";
}

std::vector<std::string> take_left(const fs::path& data_dir) {
    const fs::path file = data_dir / left_file_name;
    std::error_code ec;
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
    return {"Des saisies en cours n’ont pas pu être ajoutées à la fermeture de TVL."};
}

} // namespace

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
    return "Une saisie en cours" + whose + " n’a pas été enregistrée à la fermeture.";
}

std::expected<void, util::Error> mark_left(const fs::path& data_dir,
                                           const std::vector<LeftWork>& left) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& one : left)
        list.push_back({{"work", one.work}, {"who", one.who}});
    return config::atomic_write(data_dir / left_file_name, list.dump());
}

std::expected<void, util::Error> keep_unsaved(const fs::path& data_dir,
                                              std::span<const std::uint8_t> state) {
    return config::atomic_write(data_dir / unsaved_file_name, state);
}

std::expected<void, util::Error> mark_import(const fs::path& data_dir, const ImportMark& mark) {
    const nlohmann::json text = {
        {"what", mark.what}, {"total", mark.total}, {"written", mark.written}};
    return config::atomic_write(data_dir / import_file_name, text.dump());
}

std::expected<void, util::Error> forget_import(const fs::path& data_dir) {
    std::error_code ec;
    fs::remove(data_dir / import_file_name, ec);
    if (ec)
        return std::unexpected(util::Error(util::error_code_text(ec)));
    return {};
}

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

void register_end_note_commands(CommandTable& table, App& app) {
    App* a = &app;
    table.add({"import_mark", Mode::Task, [a](const Args& args) -> Outcome {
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
    table.add({"held_left", Mode::Task, [a](const Args& args) -> Outcome {
                   auto left = args.record<std::vector<LeftWork>>("left", read_left);
                   if (!left)
                       return std::unexpected(left.error());
                   if (auto r = mark_left(a->handle.data_dir, *left); !r)
                       return std::unexpected("Enregistrement impossible : " + r.error().message);
                   return nlohmann::json(nullptr);
               }});
}

std::vector<std::string> take_end_notes(const fs::path& data_dir, docstore::DocStore& doc) {
    std::vector<std::string> notes;
    if (auto note = take_unsaved(data_dir, doc))
        notes.push_back(std::move(*note));
    if (auto note = take_import(data_dir))
        notes.push_back(std::move(*note));
    for (auto& note : take_left(data_dir))
        notes.push_back(std::move(note));
    return notes;
}

} // namespace app

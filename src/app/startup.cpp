#include "app/startup.hpp"

#include "config/data_dir.hpp"
#include "docstore/doc_store.hpp"
#include "platform/dialogs.hpp"
#include "platform/single_instance.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace app {

namespace {

// How long a second start waits for a program that is ending.
constexpr int holder_wait_ms = 10000;

} // namespace

std::string failure_text(const util::Error& error) {
    if (error.cause)
        return error.message + " : " + *error.cause;
    return error.message;
}

std::string taken_over_text(const std::filesystem::path& data_dir) {
    return "Une autre fenêtre de TVL utilise maintenant le dossier de données " +
           config::path_text(data_dir) +
           " : celle-ci n’y enregistre plus rien, pour ne pas remplacer ses données. Les "
           "modifications faites ici depuis ne sont pas enregistrées : fermez cette fenêtre et "
           "continuez dans l’autre (ou relancez TVL si elle est fermée).";
}

std::string damaged_document_text(const std::filesystem::path& data_dir, const util::Error& error) {
    std::string text = "Le document congregation.ydoc du dossier de données " +
                       config::path_text(data_dir) + " ne peut pas être lu";
    if (error.cause)
        text += " : " + *error.cause;
    text += ". Le fichier est laissé tel quel.\n\n";
    const std::filesystem::path backups = data_dir / "backups";
    if (auto newest = docstore::newest_good_backup(backups)) {
        // Put back before the start: a start with an empty document would
        // share it and rotate the oldest backups out before any restore.
        text += "La sauvegarde la plus récente est " + config::path_text(*newest) +
                ". Pour reprendre avec elle : renommez congregation.ydoc pour le garder (par "
                "exemple en congregation-abime.ydoc), copiez cette sauvegarde dans le dossier de "
                "données sous le nom congregation.ydoc, puis relancez TVL. C’est plus sûr que de "
                "démarrer avec un document vide puis d’utiliser « Restaurer une sauvegarde ».";
    } else {
        text += "Aucune sauvegarde lisible n’a été trouvée dans " + config::path_text(backups) +
                ". Renommez congregation.ydoc pour le garder (par exemple en "
                "congregation-abime.ydoc), puis relancez TVL : il démarrera avec un document "
                "vide, où « Restaurer une sauvegarde » (Réglages) reprend une sauvegarde exportée, "
                "et où le partage, s’il est configuré, ramène les données des autres ordinateurs.";
    }
    return text;
}

std::string unreadable_settings_text(const std::filesystem::path& data_dir,
                                     const util::Error& error) {
    return failure_text(error) + ". Ce fichier du dossier de données " +
           config::path_text(data_dir) +
           " garde l’identifiant de cet ordinateur et la clé de l’espace partagé : il est laissé "
           "tel quel. Remettez à sa place un device.json ordinaire (par exemple depuis une copie "
           "de ce dossier), ou déplacez-le hors du dossier de données : TVL démarrera alors avec "
           "des réglages neufs, et « Rejoindre un espace » (Partage) rattachera de nouveau cet "
           "ordinateur à l’espace partagé.";
}

void stop_startup(std::string_view reason) {
    std::cerr << startup_failed << " : " << reason << std::endl;
    platform::show_message(startup_failed, std::string(reason));
    std::fflush(nullptr);
    // Threads may already run (the web view's, the task pool): nothing is
    // torn down.
    std::_Exit(1);
}

namespace {

// Before each write into the data folder: still ours, or claimed again when
// it was removed (and made again); never written once another program took it.
void keep_claimed(const std::filesystem::path& data_dir) {
    config::keep_data_dir(data_dir, [data_dir]() -> std::expected<void, util::Error> {
        // A lock file that no program holds, over files nobody else wrote
        // (a copy put back by a backup tool), is taken back.
        auto mine = platform::check_claim(data_dir, config::own_files_unchanged);
        if (mine && *mine == platform::Claim::Again)
            config::refill_data_dir();
        if (mine)
            return {};
        if (mine.error().held)
            return std::unexpected(util::Error(taken_over_text(data_dir)));
        return std::unexpected(util::Error(mine.error().text));
    });
}

} // namespace

void claim_data_dir_or_stop(const std::filesystem::path& data_dir) {
    auto claimed = platform::claim_data_dir(data_dir);
    if (claimed)
        return keep_claimed(data_dir);
    if (claimed.error().held) {
        if (platform::bring_forward(data_dir)) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
        // Not reachable, or ending (its exit still writes): wait for it a while.
        claimed = platform::claim_data_dir(data_dir, holder_wait_ms);
        if (claimed)
            return keep_claimed(data_dir);
    }
    const std::string where = config::path_text(data_dir);
    if (claimed.error().held)
        stop_startup("Le dossier de données " + where +
                     " est déjà utilisé par une autre fenêtre de TVL, qui n’a pas pu être "
                     "affichée");
    stop_startup("Impossible d’écrire dans le dossier de données " + where + " : " +
                 claimed.error().text);
}

} // namespace app

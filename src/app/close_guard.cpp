#include "app/close_guard.hpp"

#include "config/data_dir.hpp"
#include "platform/dialogs.hpp"

#include <algorithm>
#include <system_error>

namespace app {

namespace {

// A reason as a sentence of the question: some end with their own period
// (a text of whole sentences), the others get one.
std::string as_sentence(std::string reason) {
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\n'))
        reason.pop_back();
    static constexpr std::string_view ellipsis = "…";
    if (!reason.empty() && reason.back() != '.' && reason.back() != '!' && reason.back() != '?' &&
        !reason.ends_with(ellipsis))
        reason += '.';
    return reason;
}

} // namespace

std::string unsaved_close_question(const std::vector<std::string>& reasons) {
    std::string text = "Les dernières modifications n’ont pas pu être enregistrées :";
    for (const auto& reason : reasons)
        text += " " + as_sentence(reason);
    return text + " Quitter quand même ?";
}

std::string unsaved_close_question(const std::string& reason) {
    return unsaved_close_question(std::vector<std::string>{reason});
}

std::string device_settings_reason(const std::string& cause) {
    return "Réglages de cet ordinateur (device.json) : " + cause;
}

std::string rescue_sentence(const std::optional<std::filesystem::path>& place, bool settings_too) {
    if (!place)
        return "Elles ne peuvent être gardées nulle part pour le prochain démarrage : en quittant, "
               "elles seront perdues.";
    return "En quittant, elles seront gardées dans « " + config::path_text(*place) +
           " » pour le prochain démarrage" +
           (settings_too ? ", sauf les réglages de cet ordinateur." : ".");
}

namespace {

// Asks, the document kept aside first when it could not be saved: the
// question says where it goes, and « Annuler » takes that copy back.
bool ask_leaving(std::vector<std::string> reasons, const KeepAside& keep, bool document_unsaved,
                 bool past_data_dir, bool settings_too) {
    std::optional<std::filesystem::path> place;
    if (keep && document_unsaved) {
        place = keep(past_data_dir);
        reasons.push_back(rescue_sentence(place, settings_too));
    }
    const bool leave = platform::ask(unsaved_close_question(reasons), "Annuler", "Quitter");
    if (!leave && place) {
        std::error_code ec;
        std::filesystem::remove(*place, ec);
    }
    return leave;
}

} // namespace

bool may_close(BoundedSave& saver, config::ConfigStore* config, const KeepAside& keep) {
    std::vector<std::string> reasons;
    // A save still waiting (the loop's delay has not come) is made now: the
    // exit path must not be the first to find that saving fails.
    const auto saved = saver.save_within(close_save_bound);
    if (saved.kind == BoundedSave::Result::Failed)
        reasons.push_back(saved.failure);
    // This computer's settings live in that same folder: not tried.
    if (saved.kind == BoundedSave::Result::Pending) {
        if (!keep)
            return platform::ask(unsaved_close_question(close_pending_text), "Annuler", "Quitter");
        return ask_leaving({close_unanswered_text}, keep, true, true, false);
    }
    // The names and settings of this computer: tried again, as the document.
    bool settings_failed = false;
    if (config && config->save_error())
        if (auto saved = config->save_again(); !saved) {
            settings_failed = true;
            const std::string& cause = saved.error().message;
            // One reason once (a folder another program took refuses both).
            if (std::find(reasons.begin(), reasons.end(), cause) == reasons.end())
                reasons.push_back(device_settings_reason(cause));
        }
    if (reasons.empty())
        return true;
    return ask_leaving(std::move(reasons), keep, saved.kind == BoundedSave::Result::Failed, false,
                       settings_failed);
}

} // namespace app

#include "app/close_guard.hpp"

#include "platform/dialogs.hpp"

#include <algorithm>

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

bool may_close(BoundedSave& saver, config::ConfigStore* config) {
    std::vector<std::string> reasons;
    // A save still waiting (the loop's delay has not come) is made now: the
    // exit path must not be the first to find that saving fails.
    const auto saved = saver.save_within(close_save_bound);
    if (saved.kind == BoundedSave::Result::Failed)
        reasons.push_back(saved.failure);
    // This computer's settings live in that same folder: not tried.
    if (saved.kind == BoundedSave::Result::Pending)
        return platform::ask(unsaved_close_question(close_pending_text), "Annuler", "Quitter");
    // The names and settings of this computer: tried again, as the document.
    if (config && config->save_error())
        if (auto saved = config->save_again(); !saved) {
            const std::string& cause = saved.error().message;
            // One reason once (a folder another program took refuses both).
            if (std::find(reasons.begin(), reasons.end(), cause) == reasons.end())
                reasons.push_back(device_settings_reason(cause));
        }
    if (reasons.empty())
        return true;
    return platform::ask(unsaved_close_question(reasons), "Annuler", "Quitter");
}

} // namespace app

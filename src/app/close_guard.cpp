#include "app/close_guard.hpp"

#include "platform/dialogs.hpp"

namespace app {

std::string unsaved_close_question(const std::string& reason) {
    return "Les dernières modifications n’ont pas pu être enregistrées (" + reason +
           "). Quitter quand même ?";
}

bool may_close(docstore::DocStore& doc) {
    // A save still waiting (the loop's delay has not come) is made now: the
    // exit path must not be the first to find that saving fails.
    if (!doc.unsaved() && !doc.save_error())
        return true;
    auto saved = doc.save();
    if (saved)
        return true;
    return platform::ask(unsaved_close_question(saved.error().message), "Annuler", "Quitter");
}

} // namespace app

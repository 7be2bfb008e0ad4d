#include "app/startup.hpp"

#include "config/data_dir.hpp"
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

void stop_startup(std::string_view reason) {
    std::cerr << startup_failed << " : " << reason << std::endl;
    platform::show_message(startup_failed, std::string(reason));
    std::fflush(nullptr);
    // Threads may already run (the web view's, the task pool): nothing is
    // torn down.
    std::_Exit(1);
}

namespace {

// A folder removed while the program runs is made again by the next write:
// it is claimed again there, so that no second start can take it.
void keep_claimed(const std::filesystem::path& data_dir) {
    config::keep_data_dir(data_dir, [data_dir] { (void)platform::claim_data_dir(data_dir); });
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

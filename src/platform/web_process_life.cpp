// The page's web process may end (a crash, the memory killer): the window
// loads the interface again from the native document, and offers to quit
// when it ends again soon after.

#include "platform/dialogs.hpp"
#include "platform/web_window_impl.hpp"

namespace platform {

namespace {

// The interface loaded again after its web process ended: the page says that
// the display restarted, and what was being typed then.
constexpr const char* kRestartPage = "app://localhost/index.html?restarted=1";
// A web process that ends again this soon after the last one (microseconds)
// would only end again: the user is offered to quit instead.
constexpr gint64 kCrashAgainUs = 60 * G_USEC_PER_SEC;
constexpr const char* kCrashAgainQuestion =
    "L’affichage de TVL s’est arrêté deux fois en peu de temps. Vos données sont intactes et "
    "seront enregistrées en quittant. Quitter TVL ?";

} // namespace

void WebWindow::Impl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                                gpointer data) {
    static_cast<Impl*>(data)->page_ended();
}

void WebWindow::Impl::page_ended() {
    if (closing)
        return;
    page_gone = true;
    // A close waiting for the page's hand-over goes on without it.
    if (underway && page_wait) {
        page_wait = false;
        page_asks = nullptr;
        if (page_bound) {
            g_source_remove(page_bound);
            page_bound = 0;
        }
        if (!late_question)
            after_hand_over();
        return;
    }
    if (underway)
        return;
    const gint64 now = g_get_monotonic_time();
    const bool again = last_crash != 0 && now - last_crash < kCrashAgainUs;
    last_crash = now;
    if (again) {
        const bool quit = ask(kCrashAgainQuestion, "Recharger l’affichage", "Quitter");
        // A signal's close may have begun while the question was shown.
        if (closing || underway)
            return;
        // Kept open after all (the user's word on unsaved changes), the
        // close's end loads the interface again.
        if (quit) {
            begin(false);
            return;
        }
    }
    reload();
}

void WebWindow::Impl::reload() {
    page_gone = false;
    webkit_web_view_load_uri(view, kRestartPage);
}

} // namespace platform

// The window's close: the page hands over what it holds, the questions about
// it and about waiting for a page that does not answer, a signal's close
// that asks nothing, then the owner's check and the exit.

#include "platform/dialogs.hpp"
#include "platform/web_window_impl.hpp"

#include <memory>
#include <string_view>
#include <utility>

namespace platform {

namespace {

// Asks the page to hand over what it still holds (text typed in a field not
// yet left) and resolves once the native side has answered its sends.
// `choice` says what becomes of an edit that needs the user's word (a new
// person, a form filled but not added): kept back ("ask", the page then
// answers what it kept, see close_question), written ("save") or dropped
// ("discard"). After "save" the page may answer "stay": it holds work that
// cannot be written as it is (a form half filled), shown with its error, and
// the window stays.
constexpr const char* kBeforeCloseScript =
    "return window.__QUORVEL__ && window.__QUORVEL__.beforeClose "
    "? window.__QUORVEL__.beforeClose(choice) : null;";
// The hand-over crosses the web process twice and waits for every command it
// sends (a document update, a name written to device.json), each needing the
// CPU: on a busy machine one second was not enough. Past this bound the user
// is asked whether to wait, so that a page that hangs or is not loaded yet
// cannot keep the window from closing.
constexpr guint kBeforeCloseBoundMs = 5000;
// A signal (a session that ends) may have nobody at the window to answer: the
// page gets this long, then the close goes on. Well within the time a session
// gives its programs before killing them, the exit work's bound included.
constexpr guint kSignalBoundMs = 20000;

constexpr const char* kLateQuestion =
    "TVL n’a pas fini de prendre en compte ce qui vient d’être saisi. Quitter maintenant peut "
    "le perdre.";
// What the page kept back, as it names it, and the question asked about it.
constexpr std::pair<std::string_view, const char*> kHeldQuestions[] = {
    {"person", "La nouvelle personne n’a pas été enregistrée. L’enregistrer avant de quitter ?"},
    {"away", "L’absence saisie n’a pas été ajoutée. L’ajouter avant de quitter ?"},
    {"talk", "Le discours à l’extérieur saisi n’a pas été ajouté. L’ajouter avant de quitter ?"},
    {"contact", "Le contact d’urgence saisi n’a pas été ajouté. L’ajouter avant de quitter ?"},
    {"week", "Le motif de la semaine n’a pas été enregistré. L’enregistrer avant de quitter ?"},
    {"import", "L’import préparé n’a pas été fait. Le faire avant de quitter ?"},
    {"list", "La liste de noms saisie n’a pas été ajoutée. L’ajouter avant de quitter ?"},
    {"guest", "L’orateur invité saisi n’a pas été ajouté. L’ajouter avant de quitter ?"},
};
constexpr const char* kHeldSeveralQuestion =
    "Des saisies n’ont pas été enregistrées. Les enregistrer avant de quitter ?";

// The question about what the page kept back; none when it kept nothing.
const char* close_question(std::string_view kept) {
    if (kept.empty())
        return nullptr;
    for (const auto& [work, question] : kHeldQuestions)
        if (kept == work)
            return question;
    return kHeldSeveralQuestion;
}

} // namespace

void WebWindow::Impl::user_close() {
    if (closing || underway)
        return;
    begin(false);
}

void WebWindow::Impl::signal_close() {
    if (closing)
        return;
    if (!underway) {
        end_questions();
        begin(true);
        return;
    }
    if (signalled)
        return;
    signalled = true;
    if (page_wait && !late_question)
        arm_bound(); // from now, the signal's bound
    end_questions();
}

void WebWindow::Impl::begin(bool by_signal) {
    underway = true;
    signalled = by_signal;
    // No page to hand anything over: the close goes on without it.
    if (!view || page_gone) {
        check_and_close();
        return;
    }
    hand_over(by_signal ? "discard" : "ask");
}

void WebWindow::Impl::hand_over(const char* choice) {
    page_wait = true;
    page_asks = nullptr;
    page_stays = false;
    const unsigned round = ++close_round;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "choice", "s", choice);
    webkit_web_view_call_async_javascript_function(
        view, kBeforeCloseScript, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
        page_answered, new PageWait{this, round});
    arm_bound();
}

void WebWindow::Impl::arm_bound() {
    if (page_bound)
        g_source_remove(page_bound);
    page_bound = g_timeout_add_full(
        G_PRIORITY_DEFAULT, signalled ? kSignalBoundMs : kBeforeCloseBoundMs, page_late,
        new PageWait{this, close_round},
        +[](gpointer data) { delete static_cast<PageWait*>(data); });
}

void WebWindow::Impl::page_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PageWait> wait(static_cast<PageWait*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    // Whatever the page answered, an error included, the close goes on.
    const char* asks = nullptr;
    bool stays = false;
    if (value) {
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            stays = std::string_view(text) == "stay";
            if (!stays)
                asks = close_question(text);
            g_free(text);
        }
        g_object_unref(value);
    }
    if (error)
        g_error_free(error);
    Impl* self = wait->self;
    if (wait->round != self->close_round || !self->page_wait)
        return; // answered after the close went on without it
    self->page_wait = false;
    self->page_asks = asks;
    self->page_stays = stays;
    if (self->page_bound) {
        g_source_remove(self->page_bound);
        self->page_bound = 0;
    }
    // The question about waiting goes on from its answer.
    if (!self->late_question)
        self->after_hand_over();
}

gboolean WebWindow::Impl::page_late(gpointer data) {
    auto* wait = static_cast<PageWait*>(data);
    Impl* self = wait->self;
    if (wait->round == self->close_round && self->page_wait) {
        self->page_bound = 0;
        self->page_missed_bound();
    }
    return G_SOURCE_REMOVE;
}

void WebWindow::Impl::page_missed_bound() {
    if (!signalled) {
        late_question = true;
        const bool leave = ask(kLateQuestion, "Attendre", "Quitter quand même");
        late_question = false;
        if (!page_wait) { // answered meanwhile: nothing is lost either way
            after_hand_over();
            return;
        }
        // A signal closed the question: the page gets the signal's bound.
        if (!leave || signalled) {
            arm_bound();
            return;
        }
    }
    page_wait = false;
    page_asks = nullptr;
    page_stays = false;
    after_hand_over();
}

void WebWindow::Impl::after_hand_over() {
    // Work the page could not write is on screen with its error.
    if (std::exchange(page_stays, false) && !signalled) {
        stay();
        return;
    }
    if (page_asks && !signalled) {
        const char* question = std::exchange(page_asks, nullptr);
        // Closed by a signal: as a signal's own hand-over, not written.
        const std::size_t answer =
            choose(question, {"Annuler", "Ne pas enregistrer", "Enregistrer"}, 1);
        if (answer == 2) {
            hand_over("save");
            return;
        }
        if (answer == 0 && !signalled) {
            stay();
            return;
        }
    }
    check_and_close();
}

void WebWindow::Impl::check_and_close() {
    // Nobody may be there to answer a signal's question: the exit path
    // saves once more either way.
    const bool may = signalled || !close_check || close_check();
    if (may || signalled)
        close();
    else
        stay();
}

void WebWindow::Impl::stay() {
    underway = false;
    signalled = false;
    // The page ended during the close that does not happen.
    if (page_gone)
        reload();
}

void WebWindow::Impl::close() {
    if (closing)
        return;
    closing = true;
    if (window)
        gtk_widget_hide(window);
    if (on_closed)
        on_closed(signalled);
    gtk_main_quit();
}

} // namespace platform

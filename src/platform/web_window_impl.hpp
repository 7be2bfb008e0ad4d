#pragma once

// The main window's parts, shared by its files: the schemes and the view
// (web_window.cpp), the close and its questions (window_close.cpp), the life
// of the page's web process (web_process_life.cpp). Private to them.

#include "platform/web_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace platform {

struct WebWindow::Impl {
    WindowOptions options;
    IpcHandler handler;
    std::function<void(bool)> on_closed;
    std::function<bool()> close_check;
    bool underway = false;  // from a close's start until the window closes or stays
    bool signalled = false; // a signal started or joined the close under way
    unsigned close_round = 0;
    bool page_wait = false;          // the page has not answered this round yet
    bool late_question = false;      // the user is asked whether to wait for the page
    const char* page_asks = nullptr; // the question about what the page kept back
    bool page_stays = false;         // the page showed work it could not write
    guint page_bound = 0;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool closing = false;
    // When the page's web process last ended (monotonic), 0 for never.
    gint64 last_crash = 0;
    // The page's web process ended and the interface is not loaded again.
    bool page_gone = false;

    // ---- the schemes and the view (web_window.cpp) ----

    static void serve_asset(WebKitURISchemeRequest* request, gpointer);

    static void serve_ipc(WebKitURISchemeRequest* request, gpointer data);

    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer);

    static void drag_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer data);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);

    static void on_view_close(WebKitWebView*, gpointer data);

    WebKitWebView* make_view();

    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data);

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer data);

    // ---- the close and its questions (window_close.cpp) ----

    struct PageWait {
        Impl* self;
        unsigned round;
    };

    // Every close, the user's or a signal's: the page first hands over what it
    // holds, then the owner may keep the window (one close at a time).
    void user_close();

    // A signal never cuts a close under way short: it lets it finish, and
    // closes the window if the user chose to keep it.
    // A question on screen is closed: nobody may be there to answer it.
    void signal_close();

    void begin(bool by_signal);

    void hand_over(const char* choice);

    void arm_bound();

    static void page_answered(GObject* source, GAsyncResult* result, gpointer data);

    static gboolean page_late(gpointer data);

    // The page is busy (a burst of copies, a large answer, a slow write) or
    // hangs: the user says whether to wait; under a signal the close goes on.
    void page_missed_bound();

    void after_hand_over();

    void check_and_close();

    void stay();

    // The exit path: hide the window, let the owner finish its work, quit.
    void close();

    // ---- the page's web process (web_process_life.cpp) ----

    // The page's web process ended (a crash, the memory killer): the document
    // is whole on this side, so the interface is loaded again and reads it.
    // What the page held typed and not recorded is lost with it: the page
    // loaded again names it (the native side holds its list in memory).
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer data);

    void page_ended();

    void reload();
};

} // namespace platform

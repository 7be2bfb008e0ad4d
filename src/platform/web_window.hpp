#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace platform {

// Answers one ipc request exactly once, from any thread; the answer is handed
// to the web view on the GTK thread. Dropping it unanswered answers an error.
class Responder {
  public:
    explicit Responder(WebKitURISchemeRequest* request);
    Responder(Responder&&) noexcept;
    Responder& operator=(Responder&&) = delete;
    Responder(const Responder&) = delete;
    ~Responder();

    void reply(int status, std::string content_type, std::vector<std::uint8_t> body);

  private:
    WebKitURISchemeRequest* request_;
};

// name: the command; content_type and body as sent.
using IpcHandler = std::function<void(std::string name, std::string content_type,
                                      std::vector<std::uint8_t> body, Responder responder)>;

struct WindowOptions {
    bool automation = false; // let WebKitWebDriver drive the view
    // Automation only: printing writes this PDF file instead of showing the
    // print dialog.
    std::string print_to_pdf;
    // Where the web view keeps its storage (local storage, caches); empty:
    // the system's default.
    std::string profile_dir;
};

// The one main window with its web view, the app and ipc schemes and the
// event channel to the page. Lives on the GTK thread.
class WebWindow {
  public:
    // `on_closed(by_signal)` runs once the window closed, before the loop
    // ends; `by_signal`: a signal's close, with nobody to answer.
    static std::unique_ptr<WebWindow> create(const WindowOptions& options, IpcHandler handler,
                                             std::function<void(bool)> on_closed);
    ~WebWindow();

    // Sends an event to the page; callable from any thread.
    void emit(std::string_view event, std::string json_payload);
    // Hands a print request for the page to the event loop; fails when there
    // is no page to print.
    bool print();
    // The close of a signal (a session that ends), callable from any thread:
    // the same close as the window's, without questions to a user who may not
    // be there; a close already under way is let finish, and a question on
    // screen is closed.
    void request_close();
    // Asked when the user closes the window (its close button, or the page's
    // own close), once the page has handed over what it holds; false keeps
    // the window open. A signal's close does not ask it. Set on the GTK
    // thread.
    void set_close_check(std::function<bool()> check);
    GtkWindow* gtk_window() const;
    WebKitWebView* view() const; // null until created (automation creates it late)

    struct Impl;

  private:
    explicit WebWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Runs `fn` on the GTK thread (at once when already there is not assumed).
void run_on_main(std::function<void()> fn);

} // namespace platform

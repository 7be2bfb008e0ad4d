/*
 * Builds the main window and serves its page. A WebKit context gets two schemes: "app" serves
 * bundled assets under a content security policy, and "ipc" passes page requests to the owner's
 * handler together with a Responder. An injected user script sends drag messages, and these move
 * or maximize the window. Responder and run_on_main carry work from any thread onto the default
 * main context. create wires everything together, and under automation the view is made only when
 * the session asks for one. emit and print queue their work and check the view's state when it
 * runs.
 */
#include "platform/web_window.hpp"
#include "platform/web_window_impl.hpp"

#include "platform/assets.hpp"
#include "platform/window_icons.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

namespace {

constexpr std::string_view kOrigin = "app://localhost/";
constexpr const char* kStartPage = "app://localhost/index.html";
// Injected into the page as a user script: the page's own policy forbids
// inline scripts, but user scripts run outside it. Elements carrying
// data-drag-region move the window; a double click toggles maximized.
constexpr const char* kDragScript = R"JS(
(() => {
  const post = (kind) => window.webkit.messageHandlers.quorvelDrag.postMessage(kind);
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
    if (e.detail === 2) { e.preventDefault(); post('toggle'); return; }
    if (e.detail === 1) post('move');
  }, true);
})();
)JS";

// Carries one ipc answer from the thread that called reply to the main context. request holds the
// reference taken by Responder, which is dropped after finish.
struct Answer {
    WebKitURISchemeRequest* request;
    int status;
    std::string content_type;
    std::vector<std::uint8_t> body;
};

// Builds a complete scheme response from the body. g_bytes_new copies the body, so the vector may
// go when this returns. The body's size becomes the content length. with_policy is true only for
// app-scheme answers, and ipc answers carry no policy.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            std::vector<std::uint8_t> body, bool with_policy) {
    // Only the local references to the bytes, stream and response are dropped once the request has
    // been finished with the response.
    auto* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (with_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    std::string(kContentSecurityPolicy).c_str());
    // The headers given here replace the response's own, Content-Type included.
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    // These allow a POST with a Content-Type header from any origin. serve_ipc answers the OPTIONS
    // preflight with these same headers.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST, OPTIONS");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
    // Every asset and answer is fetched again on each request, and nothing is reused from a cache.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Copies the characters byte for byte, so "not found" gives 9 bytes.
std::vector<std::uint8_t> text_bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// The application's icon in every size that the window carries.
void set_window_icon(GtkWindow* window) {
    // A PNG that fails to decode is skipped, and the window gets the icons that decoded. The list
    // holds one reference per pixbuf, and these are dropped after the icon list is set.
    GList* icons = nullptr;
    for (auto png : window_icons()) {
        GInputStream* in = g_memory_input_stream_new_from_data(
            png.data(), static_cast<gssize>(png.size()), nullptr);
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(in, nullptr, nullptr))
            icons = g_list_append(icons, pixbuf);
        g_object_unref(in);
    }
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
}

// The view that sent the request must be showing a page under kOrigin right now. A request with no
// view, or from a view with no URI yet, is refused.
bool from_our_page(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && std::string_view(uri).starts_with(kOrigin);
}

} // namespace

// ---- Responder ----

Responder::Responder(WebKitURISchemeRequest* request) : request_(request) {
    // The request must outlive the scheme callback until reply runs. This reference is released on
    // the main loop after finish.
    g_object_ref(request_);
}

// The moved-from Responder holds null, so only one of the two ever answers and its destructor does
// nothing.
Responder::Responder(Responder&& other) noexcept
    : request_(std::exchange(other.request_, nullptr)) {}

// An unanswered request still gets an answer, a 500 "no answer", so the page's fetch does not wait
// forever.
Responder::~Responder() {
    if (request_)
        reply(500, "text/plain; charset=utf-8", text_bytes("no answer"));
}

// A null request means the Responder was already answered or moved from, so a second reply is
// ignored. Because exchange clears request_, the destructor sends nothing more.
void Responder::reply(int status, std::string content_type, std::vector<std::uint8_t> body) {
    if (!request_)
        return;
    auto* answer = new Answer{std::exchange(request_, nullptr), status, std::move(content_type),
                              std::move(body)};
    // g_main_context_invoke runs the callback at once if the caller owns the default context, and
    // otherwise queues it there.
    g_main_context_invoke(
        nullptr,
        +[](gpointer data) -> gboolean {
            auto* a = static_cast<Answer*>(data);
            finish(a->request, a->status, a->content_type, std::move(a->body), false);
            g_object_unref(a->request);
            delete a;
            return G_SOURCE_REMOVE;
        },
        answer);
}

// The function is boxed on the heap, run once on the main context, then deleted.
void run_on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke(
        nullptr,
        +[](gpointer data) -> gboolean {
            auto* f = static_cast<std::function<void()>*>(data);
            (*f)();
            delete f;
            return G_SOURCE_REMOVE;
        },
        boxed);
}

// ---- WebWindow ----

void WebWindow::Impl::serve_asset(WebKitURISchemeRequest* request, gpointer) {
    // A request with no path is looked up as "/". A path with no asset gets a 404 that still
    // carries the policy.
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = find_asset(path ? path : "/");
    if (!asset) {
        finish(request, 404, "text/plain; charset=utf-8", text_bytes("not found"), true);
        return;
    }
    finish(request, 200, std::string(asset->mime),
           std::vector<std::uint8_t>(asset->body.begin(), asset->body.end()), true);
}

// Runs on the main thread. The OPTIONS preflight is answered with an empty 204 before the origin
// check, so the browser's preflight succeeds. Any other method from a foreign page gets a 403.
void WebWindow::Impl::serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        finish(request, 204, "text/plain", {}, false);
        return;
    }
    if (!from_our_page(request)) {
        finish(request, 403, "text/plain; charset=utf-8", text_bytes("refused"), false);
        return;
    }
    // One leading slash is removed, so "/save" becomes the command "save".
    std::string name = webkit_uri_scheme_request_get_path(request);
    if (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    std::string content_type;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
        if (const char* ct = soup_message_headers_get_one(h, "Content-Type"))
            content_type = ct;
    std::vector<std::uint8_t> body;
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
        // The body is read synchronously in 64 KiB pieces until the stream ends. A read error (-1)
        // also stops the loop, and the handler then gets what was read so far.
        guint8 buf[65536];
        gssize n;
        while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
            body.insert(body.end(), buf, buf + n);
        g_object_unref(in);
    }
    // From here the handler owns the Responder. Answering is its job, and the destructor answers
    // if it never does.
    self->handler(std::move(name), std::move(content_type), std::move(body), Responder(request));
}

// Response decisions are left to WebKit's default by returning FALSE. Navigation actions are
// allowed only within our origin or to about:blank. Every other decision type, a new window even
// within our origin included, is ignored. Returning TRUE marks the decision as taken here.
gboolean WebWindow::Impl::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string_view uri = webkit_uri_request_get_uri(req);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (uri.starts_with(kOrigin) || uri == "about:blank"))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// "toggle" switches the maximized state, "move" starts a move drag with button 1, and any other
// string is ignored. The string from jsc_value_to_string is freed at the end.
void WebWindow::Impl::drag_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* kind = jsc_value_to_string(value);
    GtkWindow* win = GTK_WINDOW(self->window);
    if (std::strcmp(kind, "toggle") == 0) {
        if (gtk_window_is_maximized(win))
            gtk_window_unmaximize(win);
        else
            gtk_window_maximize(win);
    } else if (std::strcmp(kind, "move") == 0) {
        GdkDisplay* display = gtk_widget_get_display(self->window);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        // These are the pointer's screen coordinates, which the move drag takes as the point the
        // window follows.
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
    }
    g_free(kind);
}

// Returning TRUE stops GTK from destroying the window. The close sequence decides instead and ends
// through close().
gboolean WebWindow::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->user_close();
    return TRUE;
}

void WebWindow::Impl::on_view_close(WebKitWebView*, gpointer data) {
    static_cast<Impl*>(data)->user_close();
}

// view is set before the signals are connected and the start page is loaded. In normal mode create
// calls this once. Under automation, on_automation_view calls it only while view is null, so a
// repeated create-web-view gets the same view.
WebKitWebView* WebWindow::Impl::make_view() {
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "is-controlled-by-automation", options.automation, nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    // The window's minimum inner size.
    gtk_widget_set_size_request(GTK_WIDGET(view), 1040, 680);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, kStartPage);
    return view;
}

WebKitWebView* WebWindow::Impl::on_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    return self->view ? self->view : self->make_view();
}

void WebWindow::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                            gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "TVL");
    webkit_application_info_set_version(info, 0, 2, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

// The order matters. The schemes and the content manager must exist before make_view, because it
// loads the start page at once. Callbacks keep impl.get() as a raw pointer. Moving the unique_ptr
// into WebWindow leaves the Impl at the same address, so those pointers last as long as the
// WebWindow.
std::unique_ptr<WebWindow> WebWindow::create(const WindowOptions& options, IpcHandler handler,
                                             std::function<void(bool)> on_closed) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->handler = std::move(handler);
    impl->on_closed = std::move(on_closed);

    if (options.profile_dir.empty()) {
        impl->context = webkit_web_context_get_default();
    } else {
        // For a profile "prof", storage goes to "prof/data" and caches to "prof/cache".
        const std::string data = options.profile_dir + "/data";
        const std::string cache = options.profile_dir + "/cache";
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        impl->context = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    }
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
    // Both schemes are marked secure and CORS-enabled, so the app page can POST to ipc across
    // schemes.
    for (const char* scheme : {"app", "ipc"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(impl->context, "app", Impl::serve_asset, impl.get(),
                                           nullptr);
    webkit_web_context_register_uri_scheme(impl->context, "ipc", Impl::serve_ipc, impl.get(),
                                           nullptr);
    // The interface is French whatever the system's language: the date, month
    // and time fields and the page's own locale follow these languages.
    const gchar* const languages[] = {"fr-FR", "fr", nullptr};
    webkit_web_context_set_preferred_languages(impl->context, languages);

    impl->content = webkit_user_content_manager_new();
    // The drag script runs in the top frame only, before the page's own scripts, so its capture
    // listener is there from the first press.
    webkit_user_content_manager_add_script(
        impl->content,
        webkit_user_script_new(kDragScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    // The signal detail and the registered handler name both match the name the script posts to.
    g_signal_connect(impl->content, "script-message-received::quorvelDrag",
                     G_CALLBACK(Impl::drag_message), impl.get());
    webkit_user_content_manager_register_script_message_handler(impl->content, "quorvelDrag");

    impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl->window), "TVL — Harvelin");
    gtk_window_set_default_size(GTK_WINDOW(impl->window), 1360, 880);
    set_window_icon(GTK_WINDOW(impl->window));
    g_signal_connect(impl->window, "delete-event", G_CALLBACK(Impl::on_delete), impl.get());

    // Under automation the view is built only when the session requests one, through
    // on_automation_started and on_automation_view.
    if (options.automation) {
        webkit_web_context_set_automation_allowed(impl->context, TRUE);
        g_signal_connect(impl->context, "automation-started",
                         G_CALLBACK(Impl::on_automation_started), impl.get());
    } else {
        impl->make_view();
    }
    // new is used because WebWindow's constructor is private.
    return std::unique_ptr<WebWindow>(new WebWindow(std::move(impl)));
}

WebWindow::WebWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebWindow::~WebWindow() = default;

GtkWindow* WebWindow::gtk_window() const {
    return GTK_WINDOW(impl_->window);
}
WebKitWebView* WebWindow::view() const {
    return impl_->view;
}

void WebWindow::set_close_check(std::function<bool()> check) {
    impl_->close_check = std::move(check);
}

// The close is queued, so signal_close always runs on the main thread, whichever thread asked.
void WebWindow::request_close() {
    run_on_main([impl = impl_.get()] { impl->signal_close(); });
}

// True only means the print was queued. The queued work checks the view again, but it does not
// check closing.
bool WebWindow::print() {
    if (!impl_->view || impl_->closing)
        return false;
    run_on_main([impl = impl_.get()] {
        if (!impl->view)
            return;
        WebKitPrintOperation* op = webkit_print_operation_new(impl->view);
        // A4 with the page's own margins of 10 mm: the printed sheets are
        // laid out and fitted for that page, and print at their size.
        GtkPageSetup* page = gtk_page_setup_new();
        GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
        gtk_page_setup_set_paper_size(page, a4);
        gtk_paper_size_free(a4);
        gtk_page_setup_set_top_margin(page, 10, GTK_UNIT_MM);
        gtk_page_setup_set_bottom_margin(page, 10, GTK_UNIT_MM);
        gtk_page_setup_set_left_margin(page, 10, GTK_UNIT_MM);
        gtk_page_setup_set_right_margin(page, 10, GTK_UNIT_MM);
        webkit_print_operation_set_page_setup(op, page);
        g_object_unref(page);
        // Writes a PDF to the given path, turned into a file URI through GFile, with no dialog.
        if (!impl->options.print_to_pdf.empty()) {
            GtkPrintSettings* settings = gtk_print_settings_new();
            gtk_print_settings_set_printer(settings, "Print to File");
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
            GFile* file = g_file_new_for_path(impl->options.print_to_pdf.c_str());
            char* uri = g_file_get_uri(file);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
            g_free(uri);
            g_object_unref(file);
            webkit_print_operation_set_print_settings(op, settings);
            g_object_unref(settings);
            webkit_print_operation_print(op);
        } else {
            // Without an output path, the print dialog is shown over the window.
            webkit_print_operation_run_dialog(op, GTK_WINDOW(impl->window));
        }
        g_object_unref(op);
    });
    return true;
}

// The event name is JSON-encoded into a quoted string. Event "doc" with payload {"a":1} gives
// window.__QUORVEL__&&window.__QUORVEL__.emit("doc",{"a":1});.
void WebWindow::emit(std::string_view event, std::string json_payload) {
    // The payload is JSON text, a valid JavaScript expression; the script is
    // built around it in place (a large update is never copied here).
    std::string head = "window.__QUORVEL__&&window.__QUORVEL__.emit(";
    head += nlohmann::json(std::string(event)).dump();
    head += ",";
    std::string script = std::move(json_payload);
    // The payload's buffer is reused. The reserve covers the head, the payload and the two closing
    // characters ")" and ";", so the insert and append need no further growth.
    script.reserve(head.size() + script.size() + 2);
    script.insert(0, head);
    script += ");";
    // The checks happen when the script runs on the main loop, not when emit is called.
    run_on_main([impl = impl_.get(), script = std::move(script)] {
        // An ended page misses nothing: the one loaded again reads the whole
        // document.
        if (!impl->view || impl->closing || impl->page_gone)
            return;
        webkit_web_view_evaluate_javascript(impl->view, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
}

} // namespace platform

/*
 * Shows file choosers, error messages and questions with GTK. When an answers file is configured,
 * each one is instead logged as a JSON line to "<answers>.log" and answered from the first line of
 * the answers file. configure_dialogs sets the parent window and answers file and clears the
 * ending flag, and end_questions closes every question still registered in g_open. File choosers
 * are shown through run_on_main, and their result comes back through a promise that the calling
 * thread waits on. Messages and questions run nested loops, and access to the answers file is
 * serialized by g_answers_lock.
 */
#include "platform/dialogs.hpp"

#include "platform/web_window.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

GtkWindow* g_parent = nullptr;
std::optional<std::filesystem::path> g_answers;
std::mutex g_answers_lock;

// A question or message on screen, each running a loop of its own inside
// its caller's, GTK thread only.
struct OpenQuestion {
    GtkDialog* dialog = nullptr; // shown
    GMainLoop* loop = nullptr;   // scripted and held open
    guint poll = 0;              // the scripted question's look at its file
    std::optional<std::string> line;
    bool ended = false;
};
std::vector<OpenQuestion*> g_open;
// The program is ending: nothing more waits for an answer.
bool g_ending = false;

constexpr int ended_response = -1000;

// Takes the first answer line, or none when the file holds no line yet
// (`missing`) or an empty one; the caller holds g_answers_lock.
std::optional<std::string> take_line(bool* missing = nullptr) {
    std::ifstream in(*g_answers);
    std::string first, rest, line;
    bool have_first = static_cast<bool>(std::getline(in, first));
    while (std::getline(in, line))
        rest += line + "\n";
    in.close();
    if (missing)
        *missing = !have_first;
    if (!have_first && missing)
        return std::nullopt;
    std::ofstream(*g_answers, std::ios::trunc) << rest;
    if (!have_first || first.empty())
        return std::nullopt;
    return first;
}

// Appends `entry` to the log and takes the first answer line; the caller
// holds g_answers_lock.
std::optional<std::string> take_answer(const nlohmann::json& entry) {
    // Invalid UTF-8 in the entry is replaced rather than throwing, so every entry writes one log
    // line.
    std::ofstream(g_answers->string() + ".log", std::ios::app)
        << entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return take_line();
}

// A scripted question held open, as a shown one would be: its loop runs until
// a further answer line comes or the program ends.
std::optional<std::string> wait_for_line(OpenQuestion& q) {
    // The file is checked every 50 ms under the lock. Any line, even an empty one, ends the wait,
    // and an empty one gives no answer. Registering in g_open lets end_questions quit this loop.
    q.loop = g_main_loop_new(nullptr, FALSE);
    g_open.push_back(&q);
    q.poll = g_timeout_add(
        50,
        +[](gpointer data) -> gboolean {
            auto* q = static_cast<OpenQuestion*>(data);
            std::lock_guard lock(g_answers_lock);
            bool missing = false;
            q->line = take_line(&missing);
            if (missing)
                return G_SOURCE_CONTINUE;
            q->poll = 0;
            g_main_loop_quit(q->loop);
            return G_SOURCE_REMOVE;
        },
        &q);
    g_main_loop_run(q.loop);
    // A poll still set means end_questions ended the loop, so the timeout must be removed before
    // q, which lives on this stack, goes away.
    if (q.poll)
        g_source_remove(q.poll);
    std::erase(g_open, &q);
    g_main_loop_unref(q.loop);
    return q.line;
}

// gtk_dialog_run, the dialog known as open meanwhile; ended_response when the
// program's end closed it.
int run_open(GtkWidget* dialog) {
    OpenQuestion q{.dialog = GTK_DIALOG(dialog)};
    g_open.push_back(&q);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    std::erase(g_open, &q);
    // Once end_questions marked the question, whatever gtk_dialog_run returned is replaced by
    // ended_response.
    return q.ended ? ended_response : response;
}

std::optional<std::string> scripted_line(const DialogRequest& r) {
    std::lock_guard lock(g_answers_lock);
    nlohmann::json filters = nlohmann::json::array();
    for (const auto& f : r.filters)
        filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
    nlohmann::json entry = {{"kind", r.kind == DialogKind::OpenFile   ? "open"
                                     : r.kind == DialogKind::SaveFile ? "save"
                                                                      : "folder"},
                            {"title", r.title},
                            {"startFolder", r.start_folder.string()},
                            {"proposedName", r.proposed_name},
                            {"filters", filters}};
    if (r.multiple)
        entry["multiple"] = true;
    return take_answer(entry);
}

std::optional<std::filesystem::path> scripted_answer(const DialogRequest& r) {
    auto line = scripted_line(r);
    if (!line)
        return std::nullopt;
    return std::filesystem::path(*line);
}

std::optional<std::vector<std::filesystem::path>> scripted_answers(const DialogRequest& r) {
    auto line = scripted_line(r);
    if (!line)
        return std::nullopt;
    std::vector<std::filesystem::path> paths;
    // A line starting with "[" is parsed without exceptions. Non-string elements are skipped, and
    // a list left empty gives nothing. Any other line is a single path.
    if (line->starts_with("[")) {
        auto list = nlohmann::json::parse(*line, nullptr, false);
        if (list.is_array())
            for (const auto& p : list)
                if (p.is_string())
                    paths.emplace_back(p.get<std::string>());
        if (paths.empty())
            return std::nullopt;
        return paths;
    }
    paths.emplace_back(*line);
    return paths;
}

// Lives on the caller's stack. The caller blocks on the future, which keeps it alive until
// on_response sets the value.
struct Pending {
    DialogRequest request;
    std::promise<std::optional<std::vector<std::filesystem::path>>> result;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    std::optional<std::vector<std::filesystem::path>> chosen;
    // An accept that returns no file names is treated like a cancel. Each name is freed once
    // copied.
    if (response == GTK_RESPONSE_ACCEPT) {
        chosen.emplace();
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* n = names; n; n = n->next) {
            chosen->emplace_back(static_cast<char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
        if (chosen->empty())
            chosen.reset();
    }
    pending->result.set_value(std::move(chosen));
    // Drops the reference created in show, after the result has been handed over.
    g_object_unref(dialog);
}

void show(Pending* pending) {
    const DialogRequest& r = pending->request;
    GtkFileChooserAction action = r.kind == DialogKind::OpenFile ? GTK_FILE_CHOOSER_ACTION_OPEN
                                  : r.kind == DialogKind::SaveFile
                                      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    // An empty title is passed as null.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        r.title.empty() ? nullptr : r.title.c_str(), g_parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (r.kind == DialogKind::SaveFile)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (r.multiple && r.kind == DialogKind::OpenFile)
        gtk_file_chooser_set_select_multiple(chooser, TRUE);
    if (!r.start_folder.empty())
        gtk_file_chooser_set_current_folder(chooser, r.start_folder.c_str());
    if (!r.proposed_name.empty())
        gtk_file_chooser_set_current_name(chooser, r.proposed_name.c_str());
    for (const auto& f : r.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions)
            gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace

void show_message(const std::string& title, const std::string& text) {
    if (g_ending)
        return;
    {
        std::lock_guard lock(g_answers_lock);
        // In scripted mode a message is only logged, and no answer line is consumed.
        if (g_answers) {
            nlohmann::json entry = {{"kind", "message"}, {"title", title}, {"text", text}};
            std::ofstream(g_answers->string() + ".log", std::ios::app)
                << entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            return;
        }
    }
    GtkWidget* dialog = gtk_message_dialog_new(g_parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "TVL");
    run_open(dialog);
    gtk_widget_destroy(dialog);
}

bool ask(const std::string& text, const std::string& cancel, const std::string& accept,
         bool when_ended) {
    // cancel is answer 0 and accept is answer 1, so the result is true only for accept, or when
    // the program ends with when_ended set.
    return choose(text, {cancel, accept}, when_ended ? 1 : 0) == 1;
}

std::size_t choose(const std::string& text, const std::vector<std::string>& answers,
                   std::size_t when_ended) {
    if (g_ending)
        return when_ended;
    if (g_answers) {
        std::optional<std::string> line;
        {
            std::lock_guard lock(g_answers_lock);
            nlohmann::json entry = {{"kind", "question"}, {"text", text}, {"buttons", answers}};
            line = take_answer(entry);
        }
        // held_open_line asks for the question to stay open until a further line comes or the
        // program ends.
        if (line == held_open_line) {
            OpenQuestion q;
            line = wait_for_line(q);
            if (q.ended)
                return when_ended;
        }
        // The line must equal an answer's text exactly. No line or no match gives 0.
        for (std::size_t i = 0; line && i < answers.size(); ++i)
            if (answers[i] == *line)
                return i;
        return 0;
    }
    GtkWidget* dialog = gtk_message_dialog_new(g_parent, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", text.c_str());
    for (std::size_t i = 0; i < answers.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), answers[i].c_str(), static_cast<int>(i));
    // Enter keeps things as they are: the other answers may lose data.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    gtk_window_set_title(GTK_WINDOW(dialog), "TVL");
    const int response = run_open(dialog);
    gtk_widget_destroy(dialog);
    if (response == ended_response)
        return when_ended;
    // Zero, a negative response such as closing the window, or an index out of range gives 0.
    return response > 0 && static_cast<std::size_t>(response) < answers.size()
               ? static_cast<std::size_t>(response)
               : 0;
}

void end_questions() {
    // Setting the flag first makes new messages and questions return at once.
    g_ending = true;
    for (OpenQuestion* q : g_open) {
        if (q->ended)
            continue;
        q->ended = true;
        if (q->dialog)
            gtk_dialog_response(q->dialog, ended_response);
        else if (q->loop)
            g_main_loop_quit(q->loop);
    }
}

void configure_dialogs(GtkWindow* parent, std::optional<std::filesystem::path> answers_file) {
    g_parent = parent;
    g_answers = std::move(answers_file);
    g_ending = false;
}

std::optional<std::filesystem::path> run_dialog(const DialogRequest& request) {
    if (g_answers)
        return scripted_answer(request);
    Pending pending{request, {}};
    auto future = pending.result.get_future();
    run_on_main([&pending] { show(&pending); });
    // The calling thread blocks here until on_response runs. Of several chosen paths, only the
    // first is returned.
    auto chosen = future.get();
    if (!chosen)
        return std::nullopt;
    return chosen->front();
}

std::optional<std::vector<std::filesystem::path>> run_dialog_many(DialogRequest request) {
    // In scripted mode this enables the JSON list form of the answer line. The chooser allows
    // several files only for OpenFile.
    request.multiple = true;
    if (g_answers)
        return scripted_answers(request);
    Pending pending{request, {}};
    auto future = pending.result.get_future();
    run_on_main([&pending] { show(&pending); });
    return future.get();
}

} // namespace platform

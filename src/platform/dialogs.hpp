#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

enum class DialogKind { OpenFile, SaveFile, PickFolder };

struct DialogRequest {
    DialogKind kind = DialogKind::OpenFile;
    std::string title;                  // empty: the system's own
    std::filesystem::path start_folder; // empty: the system's choice
    std::string proposed_name;          // save dialogs
    std::vector<FileFilter> filters;
    bool multiple = false; // open dialogs: several files may be chosen
};

// Sets the window dialogs are attached to; with `answers_file` set (automation
// only), dialogs are answered from that file instead of being shown: each
// dialog takes its first line (an empty line cancels) and appends a JSON
// description of itself to "<answers_file>.log". A question whose line is
// held_open_line stays open, as a shown one, until a further line comes (its
// answer) or the program ends. No end is under way after it.
void configure_dialogs(GtkWindow* parent, std::optional<std::filesystem::path> answers_file);

// A message window with a title and a text, shown modally on the GTK thread
// (which must be the caller's) until the user closes it. Answered dialogs
// (automation) are not shown: the message is appended to the log as
// {"kind":"message","title","text"}.
void show_message(const std::string& title, const std::string& text);

// A question with two answers, shown modally on the GTK thread (which must be
// the caller's) until the user answers; true for `accept`. Closing it answers
// `cancel`. Answered dialogs (automation) are not shown: the question is
// appended to the log as {"kind":"question","text","buttons":[cancel,accept]}
// and the first answer line decides: `accept`'s label accepts, anything else
// (an empty line, no line) cancels.
bool ask(const std::string& text, const std::string& cancel, const std::string& accept,
         bool when_ended = false);

// A question with several answers, shown like `ask`; the index in `answers`
// of the one chosen. The first answer is the one that changes nothing: closing
// the question answers it, and Enter too. Answered dialogs (automation) log
// {"kind":"question","text","buttons":answers}; the first answer line names
// the answer, anything else (an empty line, no line) gives the first.
std::size_t choose(const std::string& text, const std::vector<std::string>& answers,
                   std::size_t when_ended = 0);

inline constexpr std::string_view held_open_line = "(ouverte)";

// The program is ending and nobody may be there to answer (a signal, the
// session's end): every question and message on screen is closed, each
// question giving its `when_ended` answer, and those asked from now on give
// it at once, shown to nobody. GTK thread only.
void end_questions();

// Shows the dialog on the GTK thread and waits for the user's choice; must not
// be called from the GTK thread. nullopt when cancelled.
std::optional<std::filesystem::path> run_dialog(const DialogRequest& request);

// The open-file dialog allowing several files: the chosen paths in the
// dialog's order, nullopt when cancelled. Scripted, the answer line is one
// path or a JSON array of paths.
std::optional<std::vector<std::filesystem::path>> run_dialog_many(DialogRequest request);

} // namespace platform

#pragma once

// One running program per data folder. The claim is an exclusive lock on a
// file in the data folder itself, so it holds whatever session or bus a second
// program runs in; the session bus only serves to bring the running window
// forward.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace platform {

struct ClaimFailure {
    // Another running program holds the folder.
    bool held = false;
    // Why the folder cannot be used (not held), with the system's text.
    std::string text;
};

// Locks `dir` for this process (until it ends) and checks that files can be
// made in it. A folder held by another program is refused without writing
// anything there; with `wait_ms`, the claim waits that long for the holder to
// end first.
std::expected<void, ClaimFailure> claim_data_dir(const std::filesystem::path& dir, int wait_ms = 0);

// How this process holds `dir` after check_claim.
enum class Claim {
    Kept,  // its lock file is the one this process holds
    Again, // taken again: the lock file was gone, or was a file that no program held
};

// Whether this process still holds `dir`, claimed before by claim_data_dir.
// When the lock file is gone (the folder was removed, and maybe made again)
// it is claimed again. When another file stands there (a copy put back by a
// backup or synchronisation tool, or another program's), it is taken back
// only when no program holds it and `may_take_back` says the folder's files
// are still as this process left them; otherwise the failure is `held`, and
// this process must write nothing more there.
std::expected<Claim, ClaimFailure> check_claim(const std::filesystem::path& dir,
                                               const std::function<bool()>& may_take_back = {});

// Asks the program that holds `dir` to bring its window forward; false when it
// cannot be reached on the session bus or is ending.
bool bring_forward(const std::filesystem::path& dir);

// Answers bring_forward for `dir` by presenting `window` until
// stop_serving(). Without a session bus nothing is served.
void serve_bring_forward(const std::filesystem::path& dir, GtkWindow* window);

// The window is closing: later requests find no one (and so wait for the
// claim instead of being sent to a window that is gone).
void stop_serving();

} // namespace platform

/*
 * Finds where the program keeps its data and its library, creates missing folders, and watches
 * over the data folder this process holds. Folder lookup reads environment variables and
 * user-dirs.dirs, and make_dirs creates missing levels outermost first. One process-wide record,
 * reached through kept() and guarded by a single mutex, holds four things: the data folder, its
 * claim check, the refill action and the stat of each file written directly in that folder.
 * keep_data_dir must run before writes there are checked or remembered, and it forgets earlier
 * notes. Callbacks are copied out under the mutex and run only after it is released.
 */
#include "config/data_dir.hpp"

#include "util/regular_file.hpp"
#include "util/sys_error.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace config {

namespace {

// An unset variable gives nullopt, while a set but empty one gives an empty string, so each caller
// decides how to treat empty.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) {
        return std::nullopt;
    }
    return std::string(v);
}

// An empty HOME counts as no home folder, since joining onto an empty path would give paths
// relative to the working folder.
std::optional<std::filesystem::path> home_dir() {
    auto home = env("HOME");
    if (!home || home->empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(*home);
}

// The value of one line `XDG_DOCUMENTS_DIR="$HOME/Documents"` of user-dirs.dirs:
// "$HOME/..." relative to the home folder or an absolute path, with backslash
// escapes.
std::optional<std::filesystem::path> parse_user_dir(std::string_view value,
                                                    const std::filesystem::path& home) {
    // A value must open with a double quote, and anything shorter than two characters cannot hold
    // both quotes.
    if (value.size() < 2 || value.front() != '"') {
        return std::nullopt;
    }
    auto close = value.find('"', 1);
    // A quote with a backslash just before it is escaped, so the search moves on to the next
    // quote.
    while (close != std::string_view::npos && value[close - 1] == '\\') {
        close = value.find('"', close + 1);
    }
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view inner = value.substr(1, close - 1);
    std::string unescaped;
    // A backslash is dropped and the character after it is kept as it is; a lone backslash at the
    // very end is kept.
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size()) {
            ++i;
        }
        unescaped += inner[i];
    }
    // Example with home /home/u: "$HOME/Documents" leaves rest "/Documents", its slashes are
    // stripped, and the result is /home/u/Documents. "$HOME" alone gives the home folder, and
    // "$HOMEX" is refused because its rest does not start with a slash.
    if (unescaped.starts_with("$HOME")) {
        std::string rest = unescaped.substr(5);
        if (!rest.empty() && rest.front() != '/') {
            return std::nullopt;
        }
        while (rest.starts_with("/")) {
            rest.erase(0, 1);
        }
        return rest.empty() ? home : home / rest;
    }
    // Anything neither under $HOME nor absolute, such as a relative path, is refused.
    if (unescaped.starts_with("/")) {
        return std::filesystem::path(unescaped);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> data_dir_override() {
    // Ill-formed UTF-8 is treated like an unset variable.
    auto v = env("QUORVEL_DATA_DIR");
    // Empty counts as unset: an empty path would put the data in whatever
    // folder the program was started from.
    if (!v || v->empty() || !util::is_valid_utf8(*v)) {
        return std::nullopt;
    }
    std::filesystem::path dir(*v);
    // A relative value is taken against the folder of the start, once, so
    // nothing later depends on the working folder. Left relative only when
    // that folder is gone: the start-up then stops.
    std::error_code ec;
    if (auto abs = std::filesystem::absolute(dir, ec); !ec) {
        dir = abs.lexically_normal();
    }
    return dir;
}

namespace {

// The folder as compared: no trailing separator.
std::filesystem::path without_trailing_slash(std::filesystem::path dir) {
    // Example: "/a/b/" has an empty file name, so it becomes "/a/b"; "/" has no relative part and
    // stays as it is.
    while (!dir.has_filename() && dir.has_relative_path()) {
        dir = dir.parent_path();
    }
    return dir;
}

// What a file this process wrote looked like right after the write.
struct Written {
    dev_t dev;
    ino_t ino;
    off_t size;
    // own_files_unchanged requires all four to match, and it compares the modification time down
    // to the nanosecond.
    timespec mtime;
};

// Process-wide state behind keep_data_dir, keep_refill and note_written; every field is read and
// written only while mutex is held.
struct KeptDataDir {
    std::mutex mutex;
    std::filesystem::path dir;
    std::function<std::expected<void, util::Error>()> check_claim;
    std::map<std::string, Written> written; // by file name
    std::function<void()> refill;
};

KeptDataDir& kept() {
    // Built on first use; a function-local static is initialised once, even when several threads
    // reach it together.
    static KeptDataDir k;
    return k;
}

// Compares whole path components. With root /d, both /d and /d/x are at or inside it, but /dx is
// not, and neither is any path shorter than the root. An empty root, meaning no kept folder,
// contains nothing.
bool at_or_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    if (root.empty()) {
        return false;
    }
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

// Makes each missing level of `dir`, outermost first. Levels at or inside the
// kept data folder, and `dir` itself when `private_dir`, are made 0700; the
// others get the user's usual mode.
std::expected<void, util::Error> make_dirs(const std::filesystem::path& dir, bool private_dir) {
    const std::filesystem::path target = without_trailing_slash(dir);
    if (target.empty()) {
        return {}; // the working directory
    }
    std::error_code ec;
    std::vector<std::filesystem::path> missing;
    // Walks up from the target and collects each level that is not a directory, innermost first.
    // It stops at an existing directory, or at the root, where the parent equals the path itself.
    for (std::filesystem::path p = target; !p.empty() && !std::filesystem::is_directory(p, ec);) {
        missing.push_back(p);
        std::filesystem::path parent = p.parent_path();
        if (parent == p) {
            break;
        }
        p = std::move(parent);
    }
    if (missing.empty()) {
        return {};
    }
    std::filesystem::path data;
    std::function<std::expected<void, util::Error>()> check_claim;
    {
        // Copies are taken so the claim check runs without the mutex held; a check that called
        // back into these functions would otherwise block on the non-recursive mutex.
        std::lock_guard lock(kept().mutex);
        data = kept().dir;
        check_claim = kept().check_claim;
    }
    // Nothing is made inside a data folder that another program holds; the
    // folder itself, made again, is claimed before anything goes in it.
    bool checked = false;
    // Runs the claim check at most once per call, however many levels need it.
    auto check = [&]() -> std::expected<void, util::Error> {
        if (checked || !check_claim) {
            return {};
        }
        checked = true;
        return check_claim();
    };
    // Example with data folder D missing and target D/sub: D is made 0700 without a check, since
    // it is the folder itself. D/sub then triggers the single claim check before it is made, also
    // 0700.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const bool inside = at_or_inside(*it, data) && *it != data;
        if (inside) {
            if (auto ok = check(); !ok) {
                return ok;
            }
        }
        const bool private_level = (private_dir && *it == target) || at_or_inside(*it, data);
        // EEXIST is accepted, so a level made meanwhile by another process does not fail the call;
        // the umask further reduces the requested mode.
        if (::mkdir(it->c_str(), private_level ? 0700 : 0777) != 0 && errno != EEXIST) {
            return std::unexpected(util::Error(util::errno_text(errno)));
        }
    }
    // Catches a level that exists as something other than a directory, which mkdir reported only
    // as EEXIST.
    if (!std::filesystem::is_directory(target, ec)) {
        return std::unexpected(util::Error(util::errno_text(ENOTDIR)));
    }
    // When only the data folder itself was made, no inner level ran the check, so it runs here:
    // after the folder exists and before anything goes into it.
    if (at_or_inside(target, data)) {
        return check();
    }
    return {};
}

} // namespace

std::expected<void, util::Error> create_private_dir(const std::filesystem::path& dir) {
    return make_dirs(dir, true);
}

std::expected<void, util::Error> create_dirs(const std::filesystem::path& dir) {
    return make_dirs(dir, false);
}

void keep_data_dir(const std::filesystem::path& dir,
                   std::function<std::expected<void, util::Error>()> check_claim) {
    std::lock_guard lock(kept().mutex);
    // Normalised and stripped so it compares equal to the normalised paths used in note_written
    // and check_claim_for.
    kept().dir = without_trailing_slash(dir.lexically_normal());
    kept().check_claim = std::move(check_claim);
    // Notes about an earlier folder no longer describe the files in this one.
    kept().written.clear();
}

void keep_refill(std::function<void()> refill) {
    std::lock_guard lock(kept().mutex);
    kept().refill = std::move(refill);
}

void refill_data_dir() {
    std::function<void()> refill;
    {
        std::lock_guard lock(kept().mutex);
        // Copied so the refill runs without the mutex, since it may write files and note them.
        refill = kept().refill;
    }
    if (refill) {
        refill();
    }
}

void note_written(const std::filesystem::path& path, const struct stat& written) {
    std::lock_guard lock(kept().mutex);
    const std::filesystem::path p = path.lexically_normal();
    // Only files whose normalised parent is exactly the kept folder are noted; with no kept
    // folder, nothing is.
    if (kept().dir.empty() || p.parent_path() != kept().dir) {
        return;
    }
    kept().written[p.filename().string()] =
        Written{written.st_dev, written.st_ino, written.st_size, written.st_mtim};
}

bool own_files_unchanged() {
    std::lock_guard lock(kept().mutex);
    // With nothing noted the loop does not run and the answer is true.
    for (const auto& [name, w] : kept().written) {
        struct stat st {};
        // lstat does not follow links, so a link put in place of a written file differs in inode
        // and counts as a change.
        if (::lstat((kept().dir / name).c_str(), &st) != 0) {
            if (errno == ENOENT) {
                continue; // removed: nobody's data in its place
            }
            // Any other failure to inspect the file answers false rather than assuming the file is
            // unchanged.
            return false;
        }
        if (st.st_dev != w.dev || st.st_ino != w.ino || st.st_size != w.size ||
            st.st_mtim.tv_sec != w.mtime.tv_sec || st.st_mtim.tv_nsec != w.mtime.tv_nsec) {
            return false;
        }
    }
    return true;
}

std::expected<void, util::Error> check_claim_for(const std::filesystem::path& path) {
    std::function<std::expected<void, util::Error>()> check_claim;
    {
        std::lock_guard lock(kept().mutex);
        // With no kept folder the root is empty, so every path goes on without a check.
        if (!at_or_inside(path.lexically_normal(), kept().dir)) {
            return {};
        }
        check_claim = kept().check_claim;
    }
    return check_claim ? check_claim() : std::expected<void, util::Error>{};
}

std::expected<std::filesystem::path, util::Error> resolve_data_dir() {
    std::filesystem::path dir;
    // The override is used as given, without the application identifier appended.
    if (auto over = data_dir_override()) {
        dir = *over;
        // The path is still relative only when making it absolute failed, which this error
        // reports.
        if (!dir.is_absolute()) {
            return std::unexpected(
                util::Error("Le dossier de données QUORVEL_DATA_DIR (" + path_text(dir) +
                            ") est relatif et le dossier de démarrage n’est plus accessible"));
        }
    } else {
        auto xdg = env("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is ignored like an unset one, and HOME is used instead.
        if (xdg && std::filesystem::path(*xdg).is_absolute()) {
            dir = std::filesystem::path(*xdg);
        } else if (auto home = home_dir()) {
            dir = *home / ".local" / "share";
        } else {
            return std::unexpected(util::Error("Aucun dossier personnel où ranger les données : "
                                               "ni XDG_DATA_HOME ni HOME ne désignent un dossier"));
        }
        dir /= app_identifier;
    }
    // Only levels made here get mode 0700; a folder that already exists keeps its mode.
    if (auto made = create_private_dir(dir); !made) {
        return std::unexpected(util::Error(
            "Impossible de créer le dossier de données " + path_text(dir), made.error().message));
    }
    return dir;
}

std::optional<std::filesystem::path> documents_dir() {
    auto home = home_dir();
    if (!home) {
        return std::nullopt;
    }
    std::filesystem::path config_home;
    auto xdg = env("XDG_CONFIG_HOME");
    // The same rule holds here: only an absolute XDG_CONFIG_HOME replaces ~/.config.
    if (xdg && std::filesystem::path(*xdg).is_absolute()) {
        config_home = *xdg;
    } else {
        config_home = *home / ".config";
    }
    // Read within a bound, and only a regular file: a FIFO in its place must
    // not hold the start.
    auto bytes = util::read_regular_file(config_home / "user-dirs.dirs", max_user_dirs_size);
    // A missing, oversized or unreadable file gives empty text, and the result falls back to the
    // home folder.
    const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    std::optional<std::filesystem::path> found;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Lines are split on line feeds and the last line needs none; at then moves past the end,
        // which stops the loop.
        std::string_view l(text.data() + at, end - at);
        at = end + 1;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) {
            l.remove_prefix(1);
        }
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        // Lines that do not begin with the key once leading blanks are removed, such as commented
        // ones, are skipped. A malformed value is skipped as well, leaving any earlier match in
        // place.
        if (l.starts_with(key)) {
            if (auto p = parse_user_dir(l.substr(key.size()), *home)) {
                found = p; // the last entry wins, as the shell would have it
            }
        }
    }
    return found ? found : home;
}

std::filesystem::path default_library_dir(const std::filesystem::path& documents) {
    // With the override set, the documents argument is not used.
    if (auto over = data_dir_override()) {
        return *over / "Publications";
    }
    return documents / "TVL" / "Publications";
}

std::string path_text(const std::filesystem::path& path) {
    return util::utf8_lossy(path.native());
}

std::optional<std::string> library_dir_problem(std::string_view dir) {
    if (dir.empty()) {
        return std::string("Le dossier des publications ne peut pas être vide : choisissez un "
                           "dossier");
    }
    // "/" alone counts as absolute and is accepted.
    if (!std::filesystem::path(dir).is_absolute()) {
        return "Le dossier des publications doit être un chemin complet, commençant par « / » "
               "(reçu : « " +
               util::utf8_lossy(dir) + " »)";
    }
    return std::nullopt;
}

} // namespace config

#include "config/data_dir.hpp"

#include "util/sys_error.hpp"
#include "util/utf8.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace config {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) {
        return std::nullopt;
    }
    return std::string(v);
}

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
    if (value.size() < 2 || value.front() != '"') {
        return std::nullopt;
    }
    auto close = value.find('"', 1);
    while (close != std::string_view::npos && value[close - 1] == '\\') {
        close = value.find('"', close + 1);
    }
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view inner = value.substr(1, close - 1);
    std::string unescaped;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size()) {
            ++i;
        }
        unescaped += inner[i];
    }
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
    if (unescaped.starts_with("/")) {
        return std::filesystem::path(unescaped);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> data_dir_override() {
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

std::expected<void, util::Error> create_private_dir(const std::filesystem::path& dir) {
    if (dir.empty()) {
        return {}; // the working directory
    }
    std::filesystem::path target = dir;
    while (!target.has_filename() && target.has_relative_path()) {
        target = target.parent_path();
    }
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        return {};
    }
    if (auto parent = target.parent_path(); !parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            return std::unexpected(util::Error(util::error_code_text(ec)));
        }
    }
    if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(util::Error(util::errno_text(errno)));
    }
    if (!std::filesystem::is_directory(target, ec)) {
        return std::unexpected(util::Error(util::errno_text(ENOTDIR)));
    }
    return {};
}

std::expected<std::filesystem::path, util::Error> resolve_data_dir() {
    std::filesystem::path dir;
    if (auto over = data_dir_override()) {
        dir = *over;
        if (!dir.is_absolute()) {
            return std::unexpected(
                util::Error("Le dossier de données QUORVEL_DATA_DIR (" + path_text(dir) +
                            ") est relatif et le dossier de démarrage n’est plus accessible"));
        }
    } else {
        auto xdg = env("XDG_DATA_HOME");
        if (xdg && std::filesystem::path(*xdg).is_absolute()) {
            dir = std::filesystem::path(*xdg);
        } else if (auto home = home_dir()) {
            dir = *home / ".local" / "share";
        } else {
            return std::unexpected(util::Error("app data dir"));
        }
        dir /= app_identifier;
    }
    if (auto made = create_private_dir(dir); !made) {
        return std::unexpected(util::Error("data dir", made.error().message));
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
    if (xdg && std::filesystem::path(*xdg).is_absolute()) {
        config_home = *xdg;
    } else {
        config_home = *home / ".config";
    }
    std::ifstream in(config_home / "user-dirs.dirs");
    std::optional<std::filesystem::path> found;
    std::string line;
    while (in && std::getline(in, line)) {
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) {
            l.remove_prefix(1);
        }
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        if (l.starts_with(key)) {
            if (auto p = parse_user_dir(l.substr(key.size()), *home)) {
                found = p; // the last entry wins, as the shell would have it
            }
        }
    }
    return found ? found : home;
}

std::filesystem::path default_library_dir(const std::filesystem::path& documents) {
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
    if (!std::filesystem::path(dir).is_absolute()) {
        return "Le dossier des publications doit être un chemin complet, commençant par « / » "
               "(reçu : « " +
               util::utf8_lossy(dir) + " »)";
    }
    return std::nullopt;
}

} // namespace config

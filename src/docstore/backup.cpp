#include "config/atomic_write.hpp"
#include "config/data_dir.hpp"
#include "docstore/doc_store.hpp"
#include "util/regular_file.hpp"
#include "util/sys_error.hpp"
#include "util/time.hpp"
#include "ydoc/doc.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace docstore {

bool is_backup_name(std::string_view name) {
    constexpr std::string_view prefix = "congregation-";
    constexpr std::string_view date = "0000-00-00-00-00";
    constexpr std::string_view suffix = ".ydoc";
    if (name.size() != prefix.size() + date.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    for (std::size_t i = 0; i < date.size(); ++i) {
        const char c = name[prefix.size() + i];
        if (date[i] == '0' ? c < '0' || c > '9' : c != date[i]) {
            return false;
        }
    }
    return true;
}

std::expected<std::filesystem::path, util::Error> DocStore::backup(std::size_t keep) {
    std::filesystem::path target;
    {
        // The copy is taken under the save lock, so it is exactly the file
        // that this save wrote, whatever save comes next.
        std::lock_guard lock(save_mutex_);
        auto bytes = save_locked();
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        if (auto made = config::create_private_dir(backup_dir_); !made) {
            return std::unexpected(made.error());
        }
        target = backup_dir_ /
                 ("congregation-" +
                  util::format_local(std::chrono::system_clock::now(), "%Y-%m-%d-%H-%M") + ".ydoc");
        if (auto copied = config::atomic_write(target, *bytes); !copied) {
            return std::unexpected(copied.error());
        }
    }

    std::error_code ec;
    std::filesystem::directory_iterator it(backup_dir_, ec);
    if (ec) {
        return std::unexpected(util::Error(util::error_code_text(ec)));
    }
    // Only files named as this rotation names its copies: anything else the
    // user put here is never deleted. The copy just written is never a
    // candidate, whatever dates the others carry.
    std::vector<std::string> copies;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const std::string name = it->path().filename().native();
        struct stat st {};
        if (is_backup_name(name) && name != target.filename().native() &&
            ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            copies.push_back(name);
        }
    }
    // The fixed-width dates of the names sort as the dates themselves, the
    // oldest first. A copy named after a clock that was once ahead goes only
    // once it is among the oldest, as its name says.
    std::sort(copies.begin(), copies.end());
    const std::size_t others = keep > 0 ? keep - 1 : 0;
    if (copies.size() > others) {
        for (std::size_t i = 0; i < copies.size() - others; ++i) {
            (void)::unlink((backup_dir_ / copies[i]).c_str());
        }
    }
    return target;
}

std::optional<std::filesystem::path> newest_good_backup(const std::filesystem::path& backup_dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(backup_dir, ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> named;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        // Only the names the rotation gives (and counts): their order is the
        // order of their dates.
        if (is_backup_name(it->path().filename().native())) {
            named.push_back(it->path());
        }
    }
    std::sort(named.begin(), named.end(),
              [](const auto& a, const auto& b) { return a.native() > b.native(); });
    for (const auto& p : named) {
        auto bytes = util::read_regular_file(p, max_document_size);
        if (bytes && ydoc::decode_document(*bytes)) {
            return p;
        }
    }
    return std::nullopt;
}

} // namespace docstore

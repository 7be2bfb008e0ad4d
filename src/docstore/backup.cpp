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
    std::vector<std::filesystem::path> copies;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const std::filesystem::path& p = it->path();
        // Byte for byte: "CONGREGATION.YDOC" is no backup, ".ydoc" has no extension.
        if (p.extension().native() == ".ydoc") {
            copies.push_back(p);
        }
    }
    std::sort(copies.begin(), copies.end(),
              [](const auto& a, const auto& b) { return a.native() < b.native(); });
    if (copies.size() > keep) {
        for (std::size_t i = 0; i < copies.size() - keep; ++i) {
            // unlink, not remove: a folder among them stays.
            (void)::unlink(copies[i].c_str());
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
        const std::string name = it->path().filename().string();
        // The names the backups get: their order is the order of their dates.
        if (name.starts_with("congregation-") && it->path().extension().native() == ".ydoc") {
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

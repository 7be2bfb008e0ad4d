/*
 * Moves the whole document in and out of a package file sealed under the space key. Export encodes
 * the document state together with the device id as text, compresses it with gzip, seals it and
 * writes it to the chosen path. Import reads the file, opens it with the key and applies the
 * update tagged "package". Both need a loaded key and fail with the no-space text otherwise.
 */
#include "sync/sync_service.hpp"
#include "sync/sync_service_detail.hpp"

#include "docstore/doc_store.hpp"
#include "util/base64.hpp"
#include "util/chosen_file.hpp"

namespace sharing { // not "sync": that name is taken by POSIX sync()

namespace fs = std::filesystem;

std::expected<void, util::Error> SyncService::export_package(const fs::path& path) {
    auto key = loaded_key();
    if (!key)
        return std::unexpected(util::Error(std::string(detail::no_space_text)));
    const auto cfg = config_->get();
    // Holds the full encoded state, not a delta, so any member of the space can import it.
    std::string text = package_text(cfg.device_id, util::base64_encode(doc_->encode_state()));
    Bytes sealed = seal(*key, gzip_bytes(as_bytes(text)));
    // A chosen target: only a regular file (or a new one) is written.
    if (auto written = util::write_chosen_file(path, sealed, util::export_advice); !written)
        return std::unexpected(util::Error(written.error()));
    return {};
}

std::expected<void, util::Error> SyncService::import_package(const fs::path& path) {
    auto key = loaded_key();
    if (!key)
        return std::unexpected(util::Error(std::string(detail::no_space_text)));
    auto bytes = read_package_file(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    // Unsealing needs the same space key, so a package from another space fails here.
    auto update = read_package(*key, std::move(*bytes));
    if (!update)
        return std::unexpected(update.error());
    return doc_->apply_update(*update, "package");
}
} // namespace sharing

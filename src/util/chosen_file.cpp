/*
 * Reads and writes files picked in a file dialog through the bounded regular-file reader and
 * writer. Any refusal becomes one sentence that names the file, its folder, the reason and the
 * advice passed in.
 */
#include "util/chosen_file.hpp"

#include "util/regular_file.hpp"
#include "util/utf8.hpp"

namespace util {

namespace {

std::string name_of(const std::filesystem::path& path) {
    return utf8_lossy(path.filename().native());
}

std::string folder_of(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    // A bare file name has an empty parent, shown as the current folder ".".
    return utf8_lossy(parent.empty() ? std::string(".") : parent.native());
}

std::string with_advice(std::string text, std::string_view reason, std::string_view advice) {
    text += " : ";
    text += reason;
    text += ". ";
    text += advice;
    return text;
}

} // namespace

std::string chosen_read_refusal(const std::filesystem::path& path, std::string_view reason,
                                std::string_view advice) {
    return with_advice("Impossible de lire « " + name_of(path) + " » (dossier " + folder_of(path) +
                           ")",
                       reason, advice);
}

std::string chosen_write_refusal(const std::filesystem::path& path, std::string_view reason,
                                 std::string_view advice) {
    return with_advice("Impossible d’enregistrer « " + name_of(path) + " » dans le dossier " +
                           folder_of(path),
                       reason, advice);
}

std::string chosen_too_large_text(std::size_t limit) {
    // The limit is shown in whole mebibytes, rounded down: 10485760 bytes read as "10".
    return std::string(too_large_text) + " (plus de " + std::to_string(limit >> 20) + " Mo)";
}

std::expected<std::vector<std::uint8_t>, std::string>
read_chosen_file(const std::filesystem::path& path, std::size_t limit, std::string_view advice) {
    auto bytes = read_regular_file(path, limit);
    if (bytes)
        return std::move(*bytes);
    // Only the reader's own too-large text is replaced by one naming the limit; other reasons pass
    // through unchanged.
    const std::string reason = bytes.error().message == too_large_text
                                   ? chosen_too_large_text(limit)
                                   : bytes.error().message;
    return std::unexpected(chosen_read_refusal(path, reason, advice));
}

std::expected<void, std::string> write_chosen_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::string_view advice) {
    if (auto written = write_regular_file(path, bytes); !written)
        return std::unexpected(chosen_write_refusal(path, written.error().message, advice));
    return {};
}

} // namespace util

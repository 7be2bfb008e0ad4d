/*
 * Reads and writes the files of a shared folder and turns each device copy into a row. list_copies
 * stats every "*.qvk" entry into a CopyEntry. Its identity string lets CopyMemo return the row an
 * unchanged copy already gave. Otherwise read_copy reads at most max_copy_size bytes, checks the
 * sealed header, opens, inflates and parses the copy, and turns each failure into the row's text.
 * Writes go through a random temporary name that remove_leftover_temporaries later recognises.
 */
#include "sync/folder_reader.hpp"

#include "config/atomic_write.hpp"
#include "util/hex.hpp"
#include "util/regular_file.hpp"
#include "util/sys_error.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace sharing {

namespace fs = std::filesystem;

namespace {

using util::not_regular_text;
using util::too_large_text;
// Only for a file in the sealed format that the key does not open.
constexpr std::string_view passphrase_text = "Illisible (autre phrase de passe ?)";
constexpr std::string_view ignored_text = "Ignoré : ";
constexpr std::string_view refused_package_text = "Paquet refusé : ";
constexpr std::string_view hex_digits = "0123456789abcdef";
// The random part of a temporary name: write_shared_file makes it from 8 random bytes, and
// is_temporary_of matches it.
constexpr std::size_t temp_random_digits = 16;

util::Error os_error(int err) {
    return util::Error(util::errno_text(err));
}

// Whole milliseconds only, because tv_nsec is divided with integer division: tv_sec 2 and tv_nsec
// 999999999 give 2999. A time before the epoch gives 0.
double ms_of(const struct timespec& t) {
    if (t.tv_sec < 0)
        return 0;
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000);
}

// "<name>.<16 hex digits>.tmp": the temporaries of this computer's writes.
bool is_temporary_of(std::string_view entry, std::string_view name) {
    // For name "a.qvk" (5 bytes) the only accepted length is 5+1+16+4 = 26, as in
    // "a.qvk.0123456789abcdef.tmp". Checking the length first keeps the slice below in range.
    const std::size_t size = name.size() + 1 + temp_random_digits + 4;
    if (entry.size() != size || !entry.starts_with(name) || entry[name.size()] != '.' ||
        !entry.ends_with(".tmp"))
        return false;
    const std::string_view digits = entry.substr(name.size() + 1, temp_random_digits);
    // Only lower-case hex digits match, the form hex_lower writes.
    return digits.find_first_not_of(hex_digits) == std::string_view::npos;
}

// What is wrong with a file that is not in the sealed format at all; none
// when it is, whatever its key.
std::optional<std::string_view> not_sealed_reason(std::span<const std::uint8_t> file) {
    // The empty case is tested before the size case, so an empty file gets its own text.
    if (file.empty())
        return "fichier vide";
    if (file.size() < sealed_header_size)
        return "fichier trop court pour une copie chiffrée";
    if (!std::equal(sealed_magic.begin(), sealed_magic.end(), file.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; }))
        return "ce n’est pas une copie chiffrée de TVL";
    return std::nullopt;
}

// The JSON reader's (English) texts, as the row says them.
std::string payload_reason(std::string_view message) {
    // Takes the name out of messages shaped prefix + name + backtick: "missing field `deviceId`"
    // gives « deviceId », made valid UTF-8.
    const auto quoted = [&](std::string_view prefix) -> std::optional<std::string> {
        if (!message.starts_with(prefix) || !message.ends_with("`"))
            return std::nullopt;
        std::string_view name = message.substr(prefix.size());
        name.remove_suffix(1);
        return "« " + util::utf8_lossy(name) + " »";
    };
    if (auto name = quoted("missing field `"))
        return "champ " + *name + " manquant";
    if (auto name = quoted("duplicate field `"))
        return "champ " + *name + " en double";
    if (message.starts_with("invalid type") || message.starts_with("invalid value") ||
        message.starts_with("invalid length"))
        return "valeur de type inattendu";
    if (message.starts_with("recursion limit"))
        return "contenu trop imbriqué";
    if (message.starts_with("number out of range"))
        return "nombre hors limites";
    return "contenu JSON invalide";
}

} // namespace

std::expected<Bytes, util::Error> read_folder_file(const fs::path& path, const struct stat& listed,
                                                   std::size_t limit) {
    return util::read_regular_file(path, listed, limit);
}

// stat() follows links, so a link to a regular file is read as that file. A failing stat returns
// errno's text with nothing opened.
std::expected<Bytes, util::Error> read_folder_file(const fs::path& path, std::size_t limit) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected(os_error(errno));
    return read_folder_file(path, st, limit);
}

std::expected<Bytes, util::Error> read_package_file(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected(os_error(errno));
    // Both refusals rest on the stat alone, before the file is opened.
    if (!S_ISREG(st.st_mode))
        return std::unexpected(
            util::Error(std::string(refused_package_text) + std::string(not_regular_text)));
    if (static_cast<std::uint64_t>(st.st_size) > max_copy_size)
        return std::unexpected(
            util::Error(std::string(refused_package_text) + std::string(too_large_text)));
    return read_folder_file(path, st, max_copy_size);
}

std::expected<void, util::Error> write_shared_file(const fs::path& path,
                                                   std::span<const std::uint8_t> bytes) {
    fs::path temp = path;
    // Eight random bytes give the 16 hex digits that is_temporary_of expects. A write killed
    // half-way therefore leaves a name that remove_leftover_temporaries finds.
    temp += "." + util::hex_lower(random_bytes(temp_random_digits / 2)) + ".tmp";
    return config::atomic_write(path, bytes, config::FileAccess::Shared, temp);
}

void remove_leftover_temporaries(const fs::path& path) {
    const std::string name = path.filename().string();
    std::error_code ec;
    fs::directory_iterator it(path.parent_path(), ec);
    // A listing error just ends the scan, and unlink results are ignored, so nothing is ever
    // reported.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        // Earlier versions wrote through "<name>.tmp".
        if (is_temporary_of(entry, name) || entry == name + ".tmp")
            ::unlink(it->path().c_str()); // a folder put there is left alone
    }
}

CopyListing list_copies(const fs::path& devices) {
    CopyListing out;
    std::error_code ec;
    fs::directory_iterator it(devices, ec);
    if (ec) {
        out.error = util::error_code_text(ec);
        return out;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error while advancing keeps the entries already gathered.
        if (ec) {
            out.error = util::error_code_text(ec);
            break;
        }
        const std::string name = util::utf8_lossy(it->path().filename().string());
        if (name.size() < 4 || !name.ends_with(".qvk") || name.starts_with("."))
            continue;
        // An entry that vanished before its stat is skipped silently.
        if (auto e = look_at_copy(it->path()))
            out.entries.push_back(std::move(*e));
    }
    return out;
}

std::optional<CopyEntry> look_at_copy(const fs::path& path) {
    CopyEntry e;
    e.path = path;
    e.name = util::utf8_lossy(e.path.filename().string());
    if (::stat(e.path.c_str(), &e.listed) != 0)
        return std::nullopt;
    e.modified_ms = ms_of(e.listed.st_mtim);
    const struct stat& st = e.listed;
    // The identity joins mtime ms, size, device, inode and change time. For example, 5000, 2048,
    // 2049, 131 and ctime 5 s 7 ns give "5000:2048:2049:131:5.7", with nanoseconds not padded.
    std::ostringstream id;
    id << static_cast<long long>(e.modified_ms) << ':' << st.st_size << ':' << st.st_dev << ':'
       << st.st_ino << ':' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
    e.identity = id.str();
    return e;
}

std::expected<DevicePayload, std::string> read_copy(const CopyEntry& entry, const SpaceKey& key) {
    if (!S_ISREG(entry.listed.st_mode))
        return std::unexpected(std::string(ignored_text) + std::string(not_regular_text));
    auto sealed = read_folder_file(entry.path, entry.listed, max_copy_size);
    if (!sealed)
        return std::unexpected(failed_copy_text(sealed.error().message));
    if (auto reason = not_sealed_reason(*sealed))
        return std::unexpected(failed_copy_text(*reason));
    // Whatever error open_sealed returns is dropped; only the fixed passphrase text reaches the
    // row.
    auto plain = open_sealed(key, *sealed);
    // Swapping with an empty Bytes releases the capacity, which clear() would keep.
    Bytes().swap(*sealed);
    // Sealed under another key, or damaged past its header.
    if (!plain)
        return std::unexpected(std::string(passphrase_text));
    auto json = gunzip_bytes(*plain);
    Bytes().swap(*plain);
    if (!json)
        return std::unexpected(failed_copy_text(json.error().message));
    // Parse errors go through payload_reason, so the row never shows the reader's English message.
    auto payload = parse_device_payload(
        std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
    if (!payload)
        return std::unexpected(failed_copy_text(payload_reason(payload.error().message)));
    return std::move(*payload);
}

std::string failed_copy_text(std::string_view reason) {
    return "Illisible : " + std::string(reason);
}

DeviceEntry failed_entry(const CopyEntry& entry, bool mine, std::string error) {
    std::string id = entry.name;
    // Strips every trailing ".qvk", so "pc.qvk.qvk" becomes "pc".
    while (id.size() >= 4 && id.ends_with(".qvk"))
        id.resize(id.size() - 4);
    return DeviceEntry{id, "?", "", entry.modified_ms, mine, std::move(error), {}};
}

std::optional<DeviceEntry> CopyMemo::find(const CopyEntry& entry) const {
    std::lock_guard lock(lock_);
    auto found = rows_.find(entry.name);
    // A stored row is reused only while the identity is unchanged; a rewritten file misses even
    // though its name is still kept.
    if (found == rows_.end() || found->second.first != entry.identity)
        return std::nullopt;
    return found->second.second;
}

void CopyMemo::remember(const CopyEntry& entry, DeviceEntry row) {
    std::lock_guard lock(lock_);
    rows_[entry.name] = {entry.identity, std::move(row)};
}

void CopyMemo::clear() {
    std::lock_guard lock(lock_);
    rows_.clear();
}

} // namespace sharing

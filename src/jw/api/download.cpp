/*
 * Downloads one media file over HTTP into a `.part` file beside the target, counting the bytes and
 * feeding them to MD5 as they arrive. The part file is renamed onto the target only when the byte
 * count equals the declared filesize and any given checksum matches. The status callback creates
 * the part file only for a 2xx answer. The chunk callback stops the transfer on an oversized body
 * or a write error and leaves the reason in too_long or fs_error for the checks after get returns.
 * The helpers choose a local file name and a month folder, and errors come back as display text.
 */
#include "jw/api/download.hpp"

#include "util/chosen_file.hpp"
#include "util/fd_io.hpp"
#include "util/hex.hpp"
#include "util/regular_file.hpp"
#include "util/sys_error.hpp"
#include "util/utf8.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <utility>

namespace jw::api {

namespace fs = std::filesystem;

namespace {

std::string system_text(int err) {
    return util::errno_text(err);
}

// Lowercases ASCII only. Other bytes, UTF-8 sequences included, pass through unchanged, with no
// locale involved.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Accepts a name usable as one path component: non-empty, not "." or "..", at most 255 bytes, no
// control bytes, slashes or backslashes, and valid UTF-8.
bool plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return util::is_valid_utf8(name);
}

// What a `.part` file that cannot be made asks of the user.
constexpr std::string_view part_advice =
    "Vérifiez ce dossier ou choisissez un autre dossier des publications dans les Réglages";

// The `.part` file, closed with its owner.
struct PartFile {
    // -1 means no file is open.
    int fd = -1;
    PartFile() = default;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    // Closes the part file on every early return of download_file.
    ~PartFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::string md5_hex(const std::array<unsigned char, 16>& digest) {
    return util::hex_lower(digest);
}

// No checksum means no mismatch. The comparison ignores ASCII case, so "ABCD" matches "abcd";
// strings of different lengths mismatch straight away.
bool checksum_mismatch(const std::optional<std::string>& checksum, std::string_view hex) {
    if (!checksum)
        return false;
    if (checksum->size() != hex.size())
        return true;
    return lower(*checksum) != lower(hex);
}

// Uses the server's name when plain_name accepts it. Otherwise it builds
// pub_language_issue.format, for example "p", "E", "202401", "PDF" giving "p_E_202401.pdf". When
// that is longer than 255 bytes or is "." or "..", it falls back to pub_issue.
std::string local_file_name(std::string_view name, std::string_view pub, std::string_view language,
                            std::string_view issue, std::string_view format) {
    if (plain_name(name))
        return std::string(name);
    // The language and format come from settings: keep only what names a file.
    std::string form = std::string(pub) + "_" + std::string(language) + "_" + std::string(issue) +
                       "." + lower(format);
    form = util::utf8_lossy(form);
    for (char& c : form)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '/' || c == '\\')
            c = '_';
    if (form.size() > 255 || form == "." || form == "..")
        form = std::string(pub) + "_" + std::string(issue);
    return form;
}

// Inserts a dash after the first four characters, so "202401" gives "2024-01".
std::string month_folder(std::string_view issue) {
    return std::string(issue.substr(0, 4)) + "-" + std::string(issue.substr(4));
}

std::expected<void, std::string> download_file(HttpClient& client, const MediaFile& file,
                                               const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return std::unexpected(util::error_code_text(ec));
    // Appending to the full target string keeps the part file in the target's folder, so the final
    // rename stays within one directory.
    const fs::path part = fs::path(target.string() + ".part");

    PartFile out;
    // The unique_ptr frees the MD5 context on every return.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
    std::uint64_t count = 0;
    std::optional<std::string> fs_error;
    bool too_long = false;

    // The library folder is the user's: whatever holds the name (a FIFO, a
    // link to a device) is replaced, never opened.
    auto open_part = [&]() -> bool {
        auto fd = util::create_fresh_file(part, 0666);
        if (!fd) {
            fs_error = util::chosen_write_refusal(part, fd.error().message, part_advice);
            return false;
        }
        out.fd = *fd;
        return true;
    };

    auto status = client.get(
        file.url, false,
        [&](long s) {
            // Returning false for a non-2xx status stops the transfer before any file is made; the
            // status is reported below.
            if (s < 200 || s > 299)
                return false;
            return open_part();
        },
        [&](std::span<const char> chunk) {
            count += chunk.size();
            // Example: declared 1000 bytes, chunks of 600 and 600. count reaches 1200 on the
            // second chunk, so too_long is set and that chunk is neither hashed nor written.
            if (count > file.filesize) {
                too_long = true;
                return false;
            }
            EVP_DigestUpdate(md5.get(), chunk.data(), chunk.size());
            if (int err = util::write_all(
                    out.fd,
                    std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
                err != 0) {
                fs_error = system_text(err);
                return false;
            }
            return true;
        });
    // The order of checks is transport error, then the file-system error recorded by a callback,
    // then status.
    if (!status)
        return std::unexpected(status.error());
    if (fs_error)
        return std::unexpected(*fs_error);
    if (*status < 200 || *status > 299)
        return std::unexpected("Téléchargement impossible (" + std::to_string(*status) + ")");
    // When no part file was made during the transfer, it is made here, so an empty body can still
    // be checked and renamed.
    if (out.fd < 0 && !open_part())
        return std::unexpected(*fs_error);
    // The exchange leaves -1 behind so the destructor does not close the descriptor again. A
    // failing close is reported because it can reveal a failed write.
    const int fd = std::exchange(out.fd, -1);
    if (::close(fd) != 0)
        return std::unexpected(system_text(errno));

    std::array<unsigned char, 16> digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(md5.get(), digest.data(), &len);
    // An incomplete or mismatched file is removed and never renamed, so the target keeps whatever
    // it held before.
    if (too_long || count != file.filesize || checksum_mismatch(file.checksum, md5_hex(digest))) {
        fs::remove(part, ec);
        return std::unexpected("Fichier incomplet ou altéré : " + target.filename().string());
    }
    fs::rename(part, target, ec);
    if (ec)
        return std::unexpected(util::error_code_text(ec));
    return {};
}

} // namespace jw::api

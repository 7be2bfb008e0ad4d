/*
 * Returns the texts of an EPUB's reading-order documents from its bytes in memory. It finds the
 * package path in META-INF/container.xml, then reads the package's manifest (id to href) and its
 * spine (itemref order). All spine entries are then loaded in one archive pass through ZipReader,
 * which caches decoded entries and enforces the caps on entry count, entry size and total decoded
 * bytes. A refusal, an overlong spine or an oversized total makes the whole book unreadable; a
 * missing or undecodable entry is only left out.
 */
#include "jw/parse/epub.hpp"

#include "jw/parse/regex.hpp"
#include "jw/parse/text.hpp"
#include "util/utf8.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace jw::parse {

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The archive in memory, read in passes; every entry that a pass wants is
// decoded once and kept, whatever later passes or the spine ask again.
class ZipReader {
  public:
    explicit ZipReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // False when the bytes are no archive at all.
    bool open_check() {
        ArchivePtr a = open();
        if (!a) {
            return false;
        }
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(a.get(), &entry);
        return rc == ARCHIVE_OK || rc == ARCHIVE_WARN || rc == ARCHIVE_EOF;
    }

    // Decodes the wanted entries not decoded yet, each capped at `cap` bytes.
    void load(const std::set<std::string>& wanted, std::size_t cap) {
        // Nothing is reopened when every wanted name is cached, including cached failures. After a
        // refusal, nothing more is read at all.
        bool missing = false;
        for (const auto& name : wanted) {
            missing = missing || !seen_.contains(name);
        }
        if (!missing || refused_) {
            return;
        }
        ArchivePtr a = open();
        if (!a) {
            refused_ = true;
            return;
        }
        std::set<std::string> met;
        std::size_t entries = 0;
        archive_entry* entry = nullptr;
        // Each pass reopens the archive and walks it from its first entry.
        for (;;) {
            int rc = archive_read_next_header(a.get(), &entry);
            // A fatal error ends the pass, and the entries already decoded stay cached.
            if (rc == ARCHIVE_EOF || rc == ARCHIVE_FATAL) {
                break;
            }
            // Every header counts toward max_entries, skipped ones too, so an archive of many tiny
            // entries is refused.
            if (++entries > max_entries) {
                refused_ = true;
                return;
            }
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
                continue;
            }
            const char* raw = archive_entry_pathname_utf8(entry);
            if (raw == nullptr) {
                raw = archive_entry_pathname(entry);
            }
            if (raw == nullptr) {
                continue;
            }
            std::string name(raw);
            // Only the first entry of a name counts.
            if (!met.insert(name).second || !wanted.contains(name) || seen_.contains(name)) {
                continue;
            }
            // An entry read with a warning is cached as a failure without decoding, so later
            // passes do not retry it.
            seen_[name] = rc == ARCHIVE_OK ? decode(a.get(), entry, cap) : std::nullopt;
            // decode sets refused_ when the total cap is passed, and the pass stops at once.
            if (refused_) {
                return;
            }
        }
    }

    // A name never seen and a name whose entry failed both answer nullopt.
    std::optional<std::string> get(const std::string& name) const {
        auto it = seen_.find(name);
        return it == seen_.end() ? std::nullopt : it->second;
    }

    bool refused() const { return refused_; }

  private:
    ArchivePtr open() const {
        ArchivePtr a(archive_read_new(), &archive_read_free);
        if (!a || archive_read_support_format_zip(a.get()) != ARCHIVE_OK ||
            archive_read_open_memory(a.get(), bytes_.data(), bytes_.size()) != ARCHIVE_OK) {
            return ArchivePtr(nullptr, &archive_read_free);
        }
        return a;
    }

    // The entry's whole content, streamed with a running count: never sized by
    // what the entry declares. A warning (CRC or size mismatch) is a failure.
    std::optional<std::string> decode(archive* a, archive_entry* entry, std::size_t cap) {
        std::optional<std::int64_t> declared;
        if (archive_entry_size_is_set(entry)) {
            declared = archive_entry_size(entry);
        }
        std::string out;
        char buf[64 * 1024];
        for (;;) {
            la_ssize_t got = archive_read_data(a, buf, sizeof buf);
            if (got == 0) {
                break;
            }
            if (got < 0) {
                return std::nullopt;
            }
            // decoded_ adds up across all entries and passes, so max_decoded_bytes bounds the
            // whole book.
            decoded_ += static_cast<std::size_t>(got);
            if (decoded_ > max_decoded_bytes) {
                refused_ = true;
                return std::nullopt;
            }
            // With a cap of 1000, 900 bytes read and a 200-byte chunk, 1100 > 1000 drops this
            // entry but the pass goes on. Going past the declared size drops the entry the same
            // way.
            if (out.size() + static_cast<std::size_t>(got) > cap ||
                (declared && static_cast<std::int64_t>(out.size()) + got > *declared)) {
                return std::nullopt;
            }
            out.append(buf, static_cast<std::size_t>(got));
        }
        // An entry whose text is not valid UTF-8 is dropped.
        if (!util::is_valid_utf8(out)) {
            return std::nullopt;
        }
        return out;
    }

    std::span<const std::uint8_t> bytes_;
    std::map<std::string, std::optional<std::string>> seen_;
    std::size_t decoded_ = 0;
    bool refused_ = false;
};

// Loads a single name; the cache makes asking for it again free.
std::optional<std::string> read_entry(ZipReader& zip, const std::string& name, std::size_t cap) {
    zip.load({name}, cap);
    return zip.get(name);
}

// Each tag found by its opening text and taken up to its own ">" (or the end
// of the text), so that every scan stays linear however the tags are broken.
template <typename F>
void for_each_tag(std::string_view text, const Regex& opening, bool need_close, F&& f) {
    std::size_t pos = 0;
    while (auto m = opening.find(text, pos)) {
        std::size_t close = text.find('>', m->start());
        // Manifest items without a closing ">" end the scan. Spine tags are taken to the end of
        // the text instead.
        if (close == std::string_view::npos && need_close) {
            return;
        }
        std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
        if (!f(text.substr(m->start(), end - m->start()))) {
            return;
        }
        // Scanning resumes after this tag's ">", so openings inside a tag are skipped.
        pos = end;
    }
}

} // namespace

std::expected<std::vector<std::string>, util::Error>
epub_documents(std::span<const std::uint8_t> bytes) {
    auto unreadable = [] { return std::unexpected(util::Error(std::string(EPUB_UNREADABLE))); };
    if (bytes.empty()) {
        return unreadable();
    }
    ZipReader zip(bytes);
    if (!zip.open_check()) {
        return unreadable();
    }

    // A missing container gives empty text, so the default package path below is used.
    std::string container =
        read_entry(zip, "META-INF/container.xml", max_package_bytes).value_or("");
    std::string opf_path = "OEBPS/content.opf";
    {
        Regex full_path(FULL_PATH_PATTERN);
        if (auto m = full_path.find(container)) {
            opf_path = std::string(*m->group(container, 1));
        }
    }
    // Manifest hrefs are relative to the package's folder, so "OEBPS/content.opf" gives the base
    // "OEBPS/".
    std::size_t slash = opf_path.rfind('/');
    std::string base = slash == std::string::npos ? "" : opf_path.substr(0, slash + 1);
    std::string opf = read_entry(zip, opf_path, max_package_bytes).value_or("");
    // Only a refusal is fatal here. A missing package gives an empty spine and so an empty list.
    if (zip.refused()) {
        return unreadable();
    }

    std::map<std::string, std::string> manifest;
    {
        Regex item_open(R"(<item\b)");
        Regex item(ITEM_PATTERN);
        Regex item_id(ITEM_ID_PATTERN);
        Regex item_href(ITEM_HREF_PATTERN);
        // When an id appears twice, the later item's href wins.
        for_each_tag(opf, item_open, true, [&](std::string_view tag) {
            if (item.match_at(tag, 0)) {
                auto id = item_id.find(tag);
                auto href = item_href.find(tag);
                if (id && href) {
                    manifest[std::string(*id->group(tag, 1))] = std::string(*href->group(tag, 1));
                }
            }
            return true;
        });
    }

    std::vector<std::string> paths;
    bool too_long = false;
    {
        Regex itemref_open(R"(<itemref\b)");
        Regex itemref(ITEMREF_PATTERN);
        for_each_tag(opf, itemref_open, false, [&](std::string_view tag) {
            auto m = itemref.match_at(tag, 0);
            if (!m) {
                return true;
            }
            // Skipped itemrefs count toward max_spine through their empty placeholders.
            if (paths.size() >= max_spine) {
                too_long = true;
                return false;
            }
            auto it = manifest.find(std::string(*m->group(tag, 1)));
            if (it == manifest.end() || SPINE_SKIP_RE().matches(it->second)) {
                paths.emplace_back(); // keeps the count; never an entry name
                return true;
            }
            // The href is joined to the base as written, so it must match the entry name exactly.
            paths.push_back(base + it->second);
            return true;
        });
    }
    if (too_long) {
        return unreadable();
    }

    // The set removes duplicates, so a document listed twice in the spine is decoded once but
    // returned twice.
    std::set<std::string> wanted;
    for (const auto& p : paths) {
        if (!p.empty()) {
            wanted.insert(p);
        }
    }
    // A single archive pass loads every spine entry.
    zip.load(wanted, max_entry_bytes);
    if (zip.refused()) {
        return unreadable();
    }
    std::vector<std::string> documents;
    std::size_t total = 0;
    for (const auto& p : paths) {
        if (p.empty()) {
            continue;
        }
        auto text = zip.get(p);
        if (!text) {
            continue;
        }
        // Repeated documents count again toward max_document_bytes.
        total += text->size();
        if (total > max_document_bytes) {
            return unreadable();
        }
        documents.push_back(std::move(*text));
    }
    return documents;
}

} // namespace jw::parse

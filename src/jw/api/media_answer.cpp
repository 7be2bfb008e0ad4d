/*
 * Decodes a media-links JSON answer with the strict JSON reader and picks one file from it. The
 * answer's files member nests language, then format, then a list of files. read_map and
 * read_file_list walk that shape, while read_api_file and read_file_ref fill one ApiFile. A
 * failure anywhere turns the whole answer into one unreadable-answer text. read_media_answer then
 * looks up the requested language and format and converts the first listed file into a MediaFile.
 */
#include "jw/api/media_answer.hpp"

#include "util/strict_json.hpp"
#include "util/sys_error.hpp"
#include "util/utf8.hpp"

#include <map>
#include <vector>

namespace jw::api {

namespace {

using util::Error;
using util::JsonNode;

// One file entry as the answer gives it, before it becomes a MediaFile.
struct ApiFile {
    std::string title;
    std::string url;
    std::optional<std::string> checksum;
    std::uint64_t filesize = 0;
};

// Only an unsigned integer node is accepted; any other kind is a type error naming u64.
std::expected<void, Error> read_u64(const JsonNode& node, std::uint64_t& out) {
    if (auto* u = std::get_if<std::uint64_t>(&node.value)) {
        out = *u;
        return {};
    }
    return std::unexpected(util::invalid_type(node, "u64"));
}

// The url is required and the checksum is optional.
std::expected<void, Error> read_file_ref(const JsonNode& node, ApiFile& f) {
    return util::read_record(
        node, "ApiFileRef", 1,
        {util::field("url", f.url, util::Missing::Required), util::field("checksum", f.checksum)});
}

// The title, file and filesize are all required. The nested file record writes into the same
// ApiFile.
std::expected<void, Error> read_api_file(const JsonNode& node, ApiFile& f) {
    return util::read_record(
        node, "ApiFile", 3,
        {util::field("title", f.title, util::Missing::Required),
         util::Field{"file", [&](const JsonNode& n) { return read_file_ref(n, f); },
                     util::Missing::Required},
         util::Field{"filesize", [&](const JsonNode& n) { return read_u64(n, f.filesize); },
                     util::Missing::Required}});
}

using FileLists = std::map<std::string, std::vector<ApiFile>>;
using Files = std::map<std::string, FileLists>;

// A map of texts to values: every value must read, a key given twice is refused.
template <typename T, typename F>
std::expected<void, Error> read_map(const JsonNode& node, std::map<std::string, T>& out, F&& read) {
    // Each key is checked against the keys already read, so {"E":…,"E":…} fails on the second "E".
    auto* members = std::get_if<JsonNode::Members>(&node.value);
    if (!members)
        return std::unexpected(util::invalid_type(node, "a map"));
    for (const auto& [key, value] : *members) {
        if (out.contains(key))
            return std::unexpected(Error("duplicate field `" + key + "`"));
        // The value is read into a fresh T and inserted only if it reads, so a failure leaves no
        // partial entry.
        T v{};
        if (auto r = read(value, v); !r)
            return r;
        out.emplace(key, std::move(v));
    }
    return {};
}

// Files are appended in answer order, and that order decides which file read_media_answer takes
// first.
std::expected<void, Error> read_file_list(const JsonNode& node, std::vector<ApiFile>& out) {
    auto* elements = std::get_if<JsonNode::Elements>(&node.value);
    if (!elements)
        return std::unexpected(util::invalid_type(node, "a sequence"));
    for (const auto& e : *elements) {
        ApiFile f;
        if (auto r = read_api_file(e, f); !r)
            return r;
        out.push_back(std::move(f));
    }
    return {};
}

} // namespace

std::expected<std::optional<MediaFile>, std::string>
read_media_answer(std::string_view body, std::string_view language, std::string_view format) {
    // Every error, whether in the JSON syntax or the expected shape, becomes the same
    // unreadable-answer text carrying its detail.
    auto fail = [](const Error& e) {
        return std::unexpected(util::answer_unreadable_text(e.message));
    };
    auto node = util::parse_strict_json(body);
    if (!node)
        return fail(node.error());
    std::optional<std::string> pub_name;
    std::optional<Files> files;
    // pubName is optional. files may be absent or null, and both give no file rather than an
    // error.
    auto r = util::read_record(*node, "ApiResponse", 2,
                               {util::field("pubName", pub_name),
                                util::Field{"files", [&](const JsonNode& n) {
                                                if (n.is_null()) {
                                                    files.reset();
                                                    return std::expected<void, Error>{};
                                                }
                                                Files f;
                                                // Two levels of read_map are used: the outer keyed
                                                // by language, the inner by format, each inner value
                                                // a file list.
                                                auto rr = read_map(
                                                    n, f, [](const JsonNode& l, FileLists& fl) {
                                                        return read_map(l, fl, read_file_list);
                                                    });
                                                // files is set only when the whole map reads, so a
                                                // partial failure leaves it empty.
                                                if (rr)
                                                    files = std::move(f);
                                                return rr;
                                            }}});
    if (!r)
        return fail(r.error());
    // A missing language, missing format or empty list is not an error either; each gives an empty
    // optional.
    if (!files)
        return std::optional<MediaFile>{};
    auto lang = files->find(std::string(language));
    if (lang == files->end())
        return std::optional<MediaFile>{};
    auto list = lang->second.find(std::string(format));
    if (list == lang->second.end() || list->second.empty())
        return std::optional<MediaFile>{};
    const ApiFile& f = list->second.front();
    MediaFile m;
    // The publication name, when present, is preferred over the file's own title.
    m.title = pub_name ? *pub_name : f.title;
    m.url = f.url;
    auto slash = f.url.rfind('/');
    m.name = slash == std::string::npos ? f.url : f.url.substr(slash + 1);
    m.checksum = f.checksum;
    m.filesize = f.filesize;
    return std::optional<MediaFile>(std::move(m));
}

} // namespace jw::api

/*
 * Sends media-links queries through HttpClient and hands the answer body to read_media_answer.
 * find_media_file builds the URL from the client's base and media_links_target, collects the body
 * up to max_answer_bytes, and maps the statuses: 404 to no file, and any other non-2xx to an error
 * text. media_links_configured checks an address's host with curl's URL parser.
 */
#include "jw/api/media_links.hpp"

#include "util/sys_error.hpp"

#include <curl/curl.h>

namespace jw::api {

bool media_links_configured(std::string_view address) {
    CURLU* url = curl_url();
    if (!url)
        return false;
    char* part = nullptr;
    const std::string text(address);
    // Without a scheme the address is still a host name ("media.example").
    const bool read = curl_url_set(url, CURLUPART_URL, text.c_str(),
                                   CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                      curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK;
    // part is read only when both calls succeeded. A failed parse leaves the host empty, and the
    // result is false.
    std::string host = read ? part : "";
    curl_free(part);
    curl_url_cleanup(url);
    if (host.ends_with('.'))
        host.pop_back(); // the same name, written fully qualified
    if (host.empty())
        return false;
    for (char& c : host)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return host != "example" && !host.ends_with(".example");
}

std::string media_links_target(std::string_view pub, std::string_view issue,
                               std::string_view language, std::string_view format) {
    // Each value is form-encoded, so a "&" or a space in it cannot add or split parameters.
    std::string t = "/apis/pub-media/GETPUBMEDIALINKS?output=json&alllangs=0";
    t += "&pub=" + form_encode(pub);
    t += "&issue=" + form_encode(issue);
    t += "&langwritten=" + form_encode(language);
    t += "&fileformat=" + form_encode(format);
    return t;
}

std::expected<std::optional<MediaFile>, std::string>
find_media_file(HttpClient& client, std::string_view pub, std::string_view issue,
                std::string_view language, std::string_view format) {
    const std::string url =
        client.media_links_base() + media_links_target(pub, issue, language, format);
    std::string body;
    bool too_large = false;
    // A non-2xx status stops the request before its body is read, and get still answers that
    // status.
    auto status = client.get(
        url, true, [](long s) { return s >= 200 && s <= 299; },
        [&](std::span<const char> chunk) {
            // Going past the cap stops the transfer. get then answers the 2xx status, so the
            // overflow is told apart below by too_large.
            if (body.size() + chunk.size() > max_answer_bytes) {
                too_large = true;
                return false;
            }
            body.append(chunk.data(), chunk.size());
            return true;
        });
    if (!status)
        return std::unexpected(status.error());
    // A 404 means the issue is not published yet, which is not a failure.
    if (*status == 404)
        return std::optional<MediaFile>{};
    if (*status < 200 || *status > 299)
        return std::unexpected(std::string(publisher_site) + " a répondu " +
                               std::to_string(*status));
    // This is checked after the status, because a stop by the chunk handler still comes back as a
    // 2xx status.
    if (too_large)
        return std::unexpected(util::answer_too_large_text(max_answer_bytes));
    return read_media_answer(body, language, format);
}

} // namespace jw::api

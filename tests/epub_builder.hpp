/*
 * Builds small EPUB issues in memory for tests. Each issue has a mimetype entry, a container
 * pointing at OEBPS/content.opf, a package whose manifest and spine list the documents in order,
 * and the documents themselves, each compressed with its own method.
 */
#pragma once

// EPUB issues built in memory for tests, on the test ZIP writer.

#include "zip_writer.hpp"

#include <string>
#include <vector>

namespace testepub {

struct Doc {
    std::string href; // relative to OEBPS/
    std::string html;
    // Lets a test store a document uncompressed instead of deflated.
    testzip::Method method = testzip::Method::deflated;
};

inline std::string xhtml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta charset=\"utf-8\"/>"
           "<title>t</title></head><body>" +
           body + "</body></html>";
}

// Defaults to the path that add_issue writes the package to.
inline std::string container(const std::string& opf_path = "OEBPS/content.opf") {
    return "<?xml version=\"1.0\"?><container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
           "<rootfile full-path=\"" +
           opf_path + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

// A package whose manifest names every document "d<i>" and whose spine lists
// them in order.
inline std::string package(const std::vector<Doc>& docs) {
    std::string manifest, spine;
    for (std::size_t i = 0; i < docs.size(); ++i) {
        manifest += "<item id=\"d" + std::to_string(i) + "\" href=\"" + docs[i].href +
                    "\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"d" + std::to_string(i) + "\"/>\n";
    }
    return "<?xml version=\"1.0\"?><package version=\"3.0\"><manifest>\n" + manifest +
           "</manifest><spine>\n" + spine + "</spine></package>";
}

inline void add_issue(testzip::Writer& zip, const std::vector<Doc>& docs) {
    // The mimetype is added first and stored uncompressed, as EPUB readers expect.
    zip.add("mimetype", "application/epub+zip", testzip::Method::stored);
    zip.add("META-INF/container.xml", container());
    zip.add("OEBPS/content.opf", package(docs));
    for (const Doc& d : docs) {
        zip.add("OEBPS/" + d.href, d.html, d.method);
    }
}

// Returns the finished archive's bytes; the writer is local, so each call builds a separate
// archive.
inline std::vector<std::uint8_t> issue(const std::vector<Doc>& docs) {
    testzip::Writer zip;
    add_issue(zip, docs);
    return zip.finish();
}

} // namespace testepub

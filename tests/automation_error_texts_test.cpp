// Every common cause of a failed transfer or file operation, produced for
// real, reaches the user as its French sentence followed by the component's
// own text.

#include "automation/check.hpp"
#include "config/atomic_write.hpp"
#include "jw/api/download.hpp"
#include "jw/api/media_links.hpp"
#include "util/sys_error.hpp"

#include "docstore_temp_dir.hpp"
#include "in_child.hpp"
#include "loopback_server.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace jw::api;
namespace fs = std::filesystem;

namespace {

// A listening socket on 127.0.0.1 that nobody accepts from.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    Listener() {
        // Zero-initialising leaves sin_port at 0, so bind takes any free loopback port;
        // getsockname then reads back the port that was chosen.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // Closing the socket ends the listening, so a later connect to this port is refused;
    // ConnectionRefused relies on this.
    ~Listener() { ::close(fd); }
};

// Returns the component's error text, or "status N" when the request succeeds, so a test that
// expected an error shows the status in its failure message.
std::string get_error(HttpClient& client, const std::string& url) {
    auto r = client.get(
        url, true, [](long) { return true; }, [](std::span<const char>) { return true; });
    return r ? "status " + std::to_string(*r) : r.error();
}

// In a child: a private mount namespace with a small tmpfs on `dir`.
std::string mount_tmpfs(const fs::path& dir, const char* options) {
    // Without root, a new user namespace maps the caller's uid to root inside it, which allows a
    // new mount namespace; as root, only the mount namespace is new. Each failing step returns a
    // short tag, and an empty string means the tmpfs is mounted.
    if (::geteuid() != 0) {
        const uid_t uid = ::geteuid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "unshare";
        // setgroups must be denied before an unprivileged process may write its uid_map.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return "unshare";
    }
    // Making the whole tree recursively private keeps the tmpfs below from propagating back to the
    // parent's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "private";
    if (::mount("tvl-test", dir.c_str(), "tmpfs", 0, options) != 0)
        return "mount";
    return {};
}

struct ErrorTexts : TempDirTest {
    LoopbackServer server;
    HttpClient client;
    // 256 KiB is larger than the 64 KiB tmpfs of DiskFull, so the download cannot fit there.
    std::string payload = std::string(256 * 1024, 'p');
    void SetUp() override {
        TempDirTest::SetUp();
        client.allow_loopback_http(true);
        server.server.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload, "application/epub+zip");
        });
        server.server.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            // Redirects to itself, so the client follows it until it reaches its redirect limit.
            res.set_redirect("/loop");
        });
    }
    // Downloads the payload to folder/2027-01/, a subfolder not created here, and returns "ok" or
    // the error text.
    std::string download_into(const fs::path& folder) {
        MediaFile f{"t", server.base() + "/file", "mwb_F_202701.epub", std::nullopt,
                    payload.size()};
        auto r = download_file(client, f, folder / "2027-01" / "mwb_F_202701.epub");
        return r ? "ok" : r.error();
    }
};

} // namespace

TEST_F(ErrorTexts, NameNotFound) {
    // The .invalid top-level name is reserved and never resolves, so the lookup fails wherever the
    // test runs.
    EXPECT_TRUE(
        get_error(client, "http://tvl-test.invalid/x")
            .starts_with("Serveur introuvable : ce nom n’existe pas ou le réseau est coupé ("))
        << get_error(client, "http://tvl-test.invalid/x");
}

TEST_F(ErrorTexts, ConnectionRefused) {
    int port;
    {
        // The port is bound, then freed when the block ends, so nothing listens on it when the
        // request is made.
        Listener closed;
        port = closed.port;
    }
    const auto text = get_error(client, "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_TRUE(text.starts_with("Connexion refusée : le serveur ne répond pas à cette adresse ("))
        << text;
    // The component's own text follows the sentence and closes the parenthesis.
    EXPECT_TRUE(text.ends_with(")")) << text;
}

TEST_F(ErrorTexts, ServerThatNeverAnswersTimesOut) {
    // It listens but never accepts, so the connection sits in the backlog and no reply ever comes;
    // the 800 ms timeout keeps the test short.
    Listener silent;
    client.set_limits({.query_timeout = std::chrono::milliseconds(800)});
    const auto text = get_error(client, "http://127.0.0.1:" + std::to_string(silent.port) + "/");
    EXPECT_TRUE(text.starts_with("Délai dépassé : le serveur n’a pas répondu à temps (")) << text;
}

TEST_F(ErrorTexts, SelfSignedCertificateIsRefused) {
    const fs::path key = dir / "key.pem", cert = dir / "cert.pem";
    // A throwaway self-signed key and certificate, valid for one day and made with the openssl
    // command-line tool; the test stops at once if the command fails.
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-keyout '" +
        key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM), 1);
    Listener tls;
    // Serves one TLS handshake on the first connection; join below waits for it, so the client
    // must connect exactly once.
    std::thread serve([&] {
        const int c = ::accept(tls.fd, nullptr, nullptr);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, c);
        SSL_accept(ssl); // the client gives up at the certificate
        SSL_free(ssl);
        ::close(c);
    });
    const auto text = get_error(client, "https://127.0.0.1:" + std::to_string(tls.port) + "/");
    serve.join();
    // Freed only after the join, because the thread's SSL_new uses the context.
    SSL_CTX_free(ctx);
    EXPECT_TRUE(text.starts_with("Certificat du serveur refusé : la connexion n’est pas sûre ("))
        << text;
}

TEST_F(ErrorTexts, RedirectLoop) {
    const auto text = get_error(client, server.base() + "/loop");
    EXPECT_TRUE(text.starts_with("Trop de redirections")) << text;
    // The component's text carries the limit of 10 redirects.
    EXPECT_NE(text.find("(Maximum (10) redirects followed"), std::string::npos) << text;
}

TEST_F(ErrorTexts, AnswerTooLargeAndUnreadable) {
    std::string body;
    // The handler captures body by reference, so reassigning body changes the next answer without
    // registering the handler again.
    server.server.Get("/apis/pub-media/GETPUBMEDIALINKS",
                      [&](const httplib::Request&, httplib::Response& res) {
                          res.set_content(body, "application/json");
                      });
    client.set_media_links_base(server.base());
    // One byte past max_answer_bytes is the smallest answer that is too large.
    body = std::string(max_answer_bytes + 1, ' ');
    auto r = find_media_file(client, "mwb", "202701", "F", "EPUB");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Réponse trop volumineuse : plus de 8 Mio, la limite acceptée");
    // Not valid JSON.
    body = "{\"files\": nope}";
    r = find_media_file(client, "mwb", "202701", "F", "EPUB");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(
        r.error().starts_with("Réponse illisible : le serveur a envoyé une réponse inattendue ("))
        << r.error();
}

// The disk-full and read-only cases mount a real tmpfs in a private mount
// namespace of a child process.
TEST_F(ErrorTexts, DiskFull) {
    fs::create_directories(dir / "small");
    // The mount is made in a child process, so the namespace and the tmpfs go away with it; a
    // failure tag starts with "skip" and turns into a skipped test.
    const auto text = in_child([&] {
        if (auto failed = mount_tmpfs(dir / "small", "size=64k"); !failed.empty())
            return "skip " + failed;
        return download_into(dir / "small");
    });
    if (text.starts_with("skip"))
        GTEST_SKIP() << "no private mount namespace here: " << text;
    // The 256 KiB payload overflows the 64 KiB tmpfs.
    EXPECT_EQ(text, "Disque plein : libérez de la place puis réessayez (Aucun espace disponible "
                    "sur le périphérique)");
}

TEST_F(ErrorTexts, ReadOnlyFolder) {
    fs::create_directories(dir / "ro");
    const auto text = in_child([&] {
        if (auto failed = mount_tmpfs(dir / "ro", "size=64k,mode=0777"); !failed.empty())
            return "skip " + failed;
        // Remounted read-only in place, so the folder exists but no write under it can succeed.
        if (::mount(nullptr, (dir / "ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("skip remount");
        // The download, and the writes of the shared folder and the backups.
        const std::uint8_t byte = 1;
        // One byte written to a devices subfolder that does not exist on the read-only tmpfs.
        auto written = config::atomic_write(dir / "ro" / "devices" / "a.qvk", {&byte, 1});
        // Both results are joined with "|" so that one comparison checks both texts.
        return download_into(dir / "ro") + "|" + (written ? "ok" : written.error().message);
    });
    if (text.starts_with("skip"))
        GTEST_SKIP() << "no private mount namespace here: " << text;
    const std::string ro = "Emplacement en lecture seule : rien ne peut y être écrit (Système de "
                           "fichiers en lecture seule)";
    EXPECT_EQ(text, ro + "|" + ro);
}

TEST_F(ErrorTexts, AccessDenied) {
    // A folder its user may not write into; as root, the child gives up root
    // first (root would write anyway).
    fs::create_directories(dir / "locked");
    // Read and execute for everyone, write for no one.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    // Others need read and execute on the temporary folder, so a child that has dropped to another
    // uid can still reach locked.
    fs::permissions(dir, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    const auto text = in_child([&] {
        // setgid has to come before setuid, because once root is given up, setgid is no longer
        // allowed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::string("setuid");
        return download_into(dir / "locked");
    });
    // Restores the owner's rights so the temporary folder can be removed afterwards.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(text, "Accès refusé : vous n’avez pas le droit d’écrire ou de lire ici (Permission "
                    "refusée)");
}

TEST_F(ErrorTexts, MissingFileOrFolder) {
    auto r = automation::read_import_file(dir / "nowhere" / "mwb_F_202701.epub");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Fichier ou dossier introuvable (Aucun fichier ou dossier de ce nom)");
    std::error_code ec;
    // The error_code overload reports the missing folder through ec instead of throwing, and
    // error_code_text must give the same sentence as read_import_file.
    fs::directory_iterator(dir / "nowhere", ec);
    EXPECT_EQ(util::error_code_text(ec),
              "Fichier ou dossier introuvable (Aucun fichier ou dossier de ce nom)");
}

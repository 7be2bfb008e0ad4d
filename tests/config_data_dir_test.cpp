/*
 * Tests how the data folder is chosen and guarded. resolve_data_dir takes QUORVEL_DATA_DIR, else
 * XDG_DATA_HOME, else HOME/.local/share, and creates the folder with mode 0700; documents_dir
 * reads XDG_DOCUMENTS_DIR from user-dirs.dirs. keep_data_dir registers a folder and a claim check
 * that each private write into it must pass, and own_files_unchanged reports whether files this
 * process wrote there were changed by others. Errors carry a French message and an optional cause.
 * EnvTest clears the four variables these functions read and restores them afterwards, so neither
 * test order nor the caller's environment leaks in.
 */
#include "config/data_dir.hpp"

#include "config/atomic_write.hpp"

#include "in_child.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts them back after.
class EnvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("quorvel-dd-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Each variable is saved with nullopt for unset, so TearDown can tell an unset variable
        // from an empty one.
        for (const char* name : {"QUORVEL_DATA_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (auto& [name, v] : saved) {
            if (v) {
                ::setenv(name, v->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        fs::remove_all(dir);
    }
    static unsigned mode(const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }

    fs::path dir;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

} // namespace

// The variable's folder is made with all its missing parents, and the folder itself gets mode
// 0700.
TEST_F(EnvTest, DataDirFromTheVariableIsCreatedPrivately) {
    fs::path target = dir / "a" / "b" / "data";
    ::setenv("QUORVEL_DATA_DIR", target.c_str(), 1);
    auto r = config::resolve_data_dir();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, target);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(mode(target), 0700u);

    // Empty counts as unset: never the working folder.
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("QUORVEL_DATA_DIR", "", 1);
    EXPECT_EQ(config::data_dir_override(), std::nullopt);
    // With the override treated as unset, the HOME fallback applies; default_library_dir then
    // builds from the documents folder it is given.
    EXPECT_EQ(config::resolve_data_dir().value(),
              dir / "home" / ".local" / "share" / "app.quorvel.meetings");
    EXPECT_EQ(config::default_library_dir(dir / "docs"), dir / "docs" / "TVL" / "Publications");

    // A relative value is taken against the working folder of the start.
    const fs::path cwd = fs::current_path();
    fs::create_directories(dir / "start");
    fs::current_path(dir / "start");
    // Relative values are resolved against the current folder at the time of the call and
    // normalised, so all three give start/rel/data, and the library default follows the data
    // folder.
    for (const char* rel : {"rel/data", "./rel/data", "rel/../rel/data"}) {
        ::setenv("QUORVEL_DATA_DIR", rel, 1);
        EXPECT_EQ(config::resolve_data_dir().value(), dir / "start" / "rel" / "data") << rel;
        EXPECT_EQ(config::default_library_dir(dir / "docs"),
                  dir / "start" / "rel" / "data" / "Publications");
    }
    ::setenv("QUORVEL_DATA_DIR", ".", 1);
    // "." resolves to the start folder with a trailing separator, as dir / "start" / "" builds it.
    EXPECT_EQ(config::resolve_data_dir().value(), dir / "start" / "");
    fs::current_path(cwd);
}

// library_dir_problem returns nullopt for an absolute path and a French message otherwise: one for
// an empty value, and one quoting the value for relative ones. "~" is not expanded, so
// "~/Publications" counts as relative.
TEST(LibraryDir, OnlyAnAbsoluteFolderIsAccepted) {
    EXPECT_EQ(config::library_dir_problem("/home/u/Publications"), std::nullopt);
    EXPECT_EQ(config::library_dir_problem(""),
              "Le dossier des publications ne peut pas être vide : choisissez un dossier");
    for (const char* rel : {".", "Publications", "./x", "~/Publications"})
        EXPECT_EQ(config::library_dir_problem(rel),
                  std::string("Le dossier des publications doit être un chemin complet, "
                              "commençant par « / » (reçu : « ") +
                      rel + " »)")
            << rel;
}

// XDG_DATA_HOME wins over HOME only when absolute; a relative one is skipped, and so is a
// non-UTF-8 override, each falling back down the chain.
TEST_F(EnvTest, DataDirFromXdgOrHome) {
    ::setenv("HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(config::resolve_data_dir().value(),
              dir / "home" / ".local" / "share" / "app.quorvel.meetings");
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    EXPECT_EQ(config::resolve_data_dir().value(), dir / "xdg" / "app.quorvel.meetings");
    EXPECT_EQ(mode(dir / "xdg" / "app.quorvel.meetings"), 0700u);
    // A relative XDG_DATA_HOME is ignored, as the convention says.
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(config::resolve_data_dir().value(),
              dir / "home" / ".local" / "share" / "app.quorvel.meetings");
    // An invalid QUORVEL_DATA_DIR is not used.
    ::setenv("QUORVEL_DATA_DIR", "\xFF", 1);
    EXPECT_EQ(config::resolve_data_dir().value(),
              dir / "home" / ".local" / "share" / "app.quorvel.meetings");
}

// With no variable set there is no folder to fall back to, and the error has no cause. A regular
// file in the path gives the French not-a-folder text as the cause.
TEST_F(EnvTest, DataDirErrorsNameTheFolderInFrench) {
    auto none = config::resolve_data_dir();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "Aucun dossier personnel où ranger les données : ni "
                                    "XDG_DATA_HOME ni HOME ne désignent un dossier");
    EXPECT_FALSE(none.error().cause);

    { std::ofstream(dir / "file") << "x"; }
    ::setenv("QUORVEL_DATA_DIR", (dir / "file" / "sub").c_str(), 1);
    auto blocked = config::resolve_data_dir();
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message,
              "Impossible de créer le dossier de données " + (dir / "file" / "sub").string());
    EXPECT_EQ(blocked.error().cause,
              "Dossier introuvable : un fichier se trouve à sa place dans le chemin (N’est pas "
              "un dossier)");

    // A parent this user may not write in (another user's folder: root
    // writes anywhere, so the child takes the account "nobody").
    const fs::path parent = dir / "locked";
    fs::create_directories(parent);
    fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    ::setenv("QUORVEL_DATA_DIR", (parent / "data").c_str(), 1);
    // Root ignores permissions, so the child first drops to uid 65534; setuid changes the process
    // for good, which is why it runs in a child. The cause must be the permission-denied text, and
    // no folder may be left behind.
    const std::string refused = in_child([] {
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            return std::string("setuid");
        auto r = config::resolve_data_dir();
        return r ? std::string("made") : r.error().message + " | " + r.error().cause.value_or("");
    });
    EXPECT_EQ(refused, "Impossible de créer le dossier de données " + (parent / "data").string() +
                           " | Accès refusé : vous n’avez pas le droit d’écrire ou de lire ici "
                           "(Permission refusée)");
    EXPECT_FALSE(fs::exists(parent / "data"));
}

// keep_data_dir installs a check run before writes into the data folder: after the folder is made
// again and before the file is written. Private writes recreate a removed folder at 0700, while
// shared writes elsewhere follow the umask and never call the check. When it refuses, writes and
// create_private_dir fail with its error, leaving files and folders as they were.
TEST_F(EnvTest, EveryWriteIntoTheDataFolderAsksItsClaimFirst) {
    const fs::path data = dir / "data";
    ::setenv("QUORVEL_DATA_DIR", data.c_str(), 1);
    ASSERT_TRUE(config::resolve_data_dir());
    // checks counts calls, and first limits the ordering test to the first call.
    int checks = 0;
    bool refuse = false;
    bool first = true;
    config::keep_data_dir(data, [&]() -> std::expected<void, util::Error> {
        // Asked once the folder exists again, before its file is written.
        EXPECT_TRUE(fs::is_directory(data));
        if (first) {
            EXPECT_FALSE(fs::exists(data / "congregation.ydoc"));
        }
        first = false;
        ++checks;
        if (refuse)
            return std::unexpected(util::Error("pris par un autre"));
        return {};
    });

    // The document's save, then the backup copy, each into a removed folder.
    fs::remove_all(data);
    ASSERT_TRUE(config::atomic_write(data / "congregation.ydoc", std::string_view("doc")));
    EXPECT_EQ(mode(data), 0700u);
    EXPECT_GE(checks, 1);
    fs::remove_all(data);
    ASSERT_TRUE(config::create_private_dir(data / "backups"));
    ASSERT_TRUE(config::atomic_write(data / "backups" / "copy.ydoc", std::string_view("doc")));
    EXPECT_EQ(mode(data), 0700u);
    EXPECT_EQ(mode(data / "backups"), 0700u);
    ASSERT_TRUE(config::atomic_write(data / "congregation.ydoc", std::string_view("doc")));
    // Folders elsewhere (a shared folder's) keep the user's usual mode and
    // ask nothing.
    const int before = checks;
    // umask 0022 makes the expected 0755 folder mode certain whatever mask the runner has.
    const mode_t mask = ::umask(0022);
    ASSERT_TRUE(config::atomic_write(dir / "shared" / "devices" / "a.qvk", std::string_view("x"),
                                     config::FileAccess::Shared));
    ::umask(mask);
    EXPECT_EQ(mode(dir / "shared"), 0755u);
    EXPECT_EQ(mode(dir / "shared" / "devices"), 0755u);
    EXPECT_EQ(checks, before);

    // Refused: nothing is written or made in the folder, elsewhere goes on.
    refuse = true;
    auto w = config::atomic_write(data / "congregation.ydoc", std::string_view("other"));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message, "pris par un autre");
    std::ifstream in(data / "congregation.ydoc");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "doc");
    fs::remove_all(data / "backups");
    ASSERT_FALSE(config::create_private_dir(data / "backups"));
    EXPECT_FALSE(fs::exists(data / "backups"));
    // check_claim_for applies the check only to paths inside the data folder; others pass.
    ASSERT_FALSE(config::check_claim_for(data / "automation-log.json"));
    ASSERT_TRUE(config::check_claim_for(dir / "shared" / "devices" / "a.qvk"));
    ASSERT_TRUE(config::atomic_write(dir / "shared" / "devices" / "a.qvk", std::string_view("y"),
                                     config::FileAccess::Shared));
    // The data folder holds only the ydoc: the refused backups folder was never made.
    EXPECT_EQ(fs::directory_iterator(data)->path().filename(), "congregation.ydoc");
    // An empty folder and an empty check unregister both, so later tests run without a claim
    // check.
    config::keep_data_dir({}, {});
}

// documents_dir returns HOME when there is no user-dirs.dirs, otherwise XDG_DOCUMENTS_DIR with
// $HOME expanded and \" unescaped. An absolute value is taken as it is, while a relative value, a
// bare "$HOME/" or a missing key falls back to home. XDG_CONFIG_HOME chooses where the file is
// read, and without HOME the result is nullopt.
TEST_F(EnvTest, DocumentsFolderFromUserDirs) {
    fs::path home = dir / "home";
    fs::create_directories(home / ".config");
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(config::documents_dir(), home); // no user-dirs.dirs: the home folder

    const struct {
        const char* file;
        fs::path expected;
    } cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n",
         home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Mes \\\"docs\\\"\"\n", home / "Mes \"docs\""},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", home},
        {"XDG_MUSIC_DIR=\"$HOME/Musique\"\n", home},
    };
    for (const auto& c : cases) {
        std::ofstream(home / ".config" / "user-dirs.dirs") << c.file;
        EXPECT_EQ(config::documents_dir(), c.expected) << c.file;
    }
    fs::create_directories(dir / "cfg");
    std::ofstream(dir / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    EXPECT_EQ(config::documents_dir(), home / "Dokumente");

    ::unsetenv("HOME");
    EXPECT_EQ(config::documents_dir(), std::nullopt);
}

// Runs in a child with a 20 s alarm in case the FIFO or the /dev/zero link blocks or never ends.
// Each of these, and a file one byte over max_user_dirs_size, must be skipped unread, so
// documents_dir returns home as if there were no file.
TEST_F(EnvTest, UserDirsThatIsNoRegularFileOrTooLargeIsNotReadAndHoldsNothing) {
    fs::path home = dir / "home";
    fs::create_directories(home / ".config");
    ::setenv("HOME", home.c_str(), 1);
    const fs::path file = home / ".config" / "user-dirs.dirs";
    // Each would hold the start: a FIFO with no writer, a device without end.
    const auto outcome = in_child([&] {
        ::alarm(20);
        std::string out;
        if (::mkfifo(file.c_str(), 0600) != 0)
            return std::string("mkfifo");
        out += config::documents_dir() == home ? "fifo:home " : "fifo:other ";
        fs::remove(file);
        fs::create_symlink("/dev/zero", file);
        out += config::documents_dir() == home ? "zero:home " : "zero:other ";
        fs::remove(file);
        { std::ofstream(file) << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"; }
        fs::resize_file(file, config::max_user_dirs_size + 1);
        out += config::documents_dir() == home ? "large:home" : "large:other";
        return out;
    });
    EXPECT_EQ(outcome, "fifo:home zero:home large:home");
}

// own_files_unchanged stays true until a file this process wrote directly in the data folder is
// replaced or modified by another. Removal alone does not count, files in subfolders are ignored,
// a rewrite by this process records the file again, and clearing keep_data_dir forgets them all.
TEST_F(EnvTest, FilesWrittenInTheDataFolderAreKnownUntilAnotherWritesOverThem) {
    const fs::path data = dir / "data";
    fs::create_directories(data);
    config::keep_data_dir(data, [] { return std::expected<void, util::Error>{}; });
    EXPECT_TRUE(config::own_files_unchanged());
    ASSERT_TRUE(config::atomic_write(data / "device.json", std::string_view("{}")));
    ASSERT_TRUE(config::atomic_write(data / "congregation.ydoc", std::string_view("doc")));
    // Below the folder: not this check's (backups come and go).
    ASSERT_TRUE(config::atomic_write(data / "backups" / "a.ydoc", std::string_view("doc")));
    EXPECT_TRUE(config::own_files_unchanged());
    fs::remove(data / "backups" / "a.ydoc");
    EXPECT_TRUE(config::own_files_unchanged());
    // Removed: nobody's file in its place.
    fs::remove(data / "congregation.ydoc");
    EXPECT_TRUE(config::own_files_unchanged());
    // Written again by this process: still its own.
    ASSERT_TRUE(config::atomic_write(data / "congregation.ydoc", std::string_view("doc2")));
    EXPECT_TRUE(config::own_files_unchanged());

    // Another program's save (a new file under the name), or a write into
    // the file itself.
    const std::function<void()> others[] = {
        [&] {
            std::ofstream(data / "congregation.other") << "theirs";
            fs::rename(data / "congregation.other", data / "congregation.ydoc");
        },
        [&] { std::ofstream(data / "device.json", std::ios::app) << " "; },
    };
    for (const auto& other : others) {
        ASSERT_TRUE(config::atomic_write(data / "device.json", std::string_view("{}")));
        ASSERT_TRUE(config::atomic_write(data / "congregation.ydoc", std::string_view("doc")));
        EXPECT_TRUE(config::own_files_unchanged());
        other();
        EXPECT_FALSE(config::own_files_unchanged());
    }
    // Forgotten with the folder.
    config::keep_data_dir({}, {});
    EXPECT_TRUE(config::own_files_unchanged());
}

// path_text replaces each invalid byte with the UTF-8 encoding of U+FFFD and leaves valid UTF-8
// unchanged.
TEST_F(EnvTest, PathTextReplacesInvalidBytes) {
    EXPECT_EQ(config::path_text("/a/\xFF/b"), "/a/\xEF\xBF\xBD/b");
    EXPECT_EQ(config::path_text("/d/é"), "/d/é");
}

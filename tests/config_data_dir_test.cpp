#include "config/data_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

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
    EXPECT_EQ(config::resolve_data_dir().value(),
              dir / "home" / ".local" / "share" / "app.quorvel.meetings");
    EXPECT_EQ(config::default_library_dir(dir / "docs"), dir / "docs" / "TVL" / "Publications");

    // A relative value is taken against the working folder of the start.
    const fs::path cwd = fs::current_path();
    fs::create_directories(dir / "start");
    fs::current_path(dir / "start");
    for (const char* rel : {"rel/data", "./rel/data", "rel/../rel/data"}) {
        ::setenv("QUORVEL_DATA_DIR", rel, 1);
        EXPECT_EQ(config::resolve_data_dir().value(), dir / "start" / "rel" / "data") << rel;
        EXPECT_EQ(config::default_library_dir(dir / "docs"),
                  dir / "start" / "rel" / "data" / "Publications");
    }
    ::setenv("QUORVEL_DATA_DIR", ".", 1);
    EXPECT_EQ(config::resolve_data_dir().value(), dir / "start" / "");
    fs::current_path(cwd);
}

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

TEST_F(EnvTest, DataDirErrors) {
    auto none = config::resolve_data_dir();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "app data dir");

    { std::ofstream(dir / "file") << "x"; }
    ::setenv("QUORVEL_DATA_DIR", (dir / "file" / "sub").c_str(), 1);
    auto blocked = config::resolve_data_dir();
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "data dir");
}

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

TEST_F(EnvTest, PathTextReplacesInvalidBytes) {
    EXPECT_EQ(config::path_text("/a/\xFF/b"), "/a/\xEF\xBF\xBD/b");
    EXPECT_EQ(config::path_text("/d/é"), "/d/é");
}

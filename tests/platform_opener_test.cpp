// The opener's failures, produced for real: a path gone since, and a system
// that has no application for folders or for a kind of file (its application
// lists pointed at an empty folder).

#include "platform/opener.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Opener : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("quorvel-opener-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "no-apps");
        // Read by GIO at its first look-up, before any test opens anything.
        ::setenv("XDG_DATA_HOME", (root / "no-apps").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "no-apps").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "no-apps").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "no-apps").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(root); }
    static inline fs::path root;
};

} // namespace

TEST_F(Opener, FailuresReadAsFrenchSentencesWithTheSystemsText) {
    const fs::path folder = root / "dossier";
    fs::create_directories(folder);
    const fs::path file = root / "copie.ydoc";
    { std::ofstream(file) << "x"; }
    const fs::path gone = root / "parti.pdf";

    struct Case {
        const char* what;
        std::expected<void, std::string> result;
        std::string text;
    };
    const Case cases[] = {
        {"a folder", platform::open_path(folder),
         "Aucune application n’est installée pour ouvrir les dossiers (No application is "
         "registered as handling this file)"},
        {"a file", platform::open_path(file),
         "Aucune application n’est installée pour ouvrir ce type de fichier (No application is "
         "registered as handling this file)"},
        {"a file gone", platform::open_path(gone),
         "Fichier ou dossier introuvable (Aucun fichier ou dossier de ce nom)"},
        {"a file gone, shown", platform::reveal(gone),
         "Impossible d’afficher " + gone.string() +
             " : Fichier ou dossier introuvable (Aucun fichier ou dossier de ce nom)"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error(), c.text) << c.what;
    }
}

/*
 * Tests the texts the program shows when it cannot start: a damaged document, a folder already
 * taken by another window, and an unreadable `device.json`. The fixture encodes a valid one-entry
 * document and gets the store's real open error for any bytes written as the document file. Each
 * damaged-document case lays out backups whose newest is damaged too. It checks that the text
 * names the file, the folder and the newest good backup, and gives the French instructions without
 * English error words. It also checks that no file is changed or added.
 */
#include "app/startup.hpp"

#include "config/config_store.hpp"
#include "docstore/doc_store.hpp"
#include "docstore_temp_dir.hpp"
#include "name_holders.hpp"
#include "ydoc/doc.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class StartupTextTest : public TempDirTest {
  protected:
    std::string good_document() {
        // Replica 9 writes one settings entry, and the result is encoded as update bytes.
        ydoc::Doc d(9);
        d.write("", [](ydoc::WriteTxn& t) {
            t.set("settings", "name", ydoc::Any(std::string("Nord")));
        });
        auto b = d.encode_state_as_update();
        return std::string(b.begin(), b.end());
    }
    // The store's own error for a file that `bytes` stands for.
    util::Error open_error(const std::string& bytes) {
        put(dir / "congregation.ydoc", bytes);
        auto r = docstore::DocStore::open(dir);
        EXPECT_FALSE(r);
        return r ? util::Error("opened") : r.error();
    }
};

} // namespace

TEST_F(StartupTextTest, ADamagedDocumentNamesTheFileTheFolderAndTheNewestGoodBackup) {
    const std::string good = good_document();
    const std::string half = good.substr(0, good.size() / 2);
    const std::string zeros(4096, '\0'); // what a crash can leave behind
    const struct {
        const char* name;
        std::string document;
        std::string newest_backup; // damaged too: not the one to put back
    } cases[] = {
        {"document cut in half, newest backup cut in half", half, half},
        {"document of zeros, newest backup cut in half", zeros, half},
        {"document cut in half, newest backup of zeros", half, zeros},
        {"document of zeros, newest backup of zeros", zeros, zeros},
        {"document with zeros after it, newest backup too", good + zeros, good + zeros},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder, so files left by one case cannot affect the next.
        fs::remove_all(dir);
        fs::create_directories(dir / "backups");
        // The last-named backup holds the case's damaged bytes. The text must skip it and name the
        // one before it.
        const std::map<fs::path, std::string> files = {
            {dir / "backups" / "congregation-2025-02-01-18-30.ydoc", good},
            {dir / "backups" / "congregation-2025-02-03-20-05.ydoc", good},
            {dir / "backups" / "congregation-2025-02-04-09-00.ydoc", c.newest_backup},
        };
        for (const auto& [path, bytes] : files)
            put(path, bytes);

        const std::string text = app::damaged_document_text(dir, open_error(c.document));
        for (const std::string& part :
             {std::string("congregation.ydoc"), dir.string(), std::string("laissé tel quel"),
              (dir / "backups" / "congregation-2025-02-03-20-05.ydoc").string(),
              std::string(docstore::undecodable_text), std::string("renommez congregation.ydoc"),
              std::string("« Restaurer une sauvegarde »")})
            EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << part << "\n" << text;
        // The damaged newest backup must not be offered at all, not even by its timestamp.
        EXPECT_EQ(text.find("2025-02-04"), std::string::npos) << c.name << "\n" << text;
        // The underlying store errors are in English, and none of those words may leak into the
        // shown text.
        for (const char* english : {"unexpected", "update", "Command"})
            EXPECT_EQ(text.find(english), std::string::npos) << c.name << ": " << english;
        // Every file as it was, and nothing added.
        EXPECT_EQ(slurp(dir / "congregation.ydoc"), c.document) << c.name;
        for (const auto& [path, bytes] : files)
            EXPECT_EQ(slurp(path), bytes) << c.name << ": " << path;
        // The three backups plus the document file are the only regular files. Anything more would
        // mean the text-building step wrote something.
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            count += entry.is_regular_file();
        EXPECT_EQ(count, files.size() + 1) << c.name;
    }
}

TEST_F(StartupTextTest, WithoutABackupItSaysSoAndHowToStartAgain) {
    // An empty document with no backups folder at all must give the "no readable backup" text.
    // That text names the backups folder and offers an empty document.
    const std::string text = app::damaged_document_text(dir, open_error(""));
    EXPECT_NE(text.find("Aucune sauvegarde lisible"), std::string::npos) << text;
    EXPECT_NE(text.find((dir / "backups").string()), std::string::npos) << text;
    EXPECT_NE(text.find("document vide"), std::string::npos) << text;
}

TEST_F(StartupTextTest, AFolderTakenByAnotherWindowIsNamedWithWhatToDo) {
    const std::string text = app::taken_over_text(dir);
    EXPECT_NE(text.find(dir.string()), std::string::npos);
    EXPECT_NE(text.find("Une autre fenêtre de TVL"), std::string::npos);
    EXPECT_NE(text.find("fermez cette fenêtre"), std::string::npos);
}

TEST_F(StartupTextTest, AnUnreadableDeviceJsonNamesTheFolderAndWhatToDo) {
    // What the settings store answers for the things found in its place.
    const fs::path device = dir / "device.json";
    const struct {
        NameHolder holder;
        std::string cause;
    } cases[] = {
        {fifo_holder, "ce n’est pas un fichier ordinaire"},
        {zero_link, "ce n’est pas un fichier ordinaire"},
        {folder_holder, "Est un dossier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder.kind);
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_NO_FATAL_FAILURE(c.holder.make(device));
        // Each holder kind occupies `device.json`, so opening the settings store fails with a
        // cause the text must repeat.
        auto opened = config::ConfigStore::open(dir, dir);
        ASSERT_FALSE(opened);
        const std::string text = app::unreadable_settings_text(dir, opened.error());
        EXPECT_TRUE(text.starts_with("device.json illisible : ")) << text;
        for (const std::string& part :
             {c.cause, dir.string(), std::string("laissé tel quel"),
              std::string("Remettez à sa place"), std::string("déplacez-le hors du dossier"),
              std::string("« Rejoindre un espace »")})
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        // Left as it was.
        struct stat st {};
        // `lstat` inspects a link itself rather than what it points to, confirming that the holder
        // was left in place and is still not a regular file.
        ASSERT_EQ(::lstat(device.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

#include "app/startup.hpp"

#include "docstore/doc_store.hpp"
#include "docstore_temp_dir.hpp"
#include "ydoc/doc.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class StartupTextTest : public TempDirTest {
  protected:
    std::string good_document() {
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
    fs::create_directories(dir / "backups");
    put(dir / "backups" / "congregation-2025-02-01-18-30.ydoc", good);
    put(dir / "backups" / "congregation-2025-02-03-20-05.ydoc", good);
    // The newest is itself cut short: not the one to put back.
    put(dir / "backups" / "congregation-2025-02-04-09-00.ydoc", good.substr(0, good.size() / 2));

    const std::string text =
        app::damaged_document_text(dir, open_error(good.substr(0, good.size() / 2)));
    for (const std::string& part :
         {std::string("congregation.ydoc"), dir.string(), std::string("laissé tel quel"),
          (dir / "backups" / "congregation-2025-02-03-20-05.ydoc").string(),
          std::string(docstore::undecodable_text), std::string("renommez congregation.ydoc"),
          std::string("« Restaurer une sauvegarde »")})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find("2025-02-04"), std::string::npos) << text;
    for (const char* english : {"unexpected", "update", "Command"})
        EXPECT_EQ(text.find(english), std::string::npos) << english << "\n" << text;
}

TEST_F(StartupTextTest, WithoutABackupItSaysSoAndHowToStartAgain) {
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

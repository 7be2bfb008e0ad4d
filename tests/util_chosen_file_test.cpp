/*
 * Tests util::read_chosen_file and util::write_chosen_file on FIFOs, links, devices, folders,
 * missing paths, an oversized file and a nearly full filesystem. Each refusal is an error string
 * naming the file, its folder and the reason, and it ends with the advice passed in. Cases that
 * could block run through bounded in a child process, so a hang shows as a failed comparison. The
 * write tests also check side effects: nothing reaches a FIFO, links and folders stay as they
 * were, and a failed write leaves the old file and the folder listing unchanged.
 */
#include "util/chosen_file.hpp"
#include "util/regular_file.hpp"

#include "docstore_temp_dir.hpp"
#include "in_child.hpp"
#include "name_holders.hpp"
#include "small_fs.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view advice = "Choisissez un autre fichier";

// Runs `body` in a child that SIGALRM ends after 20 s: a read or a write that
// blocks shows as "<hung>" instead of holding the test for ever.
std::string bounded(const std::function<std::string()>& body) {
    const std::string out = in_child([&] {
        ::alarm(20);
        return "done:" + body();
    });
    // Five is the length of "done:". A child ended by the alarm never prints that prefix, so its
    // output maps to "<hung>".
    return out.starts_with("done:") ? out.substr(5) : "<hung>";
}

std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

class ChosenFileTest : public TempDirTest {};

} // namespace

TEST_F(ChosenFileTest, AReadRefusesAtOnceWhatIsNoRegularFileOrTooLarge) {
    const fs::path fifo = dir / "fifo.ydoc";
    ASSERT_NO_FATAL_FAILURE(fifo_holder.make(fifo));
    fs::create_symlink(fifo, dir / "to-fifo.ydoc");
    zero_link.make(dir / "zero.ydoc");
    fs::create_directories(dir / "folder.ydoc");
    const fs::path big = dir / "big.epub";
    { std::ofstream(big).put('x'); }
    // 3 << 20 is 3145728, the limit passed below. The file is one byte past it, so it is refused
    // for its size alone.
    fs::resize_file(big, (std::size_t{3} << 20) + 1);
    const struct {
        fs::path path;
        std::string reason;
    } cases[] = {
        {fifo, "ce n’est pas un fichier ordinaire"},
        {dir / "to-fifo.ydoc", "ce n’est pas un fichier ordinaire"},
        {dir / "zero.ydoc", "ce n’est pas un fichier ordinaire"},
        {"/dev/zero", "ce n’est pas un fichier ordinaire"},
        {dir / "folder.ydoc", "ce n’est pas un fichier ordinaire"},
        {big, "fichier trop grand (plus de 3 Mo)"},
        {dir / "absent.ydoc", "Fichier ou dossier introuvable"},
    };
    // The expected text is built from the path's own filename and parent, followed by the reason.
    // What follows the reason is checked only through the advice suffix.
    for (const auto& c : cases) {
        const std::string got = bounded([&] {
            auto r = util::read_chosen_file(c.path, std::size_t{3} << 20, advice);
            return r ? std::string("<read>") : r.error();
        });
        const std::string name = c.path.filename().string();
        const std::string folder = c.path.parent_path().string();
        EXPECT_TRUE(got.starts_with("Impossible de lire « " + name + " » (dossier " + folder +
                                    ") : " + c.reason))
            << got;
        EXPECT_TRUE(got.ends_with(". Choisissez un autre fichier")) << got;
    }
}

TEST_F(ChosenFileTest, AReadOfARegularFileThroughALinkGivesItsBytes) {
    put(dir / "a.ydoc", "contenu");
    fs::create_symlink(dir / "a.ydoc", dir / "lien.ydoc");
    for (const fs::path& p : {dir / "a.ydoc", dir / "lien.ydoc"}) {
        auto r = util::read_chosen_file(p, 7, advice);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, bytes("contenu"));
    }
    // The limit is inclusive: "contenu" is 7 bytes, so a limit of 7 reads it and a limit of 6
    // refuses it.
    EXPECT_FALSE(util::read_chosen_file(dir / "a.ydoc", 6, advice));
}

TEST_F(ChosenFileTest, AWriteRefusesBeforeWritingWhatIsNoRegularFile) {
    const fs::path fifo = dir / "fifo.csv";
    ASSERT_NO_FATAL_FAILURE(fifo_holder.make(fifo));
    fs::create_symlink(fifo, dir / "to-fifo.csv");
    null_link.make(dir / "null.ydoc");
    fs::create_directories(dir / "folder.csv");
    // A reader on the FIFO: an open for writing would not wait, and anything
    // written would reach it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const struct {
        fs::path path;
        std::string reason;
    } cases[] = {
        {fifo, "ce n’est pas un fichier ordinaire"},
        {dir / "to-fifo.csv", "ce n’est pas un fichier ordinaire"},
        {dir / "null.ydoc", "ce n’est pas un fichier ordinaire"},
        {dir / "folder.csv", "Un dossier se trouve à la place du fichier (Est un dossier)"},
        {dir / "missing" / "x.csv", "Fichier ou dossier introuvable"},
    };
    for (const auto& c : cases) {
        const std::string got = bounded([&] {
            auto r = util::write_chosen_file(c.path, bytes("des octets"), advice);
            return r ? std::string("<written>") : r.error();
        });
        EXPECT_TRUE(got.starts_with("Impossible d’enregistrer « " + c.path.filename().string() +
                                    " » dans le dossier " + c.path.parent_path().string() + " : " +
                                    c.reason))
            << got;
        EXPECT_TRUE(got.ends_with(". Choisissez un autre fichier")) << got;
    }
    char buf[16];
    // A result of zero or less means no byte reached the FIFO from any of the cases.
    EXPECT_LE(::read(reader, buf, sizeof buf), 0);
    ::close(reader);
    // The refused writes must not have replaced the link or put anything into the folder.
    EXPECT_TRUE(fs::is_symlink(dir / "null.ydoc"));
    EXPECT_TRUE(fs::is_empty(dir / "folder.csv"));
}

TEST_F(ChosenFileTest, AWriteReplacesARegularFileThroughALinkOrMakesANewOne) {
    put(dir / "old.csv", "un contenu plus long que le nouveau");
    fs::create_symlink(dir / "old.csv", dir / "lien.csv");
    // The shorter content must replace the longer one whole, leaving no tail of the old bytes.
    ASSERT_TRUE(util::write_chosen_file(dir / "old.csv", bytes("court"), advice));
    EXPECT_EQ(slurp(dir / "old.csv"), "court");
    ASSERT_TRUE(util::write_chosen_file(dir / "lien.csv", bytes("par le lien"), advice));
    EXPECT_TRUE(fs::is_symlink(dir / "lien.csv"));
    EXPECT_EQ(slurp(dir / "old.csv"), "par le lien");

    // Fixing the umask at 022 makes the expected 0644 mode independent of the runner's own umask.
    const mode_t mask = ::umask(022);
    auto made = util::write_chosen_file(dir / "new.csv", {}, advice);
    ::umask(mask);
    ASSERT_TRUE(made) << made.error();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ChosenFileTest, AWriteOnAFullDiskLeavesTheOlderFileWholeAndNoNewOrTemporaryFile) {
    SmallFs disk;
    // The test is skipped, with the reason given, where a small filesystem cannot be mounted.
    if (auto why = disk.mount(dir / "small", 512); !why.empty())
        GTEST_SKIP() << why;
    const fs::path old_file = dir / "small" / "export.ydoc";
    const std::string older(20000, 'o');
    // The older file is written while there is still room, before the disk is filled.
    ASSERT_TRUE(util::write_chosen_file(old_file, bytes(older), advice));
    fs::create_symlink(old_file, dir / "small" / "lien.ydoc");
    disk.fill();
    const auto before = names_in(dir / "small");
    const std::vector<std::uint8_t> newer(64 * 1024, 'n');
    // The three targets are the existing file, a link to it, and a name not yet present. Each must
    // fail the same way.
    for (const char* name : {"export.ydoc", "lien.ydoc", "nouveau.ydoc"}) {
        const fs::path target = dir / "small" / name;
        auto r = util::write_chosen_file(target, newer, advice);
        ASSERT_FALSE(r) << name;
        EXPECT_TRUE(r.error().starts_with("Impossible d’enregistrer « " + std::string(name) +
                                          " » dans le dossier " + (dir / "small").string() +
                                          " : Disque plein"))
            << r.error();
        // Compared whole, said short: the older file's size as it is now.
        EXPECT_TRUE(slurp(old_file) == older)
            << name << ": " << fs::file_size(old_file) << " bytes";
        // Neither an empty new file nor a partial copy is left.
        EXPECT_EQ(names_in(dir / "small"), before) << name;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "small" / "lien.ydoc"));

    // Room again: the link's file is replaced whole, its mode kept.
    disk.free_space();
    ::chmod(old_file.c_str(), 0640);
    ASSERT_TRUE(util::write_chosen_file(dir / "small" / "lien.ydoc", newer, advice));
    EXPECT_TRUE(fs::is_symlink(dir / "small" / "lien.ydoc"));
    EXPECT_TRUE(bytes_of(old_file) == newer);
    struct stat st {};
    ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the file and its link remain, so no temporary file survives a successful write.
    EXPECT_EQ(names_in(dir / "small"), (std::vector<std::string>{"export.ydoc", "lien.ydoc"}));
}

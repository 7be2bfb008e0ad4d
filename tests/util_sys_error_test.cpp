/*
 * Checks that util::errno_text turns errno values into French messages, each ending in a French
 * form of the system's own cause in parentheses, and that no value falls back to strerror's
 * English text. The last test sends a real filesystem failure through util::error_code_text and
 * expects the same text as the matching errno value.
 */
#include "util/sys_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Whether `text` holds strerror's own text, English under the C locale the
// tests run in.
bool holds_english_system_text(const std::string& text, int err) {
    // Under the C locale strerror gives English, so finding its text as a substring means the
    // message carries the untranslated cause.
    return text.find(std::strerror(err)) != std::string::npos;
}

} // namespace

// Each expected string is compared whole, so both the French lead-in and the parenthesized cause
// must match exactly; ELOOP and EWOULDBLOCK share the generic lead-in and differ only in the
// cause.
TEST(SysError, EveryErrnoTextIsFrenchWithTheSystemsCauseInFrench) {
    const struct {
        int err;
        const char* text;
    } cases[] = {
        {EPERM, "Accès refusé : vous n’avez pas le droit d’écrire ou de lire ici (Opération non "
                "permise)"},
        {EACCES,
         "Accès refusé : vous n’avez pas le droit d’écrire ou de lire ici (Permission refusée)"},
        {ENOENT, "Fichier ou dossier introuvable (Aucun fichier ou dossier de ce nom)"},
        {ENOTDIR, "Dossier introuvable : un fichier se trouve à sa place dans le chemin (N’est "
                  "pas un dossier)"},
        {EISDIR, "Un dossier se trouve à la place du fichier (Est un dossier)"},
        {ENOSPC, "Disque plein : libérez de la place puis réessayez (Aucun espace disponible sur "
                 "le périphérique)"},
        {EROFS, "Emplacement en lecture seule : rien ne peut y être écrit (Système de fichiers "
                "en lecture seule)"},
        {ELOOP, "Opération impossible sur le disque (Trop de niveaux de liens symboliques)"},
        {EWOULDBLOCK,
         "Opération impossible sur le disque (Ressource temporairement non disponible)"},
        // A value no table knows still reads in French, with its number.
        {4095, "Opération impossible sur le disque (erreur système n° 4095)"},
    };
    for (const auto& c : cases) {
        const std::string text = util::errno_text(c.err);
        EXPECT_EQ(text, c.text) << c.err;
        // 4095 has no entry of its own, so only the exact-match check above applies to it.
        if (c.err != 4095) {
            EXPECT_FALSE(holds_english_system_text(text, c.err)) << text;
        }
    }
}

TEST(SysError, NoErrnoValueEndsInEnglish) {
    // Every value the system names: none is shown with strerror's text.
    for (int err = 1; err < 134; ++err) {
        const std::string text = util::errno_text(err);
        EXPECT_FALSE(holds_english_system_text(text, err)) << err << ": " << text;
        // Every text must close with the parenthesized cause, including values without a dedicated
        // lead-in.
        EXPECT_TRUE(text.ends_with(")")) << text;
    }
}

TEST(SysError, AFilesystemFailureReadsThroughTheSameTable) {
    std::error_code ec;
    // The error_code overload reports the failure in ec instead of throwing; the path is expected
    // not to exist.
    std::filesystem::directory_iterator(std::filesystem::path("/nonexistent-quorvel/x"), ec);
    ASSERT_TRUE(ec);
    // Equal text shows the filesystem error is rendered through the same errno mapping as ENOENT.
    EXPECT_EQ(util::error_code_text(ec), util::errno_text(ENOENT));
    EXPECT_EQ(util::error_code_text(ec),
              "Fichier ou dossier introuvable (Aucun fichier ou dossier de ce nom)");
}

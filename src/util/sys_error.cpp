/*
 * Builds the French messages shown to the user when curl, a file operation or the system's opener
 * fails. Each public function picks a fixed French sentence for the cause, then with_own_text
 * appends the component's own text in parentheses. For errno values that own text also comes from
 * a French table, so the message does not depend on the locale. error_code_text sends
 * std::error_code values of the generic and system categories through the errno tables. Other
 * categories keep their own message.
 */
#include "util/sys_error.hpp"

#include "util/utf8.hpp"

#include <curl/curl.h>

#include <cerrno>

namespace util {

namespace {

// The parentheses are added only when `own` is non-empty, so "Mémoire insuffisante" with "out of
// memory" becomes "Mémoire insuffisante (out of memory)", and with "" stays bare. The own text
// goes through utf8_lossy because bytes from curl, the system or a reader may not be valid UTF-8;
// any ill-formed bytes come out as U+FFFD instead of being copied into the message.
std::string with_own_text(std::string_view sentence, std::string_view own) {
    std::string out(sentence);
    if (!own.empty()) {
        out += " (";
        out += utf8_lossy(own);
        out += ")";
    }
    return out;
}

// Several codes share one sentence, for example the certificate and pinning failures. Any code not
// listed, including CURLE_OK, falls to the generic exchange failure.
std::string_view curl_sentence(int code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Serveur introuvable : ce nom n’existe pas ou le réseau est coupé";
    case CURLE_COULDNT_CONNECT:
        return "Connexion refusée : le serveur ne répond pas à cette adresse";
    case CURLE_OPERATION_TIMEDOUT:
        return "Délai dépassé : le serveur n’a pas répondu à temps";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return "Certificat du serveur refusé : la connexion n’est pas sûre";
    case CURLE_SSL_CONNECT_ERROR:
        return "Connexion sécurisée impossible avec le serveur";
    case CURLE_TOO_MANY_REDIRECTS:
        return "Trop de redirections : le serveur renvoie sans fin vers une autre adresse";
    case CURLE_FILESIZE_EXCEEDED:
        return "Réponse trop volumineuse";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return "Réponse illisible : le serveur a envoyé une réponse incomplète ou invalide";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return "Connexion interrompue pendant l’échange avec le serveur";
    case CURLE_WRITE_ERROR:
        return "Écriture du fichier reçu impossible";
    case CURLE_OUT_OF_MEMORY:
        return "Mémoire insuffisante";
    default:
        return "Échec de l’échange avec le serveur";
    }
}

// Cases are grouped by what the user can do about them. ENOSPC and EDQUOT both read as a full
// disk, EACCES and EPERM both as access refused. Any other value gets the generic disk sentence.
std::string_view errno_sentence(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return "Disque plein : libérez de la place puis réessayez";
    case EFBIG:
        return "Fichier trop volumineux pour cet emplacement";
    case EACCES:
    case EPERM:
        return "Accès refusé : vous n’avez pas le droit d’écrire ou de lire ici";
    case EROFS:
        return "Emplacement en lecture seule : rien ne peut y être écrit";
    case ENOENT:
        return "Fichier ou dossier introuvable";
    case ENOTDIR:
        return "Dossier introuvable : un fichier se trouve à sa place dans le chemin";
    case EISDIR:
        return "Un dossier se trouve à la place du fichier";
    case EEXIST:
    // ENOTEMPTY is reported with the same sentence as EEXIST.
    case ENOTEMPTY:
        return "Un fichier de ce nom existe déjà";
    case EIO:
        return "Erreur de lecture ou d’écriture sur le disque";
    case ENAMETOOLONG:
        return "Nom de fichier trop long";
    case EMFILE:
    case ENFILE:
        return "Trop de fichiers ouverts";
    case ENOMEM:
        return "Mémoire insuffisante";
    default:
        return "Opération impossible sur le disque";
    }
}

// The system's own text of an errno value, in French whatever the locale:
// strerror answers in English under the C locale the program may run in.
std::string system_text(int err) {
    switch (err) {
    case EPERM:
        return "Opération non permise";
    case ENOENT:
        return "Aucun fichier ou dossier de ce nom";
    case EINTR:
        return "Appel système interrompu";
    case EIO:
        return "Erreur d’entrée-sortie";
    case ENXIO:
        return "Aucun périphérique ou adresse";
    case E2BIG:
        return "Liste d’arguments trop longue";
    case EBADF:
        return "Mauvais descripteur de fichier";
    case EAGAIN:
        return "Ressource temporairement non disponible";
    case ENOMEM:
        return "Impossible d’allouer de la mémoire";
    case EACCES:
        return "Permission refusée";
    case EBUSY:
        return "Périphérique ou ressource occupé";
    case EEXIST:
        return "Le fichier existe";
    case EXDEV:
        return "Lien entre périphériques différents";
    case ENODEV:
        return "Aucun périphérique de ce type";
    case ENOTDIR:
        return "N’est pas un dossier";
    case EISDIR:
        return "Est un dossier";
    case EINVAL:
        return "Argument invalide";
    case ENFILE:
        return "Trop de fichiers ouverts dans le système";
    case EMFILE:
        return "Trop de fichiers ouverts";
    case ETXTBSY:
        return "Fichier exécutable occupé";
    case EFBIG:
        return "Fichier trop gros";
    case ENOSPC:
        return "Aucun espace disponible sur le périphérique";
    case ESPIPE:
        return "Positionnement impossible";
    case EROFS:
        return "Système de fichiers en lecture seule";
    case EMLINK:
        return "Trop de liens";
    case EPIPE:
        return "Tube rompu";
    case ENAMETOOLONG:
        return "Nom de fichier trop long";
    case ENOLCK:
        return "Aucun verrou disponible";
    case ENOSYS:
        return "Fonction non prise en charge par le système";
    case ENOTEMPTY:
        return "Dossier non vide";
    case ELOOP:
        return "Trop de niveaux de liens symboliques";
    case EOVERFLOW:
        return "Valeur trop grande pour le type de données";
    case ENOTSUP:
        return "Opération non prise en charge";
    case ENETUNREACH:
        return "Réseau inaccessible";
    case ECONNRESET:
        return "Connexion réinitialisée par le correspondant";
    case ETIMEDOUT:
        return "Délai d’attente dépassé";
    case ECONNREFUSED:
        return "Connexion refusée";
    case EHOSTUNREACH:
        return "Aucune route vers l’hôte";
    case ESTALE:
        return "Descripteur de fichier périmé";
    case EDQUOT:
        return "Quota de disque dépassé";
    default:
        // Values outside the table still get a text, with the number itself: 9999 gives "erreur
        // système n° 9999".
        return "erreur système n° " + std::to_string(err);
    }
}

} // namespace

std::string curl_error_text(int code, std::string_view own_text) {
    return with_own_text(curl_sentence(code), own_text);
}

std::string errno_text(int err) {
    // Both parts come from tables and system_text never returns empty, so the parentheses are
    // always present. For example, ENOSPC gives "Disque plein : libérez de la place puis réessayez
    // (Aucun espace disponible sur le périphérique)".
    return with_own_text(errno_sentence(err), system_text(err));
}

std::string no_application_text(Opened what, std::string_view own_text) {
    switch (what) {
    case Opened::Folder:
        return with_own_text("Aucune application n’est installée pour ouvrir les dossiers",
                             own_text);
    case Opened::File:
        return with_own_text("Aucune application n’est installée pour ouvrir ce type de fichier",
                             own_text);
    case Opened::Address:
        // Address breaks out of the switch to the return below. That return also answers for any
        // value outside the three enumerators.
        break;
    }
    return with_own_text("Aucune application n’est installée pour ouvrir cette adresse", own_text);
}

std::string open_failed_text(std::string_view own_text) {
    return with_own_text("Ouverture impossible avec l’application du système", own_text);
}

std::string error_code_text(const std::error_code& ec) {
    // Both categories are read as errno values and get the two French texts. Any other category,
    // such as a stream's, gets the generic disk sentence followed by the category's own message.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return errno_text(ec.value());
    return with_own_text("Opération impossible sur le disque", ec.message());
}

std::string answer_too_large_text(std::uint64_t cap_bytes) {
    std::string cap;
    // Picks the largest unit that divides the cap exactly. 8388608 gives "8 Mio", 2048 gives "2
    // Kio", and 1536 gives "1536 octets" because 1536 % 1024 is 512.
    if (cap_bytes >= (1u << 20) && cap_bytes % (1u << 20) == 0)
        cap = std::to_string(cap_bytes >> 20) + " Mio";
    else if (cap_bytes >= 1024 && cap_bytes % 1024 == 0)
        cap = std::to_string(cap_bytes >> 10) + " Kio";
    else
        cap = std::to_string(cap_bytes) + " octets";
    // For a cap of 8388608: "Réponse trop volumineuse : plus de 8 Mio, la limite acceptée". There
    // is no own text, since the cap is the whole cause.
    return "Réponse trop volumineuse : plus de " + cap + ", la limite acceptée";
}

std::string answer_unreadable_text(std::string_view own_text) {
    return with_own_text("Réponse illisible : le serveur a envoyé une réponse inattendue",
                         own_text);
}

} // namespace util

#include "util/sys_error.hpp"

#include "util/utf8.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

namespace util {

namespace {

std::string with_own_text(std::string_view sentence, std::string_view own) {
    std::string out(sentence);
    if (!own.empty()) {
        out += " (";
        out += utf8_lossy(own);
        out += ")";
    }
    return out;
}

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

} // namespace

std::string curl_error_text(int code, std::string_view own_text) {
    return with_own_text(curl_sentence(code), own_text);
}

std::string errno_text(int err) {
    return with_own_text(errno_sentence(err), std::strerror(err));
}

std::string errno_text(int err, std::string_view own_text) {
    return with_own_text(errno_sentence(err), own_text);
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
        break;
    }
    return with_own_text("Aucune application n’est installée pour ouvrir cette adresse", own_text);
}

std::string open_failed_text(std::string_view own_text) {
    return with_own_text("Ouverture impossible avec l’application du système", own_text);
}

std::string error_code_text(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return errno_text(ec.value());
    return with_own_text("Opération impossible sur le disque", ec.message());
}

std::string answer_too_large_text(std::uint64_t cap_bytes) {
    std::string cap;
    if (cap_bytes >= (1u << 20) && cap_bytes % (1u << 20) == 0)
        cap = std::to_string(cap_bytes >> 20) + " Mio";
    else if (cap_bytes >= 1024 && cap_bytes % 1024 == 0)
        cap = std::to_string(cap_bytes >> 10) + " Kio";
    else
        cap = std::to_string(cap_bytes) + " octets";
    return "Réponse trop volumineuse : plus de " + cap + ", la limite acceptée";
}

std::string answer_unreadable_text(std::string_view own_text) {
    return with_own_text("Réponse illisible : le serveur a envoyé une réponse inattendue",
                         own_text);
}

} // namespace util

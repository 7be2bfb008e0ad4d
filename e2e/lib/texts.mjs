// Texts the program words, built here once for the tests that read them.
import { basename, dirname } from "node:path";

// A device.json that cannot be read: the cause, the folder, what to do.
export function unreadableSettings(dataDir, cause) {
  return (
    `device.json illisible : ${cause}. Ce fichier du dossier de données ${dataDir} garde l’identifiant de cet ordinateur et la clé ` +
    "de l’espace partagé : il est laissé tel quel. Remettez à sa place un device.json ordinaire (par exemple depuis une copie de ce " +
    "dossier), ou déplacez-le hors du dossier de données : TVL démarrera alors avec des réglages neufs, et « Rejoindre un espace » " +
    "(Partage) rattachera de nouveau cet ordinateur à l’espace partagé."
  );
}

// A file chosen for « Restaurer une sauvegarde » that is no backup.
export function notABackup(file) {
  return (
    `Impossible de restaurer « ${basename(file)} » (dossier ${dirname(file)}) : ce n’est pas une sauvegarde de TVL, ou elle est ` +
    "abîmée (mise à jour illisible). Le document n’a pas changé. Choisissez une autre sauvegarde, par exemple dans le dossier des " +
    "sauvegardes."
  );
}

// The refusals of a chosen file that cannot be read, or written.
export const cannotRead = (file, reason, advice) => `Impossible de lire « ${basename(file)} » (dossier ${dirname(file)}) : ${reason}. ${advice}`;
export const cannotSave = (file, reason) =>
  `Impossible d’enregistrer « ${basename(file)} » dans le dossier ${dirname(file)} : ${reason}. Choisissez un autre nom ou un autre dossier`;
export const restoreAdvice = "Choisissez une sauvegarde de TVL (un fichier .ydoc ordinaire), par exemple dans le dossier des sauvegardes";
export const epubAdvice = "Choisissez un fichier EPUB ordinaire, tel qu’il a été téléchargé (par exemple mwb_F_202701.epub)";
export const NOT_REGULAR = "ce n’est pas un fichier ordinaire";

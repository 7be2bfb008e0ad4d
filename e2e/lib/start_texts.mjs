// The texts of a start that stops, as the program words them.

// A device.json that cannot be read: the cause, the folder, what to do.
export function unreadableSettings(dataDir, cause) {
  return (
    `device.json illisible : ${cause}. Ce fichier du dossier de données ${dataDir} garde l’identifiant de cet ordinateur et la clé ` +
    "de l’espace partagé : il est laissé tel quel. Remettez à sa place un device.json ordinaire (par exemple depuis une copie de ce " +
    "dossier), ou déplacez-le hors du dossier de données : TVL démarrera alors avec des réglages neufs, et « Rejoindre un espace » " +
    "(Partage) rattachera de nouveau cet ordinateur à l’espace partagé."
  );
}

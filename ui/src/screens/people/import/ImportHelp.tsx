/** Where the usual files come from, under the drop zone. */
export function ImportHelp() {
  return (
    <div className="space-y-2 text-[12.5px] leading-relaxed text-muted">
      <p>
        <b className="text-ink">NW Scheduler</b> : menu « Import or Export », puis « Export People », en CSV. Les fichiers .NWSchedulerBackup
        sont chiffrés par NW Scheduler et ne peuvent pas être lus.
      </p>
      <p>
        <b className="text-ink">Hourglass</b> : exportez la liste des proclamateurs en CSV ou en Excel. Le modèle d’import de Hourglass (feuille
        « contacts ») est lu tel quel.
      </p>
      <p>
        <b className="text-ink">Autre logiciel ou tableur</b> : une ligne par personne, avec une ligne de titres (Prénom, Nom, Sexe, Statut…).
        Les titres en anglais, espagnol, portugais ou allemand sont reconnus aussi.
      </p>
      <p>Une personne déjà présente (même prénom et même nom) est mise à jour : seules les colonnes du fichier changent sa fiche.</p>
    </div>
  );
}

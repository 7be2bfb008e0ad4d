// The programme of a full week, as the interface benchmarks fill five years
// of history with it: every midweek part and every slot of both meetings.
export const parts = [
  { n: 1, section: "treasures", kind: "talk", title: "Discours", minutes: 10 },
  { n: 2, section: "treasures", kind: "gems", title: "Perles spirituelles", minutes: 10 },
  { n: 3, section: "treasures", kind: "reading", title: "Lecture de la Bible", minutes: 4 },
  { n: 4, section: "apply", kind: "student", title: "Engage la conversation", minutes: 3 },
  { n: 5, section: "apply", kind: "student", title: "Entretiens l’intérêt", minutes: 4 },
  { n: 6, section: "apply", kind: "student", title: "Discours", minutes: 5 },
  { n: 7, section: "living", kind: "living", title: "Partie locale", minutes: 15 },
  { n: 8, section: "living", kind: "cbs", title: "Étude biblique de l’assemblée", minutes: 30 },
];
export const slotKeys = [
  "mw.chairman", "mw.prayerOpen", "mw.part.1", "mw.part.2", "mw.part.3", "mw.part.4", "mw.part.4.assistant",
  "mw.part.5", "mw.part.5.assistant", "mw.part.6", "mw.part.6.assistant", "mw.part.7", "mw.part.8", "mw.part.8.reader",
  "mw.prayerClose", "we.chairman", "we.speaker", "we.wtConductor", "we.wtReader", "we.prayerClose",
  "du.attendant1", "du.attendant2", "du.mic1", "du.mic2", "du.av", "du.stage",
];

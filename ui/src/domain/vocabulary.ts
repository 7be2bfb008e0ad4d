// The stored keys of the document and their French labels. Keys never change
// with the language; labels are shown as they are.

export const privilegeLabels = {
  chairman: "Président (semaine)",
  auxCounselor: "Conseiller classe auxiliaire",
  prayer: "Prière",
  treasuresTalk: "Discours « Joyaux »",
  gems: "Perles spirituelles",
  bibleReading: "Lecture de la Bible",
  studentPart: "Exposé d’élève",
  assistant: "Interlocuteur",
  livingPart: "Vie chrétienne",
  cbsConductor: "Étude biblique : conducteur",
  cbsReader: "Étude biblique : lecteur",
  weekendChairman: "Président (week-end)",
  publicTalk: "Discours public",
  wtConductor: "Tour de Garde : conducteur",
  wtReader: "Tour de Garde : lecteur",
  attendant: "Accueil",
  microphone: "Micros",
  av: "Audio / vidéo",
  stage: "Estrade",
} as const;

export type Privilege = keyof typeof privilegeLabels;

export const privilegeKeys = Object.keys(privilegeLabels) as Privilege[];

export const privilegeGroups: { label: string; privileges: Privilege[] }[] = [
  {
    label: "Réunion de semaine",
    privileges: ["chairman", "auxCounselor", "prayer", "treasuresTalk", "gems", "livingPart", "cbsConductor", "cbsReader"],
  },
  { label: "École (élèves)", privileges: ["bibleReading", "studentPart", "assistant"] },
  { label: "Réunion du week-end", privileges: ["weekendChairman", "publicTalk", "wtConductor", "wtReader"] },
  { label: "Services", privileges: ["attendant", "microphone", "av", "stage"] },
];

export const meetingLabels = {
  all: "Toutes les réunions",
  midweek: "Réunion de semaine",
  weekend: "Réunion du week-end",
} as const;

export type MeetingScope = keyof typeof meetingLabels;

export const statusLabels = {
  elder: "Ancien",
  ms: "Assistant ministériel",
  publisher: "Proclamateur baptisé",
  unbaptized: "Proclamateur non baptisé",
  student: "Élève (pas encore proclamateur)",
} as const;

export type Status = keyof typeof statusLabels;

export const pioneerLabels = {
  auxiliary: "Pionnier auxiliaire",
  continuousAuxiliary: "Pionnier auxiliaire permanent (continu)",
  regular: "Pionnier permanent",
  special: "Pionnier spécial",
  missionary: "Missionnaire",
} as const;

export type Pioneer = keyof typeof pioneerLabels;

export const needLabels = {
  deaf: "Malentendant",
  blind: "Malvoyant",
  elderly: "Âgé ou malade",
  child: "Enfant",
  incarcerated: "Incarcéré",
} as const;

export type Need = keyof typeof needLabels;

export const studentTypeLabels = {
  conversation: "Engage la conversation",
  followUp: "Entretiens l’intérêt",
  disciples: "Fais des disciples",
  beliefs: "Explique tes croyances",
  talk: "Discours d’élève",
} as const;

export type StudentType = keyof typeof studentTypeLabels;

export const appointmentLabels = {
  cobe: "Coordinateur du collège des anciens",
  secretary: "Secrétaire",
  serviceOverseer: "Responsable de la prédication",
  lmmOverseer: "Responsable de la réunion Vie et ministère",
  publicTalkCoordinator: "Coordinateur des discours publics",
  accounts: "Comptes",
  literature: "Publications",
  territories: "Territoires",
  attendantsServant: "Responsable de l’accueil",
  avCoordinator: "Audio / vidéo",
  maintenance: "Entretien de la Salle",
  groupOverseer: "Responsable de groupe",
  groupAssistant: "Adjoint de groupe",
} as const;

export type Appointment = keyof typeof appointmentLabels;

export const appointmentsByStatus: Partial<Record<Status, Appointment[]>> = {
  elder: ["cobe", "secretary", "serviceOverseer", "lmmOverseer", "publicTalkCoordinator", "groupOverseer", "maintenance", "avCoordinator"],
  ms: ["accounts", "literature", "territories", "attendantsServant", "avCoordinator", "maintenance", "groupAssistant", "groupOverseer"],
};

export const sectionTitles = {
  treasures: "Joyaux de la Parole de Dieu",
  apply: "Applique-toi au ministère",
  living: "Vie chrétienne",
} as const;

export type Section = keyof typeof sectionTitles;

export const publicationLanguages: { code: string; label: string }[] = [
  { code: "F", label: "Français" },
  { code: "E", label: "English" },
  { code: "S", label: "Español" },
  { code: "T", label: "Português" },
  { code: "X", label: "Deutsch" },
  { code: "I", label: "Italiano" },
  { code: "O", label: "Nederlands" },
  { code: "P", label: "Polski" },
  { code: "U", label: "Русский" },
  { code: "CR", label: "Kreyòl ayisyen" },
];

export interface Settings {
  name: string;
  midweekDay: number;
  midweekTime: string;
  weekendDay: number;
  weekendTime: string;
  language: string;
  auxClass: boolean;
  familyApart: boolean;
  awayApproval: boolean;
}

export const defaultSettings: Readonly<Settings> = Object.freeze({
  name: "Mon assemblée",
  midweekDay: 3,
  midweekTime: "19:00",
  weekendDay: 7,
  weekendTime: "10:00",
  language: "F",
  auxClass: false,
  familyApart: false,
  awayApproval: false,
});

export const dutyPrivileges: Privilege[] = ["attendant", "microphone", "av", "stage"];
export const readingPrivileges: Privilege[] = ["bibleReading", "cbsReader", "wtReader"];

export const needExclusions: Record<Need, Privilege[]> = {
  elderly: [...dutyPrivileges],
  child: [...dutyPrivileges, "prayer", "chairman", "weekendChairman"],
  blind: [...readingPrivileges, "av"],
  deaf: ["microphone", "av"],
  incarcerated: [],
};

export interface PersonProfile {
  id: string;
  label: string;
  hint: string;
  gender: "M" | "F";
  status: Status;
  pioneer?: Pioneer;
}

export const personProfiles: PersonProfile[] = [
  { id: "sister", label: "Proclamatrice", hint: "Exposés d’élève et interlocutrice", gender: "F", status: "publisher" },
  { id: "brother", label: "Proclamateur", hint: "Lecture, exposés, prière, services", gender: "M", status: "publisher" },
  { id: "pioneerSister", label: "Pionnière permanente", hint: "Comme une proclamatrice, service de pionnier noté", gender: "F", status: "publisher", pioneer: "regular" },
  { id: "pioneerBrother", label: "Pionnier permanent", hint: "Comme un proclamateur, service de pionnier noté", gender: "M", status: "publisher", pioneer: "regular" },
  { id: "ms", label: "Assistant ministériel", hint: "Joyaux, perles, Vie chrétienne, lecteur, discours public, services", gender: "M", status: "ms" },
  { id: "elder", label: "Ancien", hint: "Présidence, étude biblique, discours public, conseiller", gender: "M", status: "elder" },
  { id: "unbaptizedM", label: "Proclamateur non baptisé", hint: "Lecture de la Bible et exposés d’élève", gender: "M", status: "unbaptized" },
  { id: "unbaptizedF", label: "Proclamatrice non baptisée", hint: "Exposés d’élève", gender: "F", status: "unbaptized" },
  { id: "student", label: "Élève (pas proclamateur)", hint: "Inscrit à l’école, pas encore proclamateur", gender: "M", status: "student" },
];

export function defaultPrivileges(status: string | undefined, gender: string | undefined): Privilege[] {
  if (gender === "F") return ["studentPart", "assistant"];
  switch (status) {
    case "elder":
      return ["chairman", "auxCounselor", "prayer", "treasuresTalk", "gems", "livingPart", "cbsConductor", "cbsReader",
        "weekendChairman", "publicTalk", "wtConductor", "wtReader"];
    case "ms":
      return ["prayer", "treasuresTalk", "gems", "livingPart", "cbsReader", "weekendChairman", "publicTalk", "wtReader",
        "bibleReading", "attendant", "microphone", "av", "stage"];
    case "publisher":
      return ["prayer", "bibleReading", "studentPart", "assistant", "attendant", "microphone", "av", "stage"];
    default:
      return ["bibleReading", "studentPart", "assistant"];
  }
}

export function privilegesFor(person: { status?: string | null; gender?: string | null; needs?: readonly string[] | null }): Privilege[] {
  const withdrawn = new Set<Privilege>();
  for (const need of Array.isArray(person.needs) ? person.needs : []) {
    if (Object.hasOwn(needExclusions, need)) {
      for (const p of needExclusions[need as Need]) withdrawn.add(p);
    }
  }
  return defaultPrivileges(person.status ?? undefined, person.gender ?? undefined).filter((p) => !withdrawn.has(p));
}

export function personName(person: { firstName?: string | null; lastName?: string | null } | null | undefined): string {
  if (!person) return "";
  return `${person.firstName ?? ""} ${person.lastName ?? ""}`.trim();
}

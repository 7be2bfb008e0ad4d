// @vitest-environment node
import { describe, expect, it } from "vitest";
import { readPaste } from "../import/pastedLines";
import type { PastedPerson } from "./pasteList";

// The people as the paste list shows them.
const readPastedList = (text: string): PastedPerson[] => readPaste(text).view.first;

describe("paste list", () => {
  it.each<[string, PastedPerson[]]>([
    ["Léa; Morel; F; proclamatrice pionnière permanente", [{ first: "Léa", last: "Morel", gender: "F", status: "publisher", pioneer: "regular" }]],
    ["Jean Morel", [{ first: "Jean", last: "Morel", gender: "M", status: "publisher" }]],
    ["Jean  Pierre Morel ", [{ first: "Jean", last: "Pierre Morel", gender: "M", status: "publisher" }]],
    ["Cher", [{ first: "Cher", last: "", gender: "M", status: "publisher" }]],
    ["Luc, Morel, M, ms", [{ first: "Luc", last: "Morel", gender: "M", status: "ms" }]],
    ["Paul;Roy;M", [{ first: "Paul", last: "Roy", gender: "M", status: "publisher" }]],
    ["Paul\tRoy\tFrère\tancien", [{ first: "Paul", last: "Roy", gender: "M", status: "elder" }]],
    ["Anne;Roy;Sœur", [{ first: "Anne", last: "Roy", gender: "F", status: "publisher" }]],
    ["Anne;Roy;soeur;non baptisée", [{ first: "Anne", last: "Roy", gender: "F", status: "unbaptized" }]],
    ["Anne;Roy;sister;élève", [{ first: "Anne", last: "Roy", gender: "F", status: "student" }]],
    ["Anne;Roy;femme;Proclamateur;PA", [{ first: "Anne", last: "Roy", gender: "F", status: "publisher", pioneer: "continuousAuxiliary" }]],
    ["Marc;Roy;m;publisher;special", [{ first: "Marc", last: "Roy", gender: "M", status: "publisher", pioneer: "special" }]],
    ["Marc;Roy;Mme;ELDER", [{ first: "Marc", last: "Roy", gender: "M", status: "elder" }]],
    ["Marc;Roy;;;pp", [{ first: "Marc", last: "Roy", gender: "M", status: "publisher", pioneer: "regular" }]],
    ["Marc;Roy;M;app", [{ first: "Marc", last: "Roy", gender: "M", status: "publisher" }]],
  ])("%j", (text, expected) => {
    expect(readPastedList(text)).toEqual(expected);
  });

  it("drops empty lines and trims each line", () => {
    expect(readPastedList("\n  Jean Morel  \r\n\n   \nLéa;Roy;F\n").map((p) => p.first)).toEqual(["Jean", "Léa"]);
  });

  it.each([
    ["Prénom;Nom;Sexe;Statut\nJean;Morel;M;ancien", ["Jean"]],
    ["\uFEFFPrénom;Nom;Sexe;Statut;Pionnier\nJean;Morel;M;ancien", ["Jean"]],
    ["First Name,Last Name,Gender\nAnn,Lee,F", ["Ann"]],
    ["Nom;Prénom\nMorel;Jean", ["Jean"]],
    ["Liste 2026\nPrénom;Nom\nJean;Morel", ["Jean"]],
    ["Nom Prénom", ["Nom"]],
    // Two titles among the cells, yet most of them are no titles: a person.
    ["Anne;Roy;femme;Proclamateur;PA\nLuc;Roy", ["Anne", "Luc"]],
    ["Jean;Morel;M;ancien;pp", ["Jean"]],
    // Titles that name no one: people read by place.
    ["Sexe;Statut\nLuc;Roy", ["Sexe", "Luc"]],
    ["Vorname\tNachname\nAnna\tBauer", ["Anna"]],
    ["Nombre;Apellidos\nAna;Ruiz", ["Ana"]],
  ])("a title row, found as the file import finds it: %j", (text, firsts) => {
    expect(readPastedList(text).map((p) => p.first)).toEqual(firsts);
  });
});

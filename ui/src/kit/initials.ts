/** Up to two initials of a name, "?" for an empty or blank one. */
export function initials(name: string | null | undefined): string {
  const pieces = (name ?? "").split(/\s+/).filter((p) => p !== "");
  // First code point of each piece, so a letter outside the basic plane stays whole.
  const result = pieces
    .slice(0, 2)
    .map((p) => String.fromCodePoint(p.codePointAt(0)!).toUpperCase())
    .join("");
  return result === "" ? "?" : result;
}

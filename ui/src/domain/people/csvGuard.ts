// A spreadsheet reads a cell that starts with one of these as a formula. Such
// a cell is written with a leading "'" so that it stays text; whoever reads
// the file back drops that one "'" again.

const formulaStarts = ["=", "+", "-", "@", "\t", "\r"];

export function startsLikeFormula(cell: string): boolean {
  return cell !== "" && formulaStarts.includes(cell[0]);
}

export function guardFormula(cell: string): string {
  return startsLikeFormula(cell) ? `'${cell}` : cell;
}

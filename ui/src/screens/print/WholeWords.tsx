/**
 * A name drawn so that a line may break only between its words: never at a
 * hyphen inside one ("Krzyżanowski-Wiśniewski" stays whole, and can be found
 * in a PDF). The text itself is not changed.
 */
export function WholeWords({ text }: { text: string }) {
  const words = text.split(" ");
  return (
    <>
      {words.map((word, i) => (
        <span key={i}>
          {i > 0 && " "}
          <span className="whitespace-nowrap">{word}</span>
        </span>
      ))}
    </>
  );
}

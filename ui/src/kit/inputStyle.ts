// The look shared by Input and Select. The focus ring is the page's own
// keyboard ring (index.css): a soft glow alone cannot be seen on the cards.
export const inputStyle =
  "h-9 w-full rounded-lg border border-edge bg-paper/60 px-3 text-[13.5px] text-ink placeholder:text-faint transition " +
  "focus:border-accent focus:bg-card disabled:opacity-50";

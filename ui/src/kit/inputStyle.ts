// The look shared by Input and Select.
export const inputStyle =
  "h-9 w-full rounded-lg border border-edge bg-paper/60 px-3 text-[13.5px] text-ink placeholder:text-faint outline-none transition " +
  "focus:border-accent focus:bg-card focus:ring-3 focus:ring-accent/15";

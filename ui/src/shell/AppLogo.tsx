const dots = [12, 18.67, 25.33, 32, 38.67, 45.33, 52];

export function AppLogo() {
  return (
    <svg width={26} height={26} viewBox="0 0 64 64" aria-hidden="true" className="shrink-0">
      <rect width={64} height={64} rx={14.5} fill="#3d4fd6" />
      {dots.map((cx, i) => {
        const big = i === 2 || i === 6;
        return <circle key={cx} cx={cx} cy={15.5} r={big ? 3.5 : 2.5} fill="#fff" opacity={big ? 1 : 0.45} />;
      })}
      <path d="M19 29h26M32 29v21" fill="none" stroke="#fff" strokeWidth={6.5} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

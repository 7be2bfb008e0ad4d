export function App() {
  return (
    <main className="flex h-screen items-center justify-center font-sans">
      <h1 className="font-display text-3xl font-semibold">TVL</h1>
    </main>
  );
}

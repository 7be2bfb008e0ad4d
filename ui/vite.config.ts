import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // Fonts stay separate files: the page's policy allows data: fonts, but the
    // embedded asset set is one file per font subset.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // The page is read from the executable, not a network: one script starts
    // fastest, so the web-oriented 500 kB warning does not apply.
    chunkSizeWarningLimit: 1024,
  },
  // The workbook reader's worker is one more script of the page's own origin.
  worker: { format: "es" },
  server: { port: 5174, strictPort: true },
  test: {
    // A worker builds its environment before it reports itself started, and
    // the pool gives that a fixed 60 s: a DOM costs most of a start, so tests
    // of plain logic run without one ("@vitest-environment node" at their top).
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // The bound catches a hang, not a slow machine: the heaviest screen tests
    // take 12 s at a load of five times the cores.
    testTimeout: 60000,
    // Every worker's modules are transformed by the one main process: fewer
    // workers keep each start within the pool's fixed bound under load.
    // (Forks, not threads: tests set the process's time zone.)
    maxWorkers: "50%",
  },
});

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
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // jsdom start-up is slow on a loaded two-core machine.
    testTimeout: 20000,
  },
});

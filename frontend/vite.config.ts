import { defineConfig } from "vitest/config"
import react from "@vitejs/plugin-react"
import tailwindcss from "@tailwindcss/vite"

// Pages built into the executable's asset table. Every HTML entry listed here is embedded.
const pages = {
  main: "index.html",
  pdfExport: "src/pdf-export/index.html",
}

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  // The ready-made welcome documents are assets the page carries (as data URLs).
  assetsInclude: ["**/*.vellor"],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The assets are embedded in the executable, never fetched from a server: no module preload polyfill
    // fetches and no inlined data URLs that a content-security policy would have to allow.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
    rollupOptions: { input: pages },
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "tests/browser/**"],
    setupFiles: ["./tests/setup.ts"],
    passWithNoTests: true,
    // Generous on a loaded machine: a test that hangs still fails, one that waits on the first jsdom
    // render or on a checker's start-up does not.
    testTimeout: 30000,
    // The export stylesheet is compiled text the exports embed; its tests read the real compilation.
    css: { include: [/exportStylesheet\.css/] },
  },
})

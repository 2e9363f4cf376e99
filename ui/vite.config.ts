import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    // The C++ build can put a page built with other settings beside the product's.
    outDir: process.env.HALVANE_PAGE_OUT || "dist",
    emptyOutDir: true,
    // Every font stays a file: the shell serves them under /assets/, nothing is inlined.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/setup.ts"],
  },
});

import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { useBootStore } from "../src/app";
import { useAuthStore } from "../src/stores/auth";
import { usePlayStore } from "../src/stores/play";
import { useServerStore } from "../src/stores/server";
import { useSettingsStore } from "../src/stores/settings";
import { useToastStore } from "../src/stores/toast";
import { useUpdateStore } from "../src/stores/update";

interface Resettable {
  getInitialState(): unknown;
  setState(state: never, replace: true): void;
}

const stores: Resettable[] = [useBootStore, useAuthStore, usePlayStore, useServerStore, useSettingsStore, useToastStore, useUpdateStore];

beforeEach(() => {
  localStorage.clear();
  document.documentElement.setAttribute("data-theme", "dark");
  for (const store of stores) store.setState(store.getInitialState() as never, true);
});

afterEach(() => {
  cleanup();
  delete window.__HALVANE__;
});

import { cleanup, configure } from "@testing-library/react";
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

// The find and wait helpers poll until their condition holds; on a loaded machine (CI builds
// beside the tests) the first render of a screen can take longer than the library's 1 s default.
configure({ asyncUtilTimeout: 5000 });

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

import { create } from "zustand";
import { invoke } from "../commands";
import type { LoginResult, User } from "../types";
import { useServerStore } from "./server";

export type AuthStatus = "checking" | "user" | "guest" | "offline";

/** The core's text for a failure of the system's password store: no network is involved. */
export const CREDENTIAL_STORE_FAILURE = "Нет доступа к хранилищу паролей системы";

export interface AuthState {
  status: AuthStatus;
  user: User | null;
  expired: boolean;
  hydrate(): Promise<void>;
  login(login: string, password: string, code: string | null, useBackup: boolean): Promise<LoginResult>;
  logout(): Promise<void>;
  expire(): void;
}

export const useAuthStore = create<AuthState>()((set) => ({
  status: "checking",
  user: null,
  expired: false,
  async hydrate() {
    try {
      const valid = await invoke<boolean>("check_auth");
      if (!valid) {
        set({ status: "guest", user: null });
        return;
      }
      const user = await invoke<User | null>("get_current_user");
      set(user ? { status: "user", user } : { status: "guest", user: null });
    } catch (error) {
      // Without a usable password store no sign-in can be read; the form is the way on (and a
      // sign-in there shows the same failure), not the offline screen's "check the internet".
      const store = error instanceof Error && error.message === CREDENTIAL_STORE_FAILURE;
      set({ status: store ? "guest" : "offline", user: null });
    }
  },
  async login(login, password, code, useBackup) {
    const result = await invoke<LoginResult>("login", {
      nickname: login,
      password,
      code: code ?? null,
      useBackup,
    });
    if (result.success && !result.requiresTwoFactor) {
      useServerStore.getState().reset();
      const user = await invoke<User | null>("get_current_user");
      set(user ? { status: "user", user, expired: false } : { status: "guest", user: null, expired: false });
    }
    return result;
  },
  async logout() {
    try {
      await invoke("logout");
    } finally {
      // A failed sign-out still signs the page out.
      useServerStore.getState().reset();
      set({ status: "guest", user: null });
    }
  },
  expire() {
    useServerStore.getState().reset();
    set({ status: "guest", user: null, expired: true });
  },
}));

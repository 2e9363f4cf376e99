import { create } from "zustand";
import { invoke } from "../commands";
import type { LoginResult, User } from "../types";
import { useServerStore } from "./server";

export type AuthStatus = "checking" | "user" | "guest" | "offline";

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
    } catch {
      set({ status: "offline", user: null });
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

import { create } from "zustand";
import { persist, type PersistStorage, type StorageValue } from "zustand/middleware";
import { invoke } from "../commands";
import type { Server } from "../types";

export type ServerStatus = "loading" | "ready" | "failed";

export interface ServerState {
  servers: Server[];
  selectedId: string | null;
  status: ServerStatus;
  /** Fetches the list; resolves true on success, false on failure. */
  refresh(): Promise<boolean>;
  select(id: string): void;
  reset(): void;
}

export const SERVER_STORAGE_KEY = "halvane-server";

type Persisted = { selectedId: string | null };

// Only an entry written with version 0 (the number) is taken; an unreadable entry, or one with
// another, a missing or a text version, reads as nothing chosen.
const selectionStorage: PersistStorage<Persisted> = {
  getItem(name) {
    try {
      const raw = localStorage.getItem(name);
      const entry: unknown = raw === null ? null : JSON.parse(raw);
      if (entry === null || typeof entry !== "object" || (entry as { version?: unknown }).version !== 0) return null;
      return entry as StorageValue<Persisted>;
    } catch {
      return null;
    }
  },
  setItem(name, value) {
    localStorage.setItem(name, JSON.stringify(value));
  },
  removeItem(name) {
    localStorage.removeItem(name);
  },
};

export const useServerStore = create<ServerState>()(
  persist(
    (set, get) => ({
      servers: [],
      selectedId: null,
      status: "loading",
      async refresh() {
        try {
          const servers = await invoke<Server[]>("fetch_servers");
          const { selectedId } = get();
          const keep = selectedId !== null && servers.some((s) => s.id === selectedId);
          set({
            servers,
            status: "ready",
            selectedId: keep ? selectedId : (servers[0]?.id ?? null),
          });
          return true;
        } catch {
          set({ status: get().servers.length > 0 ? "ready" : "failed" });
          return false;
        }
      },
      select(id) {
        set({ selectedId: id });
      },
      reset() {
        set({ servers: [], status: "loading" });
      },
    }),
    {
      name: SERVER_STORAGE_KEY,
      version: 0,
      storage: selectionStorage,
      partialize: (state): Persisted => ({ selectedId: state.selectedId }),
      merge: (persisted, current) => {
        const id = (persisted as { selectedId?: unknown } | undefined)?.selectedId;
        return { ...current, selectedId: typeof id === "string" ? id : null };
      },
    },
  ),
);

export function selectedServer(state: Pick<ServerState, "servers" | "selectedId">): Server | null {
  return state.servers.find((s) => s.id === state.selectedId) ?? null;
}

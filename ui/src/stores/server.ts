import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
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
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ selectedId: state.selectedId }),
      // An entry of another version is ignored rather than migrated.
      migrate: () => ({ selectedId: null }),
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

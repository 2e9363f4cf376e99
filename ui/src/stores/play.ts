import { create } from "zustand";
import { invoke } from "../commands";
import type { DownloadProgress, Server } from "../types";

export type PlayPhase = "idle" | "preparing" | "files" | "java" | "launching" | "running";

export interface PlayState {
  phase: PlayPhase;
  serverId: string | null;
  serverName: string | null;
  pid: number | null;
  progress: DownloadProgress | null;
  play(server: Server): Promise<void>;
  stop(): Promise<void>;
  track(progress: DownloadProgress, isJava: boolean): void;
  launched(pid: number, serverId: string, serverName: string): void;
  exited(pid: number): void;
}

const initial = {
  phase: "idle" as PlayPhase,
  serverId: null,
  serverName: null,
  pid: null,
  progress: null,
};

export function isBusy(phase: PlayPhase): boolean {
  return phase === "preparing" || phase === "files" || phase === "java" || phase === "launching";
}

const preparing = (phase: PlayPhase) => phase === "preparing" || phase === "files" || phase === "java";

export const usePlayStore = create<PlayState>()((set, get) => ({
  ...initial,
  async play(server) {
    if (get().phase !== "idle") return;
    const who = { serverId: server.id, serverName: server.name };
    set({ phase: "preparing", ...who, progress: null });
    try {
      await invoke("start_download", { options: { ...who } });
      // The files are ready; a game_exited that arrived meanwhile does not stop the launch.
      set({ phase: "launching", ...who, progress: null });
      const pid = await invoke<number>("launch_game", { ...who });
      if (get().phase === "launching") set({ phase: "running", pid });
    } catch (error) {
      set({ ...initial });
      throw error;
    }
  },
  async stop() {
    const { pid } = get();
    if (pid === null) return;
    try {
      await invoke("stop_game", { pid });
    } finally {
      set({ ...initial });
    }
  },
  track(progress, isJava) {
    if (!preparing(get().phase)) return;
    set({ phase: isJava ? "java" : "files", progress });
  },
  launched(pid, serverId, serverName) {
    set({ phase: "running", pid, serverId, serverName, progress: null });
  },
  exited(pid) {
    const held = get().pid;
    if (held === null || held === pid) set({ ...initial });
  },
}));

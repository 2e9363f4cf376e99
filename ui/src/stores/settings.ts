import { create } from "zustand";
import { invoke } from "../commands";
import type { DiskSpace, LauncherConfig, LauncherConfigUpdate, SystemInfo } from "../types";

export interface SettingsState {
  config: LauncherConfig | null;
  system: SystemInfo | null;
  disk: DiskSpace | null;
  load(): Promise<void>;
  save(update: LauncherConfigUpdate): Promise<void>;
}

async function diskOf(gamePath: string): Promise<DiskSpace | null> {
  if (gamePath === "") return null;
  try {
    return await invoke<DiskSpace>("get_disk_space", { path: gamePath });
  } catch {
    return null;
  }
}

export const useSettingsStore = create<SettingsState>()((set) => ({
  config: null,
  system: null,
  disk: null,
  async load() {
    const [config, system] = await Promise.all([
      invoke<LauncherConfig>("load_config"),
      invoke<SystemInfo>("get_system_info"),
    ]);
    const disk = await diskOf(config.gamePath);
    set({ config, system, disk });
  },
  async save(update) {
    await invoke("save_config", { update });
    const config = await invoke<LauncherConfig>("load_config");
    const disk = await diskOf(config.gamePath);
    set({ config, disk });
  },
}));

import type { DownloadProgress, LauncherConfig, Server, SystemInfo, User } from "../../src/types";

export function server(over: Partial<Server> = {}): Server {
  return {
    id: "1",
    name: "Emberwild",
    icon: "",
    iconName: "emberwild",
    banner: "",
    description: "",
    onlinePlayers: 12,
    maxPlayers: 100,
    tags: ["own"],
    status: "online",
    version: "1.20.1",
    config: null,
    extras: {},
    ...over,
  };
}

export const user: User = {
  id: "u1",
  nickname: "Steve",
  role: { name: "vip", displayName: "VIP", color: "#ff8800", priority: 1 },
};

export function config(over: Partial<LauncherConfig> = {}): LauncherConfig {
  return { gamePath: "/games/halvane", ramAllocation: 8, debugMode: false, optionalModsState: [], ...over };
}

export const system: SystemInfo = { osName: "Linux", totalMemory: 16 * 1073741824, freeMemory: 0, version: "2.2.0" };

export function progress(over: Partial<DownloadProgress> = {}): DownloadProgress {
  return {
    totalFiles: 340,
    downloadedFiles: 12,
    currentFile: "mods/a.jar",
    progressPercentage: 3.5,
    downloadSpeed: 1572864,
    etaSeconds: 95,
    completed: false,
    ...over,
  };
}

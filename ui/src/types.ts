// Records that cross the command boundary, as the page reads them.

export interface OptionalMod {
  id: string;
  name: string;
  files: string[];
  description: string;
  enabledDefault?: boolean | null;
}

export interface OptionalModCategory {
  id: string;
  name: string;
  description: string;
  type: string;
  mods: OptionalMod[];
}

export interface ServerConfig {
  optionalMods: OptionalModCategory[];
  ignoring: string[];
  syncPolicies?: unknown;
}

export interface ServerExtras {
  mcVersion?: string | null;
  [key: string]: unknown;
}

export interface Server {
  id: string;
  name: string;
  icon: string;
  iconName: string;
  banner: string;
  description: string;
  onlinePlayers: number;
  maxPlayers: number;
  tags: string[];
  status: string;
  version: string;
  config?: ServerConfig | null;
  extras?: ServerExtras | null;
}

export interface Role {
  name: string;
  displayName: string;
  color: string;
  priority?: number;
}

export interface User {
  id: string;
  nickname: string;
  role: Role | null;
}

export interface LoginResult {
  success: boolean;
  requiresTwoFactor: boolean;
}

export interface CategoryState {
  categoryId: string;
  selectedModId?: string | null;
  enabledMods?: string[] | null;
}

export interface SavedModState {
  serverId: string;
  categoryStates: CategoryState[];
}

export interface LauncherConfig {
  gamePath: string;
  ramAllocation: number;
  debugMode: boolean;
  optionalModsState: SavedModState[];
}

export type LauncherConfigUpdate =
  | { ramAllocation: number }
  | { gamePath: string }
  | { debugMode: boolean }
  | { optionalModsState: SavedModState[] };

export interface SystemInfo {
  osName: string;
  totalMemory: number;
  freeMemory: number;
  version: string;
}

export interface DiskSpace {
  total: number;
  free: number;
  available: number;
}

export interface UpdateInfo {
  version: string;
  forceUpdate: boolean;
  [key: string]: unknown;
}

export interface DownloadProgress {
  totalFiles: number;
  downloadedFiles: number;
  currentFile?: string;
  progressPercentage: number | null;
  downloadSpeed: number | null;
  etaSeconds: number;
  completed: boolean;
}

export type UpdateStage = "downloading" | "verifying" | "applying";

export interface UpdateProgress {
  stage: UpdateStage | string;
  progress: number;
}

export interface GameEventPayload {
  pid: number;
  serverId: string;
  serverName: string;
}

export interface SecurityWarning {
  reason: string;
  [key: string]: unknown;
}

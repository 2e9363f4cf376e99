import type { CategoryState, LauncherConfig, OptionalModCategory, SavedModState, Server } from "./types";

const GIB = 1073741824;
export const MEMORY_CANDIDATES = [4, 6, 8, 12, 16] as const;
export const DEFAULT_MEMORY = 8;

/** Memory sizes (GiB) offered for the game. */
export function memoryChoices(totalMemory: number | null | undefined, saved: number | null | undefined): number[] {
  let choices: number[] = [...MEMORY_CANDIDATES];
  if (totalMemory !== null && totalMemory !== undefined && totalMemory !== 0) {
    const half = totalMemory / GIB / 2;
    choices = choices.filter((gib) => gib <= half);
    if (choices.length === 0) choices = [4];
  }
  if (saved !== null && saved !== undefined && !choices.includes(saved)) {
    choices = [...choices, saved].sort((a, b) => a - b);
  }
  return choices;
}

export function savedStateOf(config: LauncherConfig | null, serverId: string): SavedModState | null {
  return config?.optionalModsState.find((s) => s.serverId === serverId) ?? null;
}

export function defaultCategoryState(category: OptionalModCategory): CategoryState {
  if (category.type === "single") {
    const chosen = category.mods.find((m) => m.enabledDefault === true) ?? category.mods[0];
    return chosen ? { categoryId: category.id, selectedModId: chosen.id } : { categoryId: category.id };
  }
  return {
    categoryId: category.id,
    enabledMods: category.mods.filter((m) => m.enabledDefault === true).map((m) => m.id),
  };
}

/** The choices shown for a server: the saved one per category, else its default. */
export function modChoices(server: Server, config: LauncherConfig | null): CategoryState[] {
  const saved = savedStateOf(config, server.id);
  return (server.config?.optionalMods ?? []).map(
    (category) =>
      saved?.categoryStates.find((c) => c.categoryId === category.id) ?? defaultCategoryState(category),
  );
}

export function chooseMod(choices: CategoryState[], categoryId: string, modId: string): CategoryState[] {
  return choices.map((c) => (c.categoryId === categoryId ? { ...c, selectedModId: modId } : c));
}

/** Ticking appends the mod once (a mod already on stays where it is); unticking removes every occurrence. */
export function toggleMod(choices: CategoryState[], categoryId: string, modId: string, on: boolean): CategoryState[] {
  return choices.map((c) => {
    if (c.categoryId !== categoryId) return c;
    const list = c.enabledMods ?? [];
    if (on && list.includes(modId)) return { ...c, enabledMods: list };
    return { ...c, enabledMods: on ? [...list, modId] : list.filter((id) => id !== modId) };
  });
}

/** One change the player made in the optional-mods sheet: a card chosen, or one box ticked or unticked. */
export type ModEdit =
  | { kind: "choose"; categoryId: string; modId: string }
  | { kind: "tick"; categoryId: string; modId: string; on: boolean };

const sameTarget = (a: ModEdit, b: ModEdit) =>
  a.kind === b.kind && a.categoryId === b.categoryId && (a.kind === "choose" || a.modId === b.modId);

/** The edits with `edit` made last: it replaces an earlier choice in the same card set or an earlier change of the same box. */
export function recordModEdit(edits: readonly ModEdit[], edit: ModEdit): ModEdit[] {
  return [...edits.filter((e) => !sameTarget(e, edit)), edit];
}

/**
 * The player's edits laid over the choices shown, in the order they were made. Each edit touches
 * its own mod only, so settings that arrive after a tick keep the saved choices of every other mod.
 */
export function applyModEdits(choices: CategoryState[], edits: readonly ModEdit[]): CategoryState[] {
  return edits.reduce(
    (shown, e) => (e.kind === "choose" ? chooseMod(shown, e.categoryId, e.modId) : toggleMod(shown, e.categoryId, e.modId, e.on)),
    choices,
  );
}

/** The list to save: other servers' entries in order, then this server's choices. */
export function nextModsState(config: LauncherConfig | null, serverId: string, choices: CategoryState[]): SavedModState[] {
  const others = (config?.optionalModsState ?? []).filter((s) => s.serverId !== serverId);
  const categoryStates = choices.map((c) => {
    const out: CategoryState = { categoryId: c.categoryId };
    if (c.selectedModId !== null && c.selectedModId !== undefined) out.selectedModId = c.selectedModId;
    if (c.enabledMods !== null && c.enabledMods !== undefined) out.enabledMods = c.enabledMods;
    return out;
  });
  return [...others, { serverId, categoryStates }];
}

import type { Role, Server } from "./types";
import { texts } from "./texts";

export interface Preset {
  tagline: string;
  tags: string[];
  /** Full size, for the stage's backdrop. */
  art: string;
  /** Small copy for the server list, so the page does not decode the full art for a thumbnail. */
  thumb: string;
}

export const presets: Record<string, Preset> = {
  emberwild: {
    tagline: "Магия, механизмы и развитие в одной сборке.",
    tags: ["Магия", "Технологии"],
    art: "/servers/emberwild.jpg",
    thumb: "/servers/emberwild-thumb.jpg",
  },
  duskforge: {
    tagline: "Технологическая сборка и развитие на островах.",
    tags: ["Технологии", "Острова"],
    art: "/servers/duskforge.jpg",
    thumb: "/servers/duskforge-thumb.jpg",
  },
};

export function presetOf(server: Server): Preset | null {
  const key = server.iconName === "" ? server.name.toLowerCase() : server.iconName;
  return Object.prototype.hasOwnProperty.call(presets, key) ? presets[key] : null;
}

export function isOnline(server: Server): boolean {
  return server.status.toLowerCase() === "online";
}

export function tagsOf(server: Server): string[] {
  return presetOf(server)?.tags ?? server.tags;
}

export function descriptionOf(server: Server): string | null {
  const own = server.description.trim();
  if (own.length > 1) return own;
  return presetOf(server)?.tagline ?? null;
}

export function versionChip(server: Server): string {
  const mc = server.extras?.mcVersion;
  return texts.common.versionPrefix + (mc === null || mc === undefined ? server.version : mc);
}

export function hasOptionalMods(server: Server): boolean {
  return (server.config?.optionalMods.length ?? 0) > 0;
}

/** The role's own colour when it is #rrggbb and not too dark; null means the theme's ink. */
export function crestColor(role: Role): string | null {
  const color = role.color.trim();
  if (!/^#[0-9a-fA-F]{6}$/.test(color)) return null;
  const r = parseInt(color.slice(1, 3), 16) / 255;
  const g = parseInt(color.slice(3, 5), 16) / 255;
  const b = parseInt(color.slice(5, 7), 16) / 255;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b >= 0.04 ? color : null;
}

export function roleTitle(role: Role): string {
  return role.displayName === "" ? role.name : role.displayName;
}

/** One line per sentence: split after each full stop followed by white space. */
export function mottoLines(motto: string): string[] {
  return motto.split(/(?<=\.)\s+/).filter((line) => line !== "");
}

// Addresses the page links to and loads images from; set at build time.

const siteDomain: string = import.meta.env.VITE_SITE_DOMAIN || "halvane.net";
const avatarHost: string = import.meta.env.VITE_AVATAR_HOST || "avatars.halvane.net";

export const SITE_URL = `https://${siteDomain}`;
export const AVATAR_URL = `https://${avatarHost}`;

export const siteLinks = {
  cabinet: "/profile",
  shop: "/shop",
  reset: "/?auth=reset",
  register: "/?auth=register",
  download: "/play",
} as const;

export function siteLink(path: string): string {
  return SITE_URL + path;
}

export function avatarUrl(nickname: string): string {
  return `${AVATAR_URL}/avatars/${encodeURIComponent(nickname)}`;
}

export function skinUrl(nickname: string): string {
  return `${SITE_URL}/api/assets/skins/${encodeURIComponent(nickname)}`;
}

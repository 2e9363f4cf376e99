import { invoke } from "./commands";
import { siteLink } from "./site";

/** Opens a page of the maker's site in the user's browser; a failure shows nothing. */
export function openSite(path: string): void {
  invoke("open_url", { url: siteLink(path) }).catch(() => undefined);
}

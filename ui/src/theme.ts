export type Theme = "light" | "dark";
export const THEME_KEY = "halvane-theme";

export function currentTheme(): Theme {
  return document.documentElement.getAttribute("data-theme") === "light" ? "light" : "dark";
}

function apply(theme: Theme): void {
  document.documentElement.setAttribute("data-theme", theme);
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // storage may be unavailable; the theme still applies for this session
  }
}

/**
 * Switches to the other theme, with a view transition where the shell's view takes one and
 * motion is not reduced, else at once.
 */
export function toggleTheme(onChange?: (theme: Theme) => void): void {
  const next: Theme = currentTheme() === "light" ? "dark" : "light";
  const run = () => {
    apply(next);
    onChange?.(next);
  };
  const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  const viewTakesThem = window.__HALVANE__?.window.viewTransitions === true;
  const doc = document as Document & { startViewTransition?: (cb: () => void) => unknown };
  if (typeof doc.startViewTransition === "function" && viewTakesThem && !reduced) doc.startViewTransition(run);
  else run();
}

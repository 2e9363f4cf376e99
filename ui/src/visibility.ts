// The page's own visibility state, mirrored on the root element as data-page-hidden, so the
// style sheet can stop every animation while nobody can see the window (hidden to the tray or
// minimised).
export const HIDDEN_ATTRIBUTE = "data-page-hidden";

/** Keeps the root's attribute in line with the document's visibility; returns the undo. */
export function followPageVisibility(doc: Document = document): () => void {
  const apply = () => doc.documentElement.toggleAttribute(HIDDEN_ATTRIBUTE, doc.visibilityState === "hidden");
  apply();
  doc.addEventListener("visibilitychange", apply);
  return () => doc.removeEventListener("visibilitychange", apply);
}

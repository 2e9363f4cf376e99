import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode } from "react";
import { texts } from "../texts";
import { IconButton } from "./ui";

export const MOVE_MS = 420;

/** A panel sliding in from the right over a dimmed backdrop. */
export function Sheet({
  title,
  description,
  onClose,
  onOpened,
  footer,
  children,
}: {
  title: string;
  description: string;
  onClose(): void;
  onOpened?(): void;
  footer: ReactNode;
  children: ReactNode;
}) {
  const titleId = useId();
  const opened = useRef(onOpened);
  opened.current = onOpened;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  useEffect(() => {
    // The sheet has finished opening once its slide-in is over.
    const timer = setTimeout(() => opened.current?.(), MOVE_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="sheet-layer">
      <div className="sheet-backdrop" onClick={onClose} data-testid="sheet-backdrop" />
      <aside className="sheet" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="sheet-head">
          <div>
            <h2 id={titleId} className="display">{title}</h2>
            <p className="muted">{description}</p>
          </div>
          <IconButton label={texts.common.sheetClose} onClick={onClose}>
            <X size={18} />
          </IconButton>
        </header>
        <div className="sheet-body">{children}</div>
        <footer className="sheet-foot">{footer}</footer>
      </aside>
    </div>
  );
}

import { X } from "lucide-react";
import { useEffect, useId, type ReactNode } from "react";
import { texts } from "../texts";
import { IconButton } from "./ui";

/** A panel sliding in from the right over a dimmed backdrop. */
export function Sheet({
  title,
  description,
  onClose,
  footer,
  children,
}: {
  title: string;
  description: string;
  onClose(): void;
  footer: ReactNode;
  children: ReactNode;
}) {
  const titleId = useId();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="sheet-layer">
      <div className="sheet-backdrop" onClick={onClose} data-testid="sheet-backdrop" />
      <aside className="sheet" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="sheet-head">
          <IconButton label={texts.common.sheetClose} onClick={onClose}>
            <X size={18} />
          </IconButton>
          <div>
            <h2 id={titleId} className="display">{title}</h2>
            <p className="muted">{description}</p>
          </div>
        </header>
        <div className="sheet-body">{children}</div>
        <footer className="sheet-foot">{footer}</footer>
      </aside>
    </div>
  );
}

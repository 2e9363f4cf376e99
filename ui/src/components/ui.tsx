import { Loader2 } from "lucide-react";
import type { ButtonHTMLAttributes, ReactNode } from "react";
import { barWidth } from "../format";

type Variant = "primary" | "ghost" | "danger" | "link";

export function Button({
  variant = "ghost",
  busy = false,
  icon,
  children,
  className,
  disabled,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: Variant; busy?: boolean; icon?: ReactNode }) {
  return (
    <button
      type="button"
      className={`btn btn-${variant}${className ? ` ${className}` : ""}`}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      {...rest}
    >
      {busy ? <Loader2 className="spin" size={18} aria-hidden /> : icon}
      {children !== undefined && <span>{children}</span>}
    </button>
  );
}

export function IconButton({
  label,
  children,
  className,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { label: string }) {
  return (
    <button type="button" className={`icon-btn${className ? ` ${className}` : ""}`} aria-label={label} title={label} {...rest}>
      {children}
    </button>
  );
}

export function ProgressBar({ percent }: { percent: number | null | undefined }) {
  const width = barWidth(percent);
  return (
    <div className="bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(width)}>
      <div className="bar-fill" style={{ width: `${width}%` }} />
    </div>
  );
}

export function Dot({ on }: { on: boolean }) {
  return <span className={`dot ${on ? "dot-on" : "dot-off"}`} aria-hidden />;
}

export function Chip({ children, className }: { children: ReactNode; className?: string }) {
  return <span className={`chip${className ? ` ${className}` : ""}`}>{children}</span>;
}

// The page shows the mark at 96 px at most: a copy at twice that, not the window icon's full size.
export function Mark({ size, className }: { size: number; className?: string }) {
  return <img src="/brand/mark-small.png" alt="" width={size} height={Math.round((size * 768) / 703)} className={className} draggable={false} />;
}

import { Minus, Moon, Sun, X } from "lucide-react";
import { useState } from "react";
import { bridge } from "../bridge";
import { texts } from "../texts";
import { currentTheme, toggleTheme } from "../theme";
import { IconButton, Mark } from "./ui";

function drag(event: React.MouseEvent) {
  if (event.button !== 0 || event.target !== event.currentTarget) return;
  void bridge().window.startDragging().catch(() => undefined);
}

export function TitleBar() {
  const [theme, setTheme] = useState(currentTheme);
  return (
    <header className="titlebar" data-drag-region onMouseDown={drag}>
      <Mark size={28} className="titlebar-mark" />
      <span className="titlebar-name display" data-drag-region onMouseDown={drag}>
        {texts.common.product}
      </span>
      {/* The empty space and the window buttons are kept above an open sheet, which dims the bar. */}
      <div className="titlebar-space" data-drag-region onMouseDown={drag} />
      <div className="window-buttons">
        <IconButton label={texts.shell.theme} onClick={() => toggleTheme(setTheme)}>
          {theme === "dark" ? <Sun size={18} /> : <Moon size={18} />}
        </IconButton>
        <IconButton label={texts.shell.minimize} onClick={() => void bridge().window.minimize().catch(() => undefined)}>
          <Minus size={18} />
        </IconButton>
        <IconButton label={texts.shell.close} className="icon-btn-close" onClick={() => void bridge().process.exit(0)}>
          <X size={18} />
        </IconButton>
      </div>
    </header>
  );
}

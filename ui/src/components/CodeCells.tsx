import { useEffect, useRef, type ClipboardEvent, type KeyboardEvent } from "react";
import { CODE_LENGTH, inputIntoCell, keyInCells, pasteIntoCells, type CellsState } from "../codeCells";
import { fill, texts } from "../texts";

/** The six one-digit cells of the authenticator code; the first is focused when they appear. */
export function CodeCells({ cells, onChange }: { cells: string[]; onChange(cells: string[]): void }) {
  const inputs = useRef<(HTMLInputElement | null)[]>([]);
  useEffect(() => inputs.current[0]?.focus(), []);
  const apply = (next: CellsState) => {
    onChange(next.cells);
    inputs.current[next.focus]?.focus();
  };
  const key = (focus: number, e: KeyboardEvent<HTMLInputElement>) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const next = keyInCells({ cells, focus }, e.key);
    if (next === null) return;
    e.preventDefault();
    apply(next);
  };
  const paste = (focus: number, e: ClipboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    apply(pasteIntoCells({ cells, focus }, e.clipboardData.getData("text")));
  };
  return (
    <div className="code-cells">
      {cells.map((d, i) => (
        <input
          key={i}
          id={i === 0 ? "code" : undefined}
          ref={(el) => {
            inputs.current[i] = el;
          }}
          className="input code-cell display"
          inputMode="numeric"
          autoComplete={i === 0 ? "one-time-code" : "off"}
          maxLength={CODE_LENGTH}
          value={d}
          aria-label={i === 0 ? undefined : fill(texts.common.digit, { n: i + 1, length: CODE_LENGTH })}
          onKeyDown={(e) => key(i, e)}
          onPaste={(e) => paste(i, e)}
          onChange={(e) => apply(inputIntoCell({ cells, focus: i }, e.target.value))}
        />
      ))}
    </div>
  );
}

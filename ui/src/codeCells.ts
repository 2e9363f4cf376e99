// The six one-digit cells of the authenticator code: each cell holds its own digit, so clearing or
// replacing one never shifts the others.

export const CODE_LENGTH = 6;

export interface CellsState {
  /** One entry per cell: a digit, or "" for an empty cell. */
  cells: string[];
  /** The index of the focused cell. */
  focus: number;
}

export function emptyCells(): string[] {
  return Array.from({ length: CODE_LENGTH }, () => "");
}

const last = CODE_LENGTH - 1;
const clampFocus = (i: number) => Math.max(0, Math.min(last, i));

/**
 * A key pressed in the focused cell. Null for keys the cells leave to the browser (Tab, Enter,
 * shortcuts); any other single character that is not a digit is swallowed.
 */
export function keyInCells({ cells, focus }: CellsState, key: string): CellsState | null {
  const next = [...cells];
  if (/^\d$/.test(key)) {
    next[focus] = key;
    return { cells: next, focus: clampFocus(focus + 1) };
  }
  switch (key) {
    case "Backspace":
      if (next[focus] !== "") {
        next[focus] = "";
        return { cells: next, focus };
      }
      if (focus === 0) return { cells: next, focus };
      next[focus - 1] = "";
      return { cells: next, focus: focus - 1 };
    case "ArrowLeft":
      return { cells: next, focus: clampFocus(focus - 1) };
    case "ArrowRight":
      return { cells: next, focus: clampFocus(focus + 1) };
    default:
      return key.length === 1 ? { cells: next, focus } : null;
  }
}

/**
 * Text pasted (or filled in by the system) into the focused cell: a text with exactly six digits
 * fills every cell; any other text puts its digits into the cells from the focused one on.
 */
export function pasteIntoCells({ cells, focus }: CellsState, text: string): CellsState {
  const digits = text.replace(/\D/g, "");
  if (digits.length === CODE_LENGTH) return { cells: digits.split(""), focus: last };
  const next = [...cells];
  const fits = digits.slice(0, CODE_LENGTH - focus);
  for (let k = 0; k < fits.length; k++) next[focus + k] = fits[k];
  return { cells: next, focus: clampFocus(focus + fits.length) };
}

/**
 * The new value of one cell as the browser reports it, for input that came without a key press
 * (autofill, input methods): empty clears the cell; a digit added beside the one already there
 * replaces it; anything longer fills like a paste.
 */
export function inputIntoCell(state: CellsState, value: string): CellsState {
  const digits = value.replace(/\D/g, "");
  const { cells, focus } = state;
  if (digits === "") {
    const next = [...cells];
    next[focus] = "";
    return { cells: next, focus };
  }
  const old = cells[focus];
  const added = digits.length === 2 && old !== "" && digits.includes(old) ? digits.replace(old, "") : digits;
  return pasteIntoCells(state, added);
}

/** The code the cells hold, or null while any cell is empty. */
export function codeOf(cells: string[]): string | null {
  return cells.every((d) => d !== "") ? cells.join("") : null;
}

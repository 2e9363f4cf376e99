import { fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { CodeCells } from "../src/components/CodeCells";
import { emptyCells } from "../src/codeCells";

function Harness() {
  const [cells, setCells] = useState(emptyCells);
  return <CodeCells cells={cells} onChange={setCells} />;
}

const cellInputs = () => [...document.querySelectorAll<HTMLInputElement>(".code-cell")];
/** The cells as one text, "_" for an empty cell. */
const shown = () => cellInputs().map((c) => c.value || "_").join("");
/** The focused cell, counted from 1. */
const focused = () => cellInputs().indexOf(document.activeElement as HTMLInputElement) + 1;

// A step is a key pressed in the focused cell, a click into cell n ("@n"), or a paste ("paste:…").
function run(steps: string[]) {
  for (const step of steps) {
    const target = document.activeElement as HTMLElement;
    if (step.startsWith("@")) cellInputs()[Number(step.slice(1)) - 1].focus();
    else if (step.startsWith("paste:")) {
      const text = step.slice("paste:".length);
      fireEvent.paste(target, { clipboardData: { getData: () => text } });
    } else fireEvent.keyDown(target, { key: step });
  }
}

const typed = (digits: string) => digits.split("");

describe("code cells", () => {
  it.each<[string, string[], string, number]>([
    ["typing fills the cells in turn", typed("123456"), "123456", 6],
    ["Backspace clears the focused digit and nothing moves", [...typed("123456"), "@3", "Backspace"], "12_456", 3],
    ["typing into a filled cell replaces its digit and moves on", [...typed("123456"), "@3", "9"], "129456", 4],
    ["typing into the last cell replaces it and stays", [...typed("123456"), "7"], "123457", 6],
    ["Backspace in an empty cell clears the previous one", [...typed("12"), "Backspace"], "1_____", 2],
    ["Backspace twice walks back", [...typed("123"), "Backspace", "Backspace"], "1_____", 2],
    ["Backspace in the first empty cell does nothing", ["Backspace"], "______", 1],
    ["arrows move without changing digits", [...typed("123"), "ArrowLeft", "ArrowLeft", "7"], "173___", 3],
    ["arrows stop at both ends", ["ArrowLeft", "1", "ArrowRight", "ArrowRight", "ArrowRight", "ArrowRight", "ArrowRight", "ArrowRight"], "1_____", 6],
    ["letters and spaces are not taken", ["a", " ", "1", "x"], "1_____", 2],
    ["a paste of six digits fills every cell from any cell", ["@4", "paste:123456"], "123456", 6],
    ["six digits with separators count as six digits", ["paste:12 34-56"], "123456", 6],
    ["a shorter paste fills from the focused cell", [...typed("123456"), "@2", "paste:ab90"], "190456", 4],
    ["a longer paste fills as far as the cells go", ["@5", "paste:1234567"], "____12", 6],
    ["a paste without digits changes nothing", [...typed("12"), "paste:abc"], "12____", 3],
  ])("%s", (_name, steps, code, focus) => {
    render(<Harness />);
    expect(focused()).toBe(1);
    run(steps);
    expect(shown()).toBe(code);
    expect(focused()).toBe(focus);
  });

  it("keys the cells do not use are left to the page", () => {
    render(<Harness />);
    for (const key of ["Tab", "Enter", "Escape"]) expect(fireEvent.keyDown(cellInputs()[0], { key })).toBe(true);
    expect(fireEvent.keyDown(cellInputs()[0], { key: "v", ctrlKey: true })).toBe(true);
    expect(fireEvent.keyDown(cellInputs()[0], { key: "5" })).toBe(false);
  });

  it.each<[string, number, string, string, number]>([
    ["a one-time code filled into the first cell", 1, "654321", "654321", 6],
    ["a digit added beside the one already there replaces it", 3, "39", "129___", 4],
    ["an emptied cell is cleared", 2, "", "1_3___", 2],
  ])("input without a key press: %s", (_name, cell, value, code, focus) => {
    render(<Harness />);
    run(typed("123"));
    fireEvent.change(cellInputs()[cell - 1], { target: { value } });
    expect(shown()).toBe(code);
    expect(focused()).toBe(focus);
  });
});

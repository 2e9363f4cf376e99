import { render } from "@testing-library/react";
import { Root } from "../../src/App";
import { install, type Handler } from "./fakeBridge";

/** Installs a fake bridge and renders the whole page on it. */
export function renderPage(handlers: Record<string, Handler>) {
  const fake = install(handlers);
  const view = render(<Root />);
  return { fake, ...view };
}

import "@fontsource-variable/onest";
import "@fontsource-variable/tektur";
import "./styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Root } from "./App";
import { followPageVisibility } from "./visibility";

followPageVisibility();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);

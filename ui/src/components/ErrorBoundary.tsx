import { AlertTriangle } from "lucide-react";
import { Component, type ReactNode } from "react";
import { bridge } from "../bridge";
import { texts } from "../texts";
import { Button } from "./ui";

function restart() {
  try {
    void bridge().process.relaunch();
  } catch {
    // no shell: nothing to restart
  }
}

export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="fatal">
        <div className="panel fatal-card" role="alert">
          <AlertTriangle size={40} className="bad-ink" aria-hidden />
          <h1 className="display">{texts.shell.failed}</h1>
          <p>{texts.shell.failedLead}</p>
          <Button variant="primary" onClick={restart}>
            {texts.shell.restart}
          </Button>
        </div>
      </div>
    );
  }
}

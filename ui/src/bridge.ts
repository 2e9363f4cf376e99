// The desktop shell injects window.__HALVANE__ before the page's scripts run.
// Everything the page asks of the shell goes through this one object.

export interface HalvaneBridge {
  /** Resolves with the JSON answer; rejects with the core's failure string. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a core event; returns the unsubscribe function. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  window: {
    minimize(): Promise<void>;
    startDragging(): Promise<void>;
    /** Whether the view takes view transitions: where it cannot, one would end the process. */
    readonly viewTransitions: boolean;
  };
  process: {
    exit(code: number): Promise<void>;
    relaunch(): Promise<void>;
  };
  dialog: {
    pickFolder(options: { title?: string; defaultPath?: string }): Promise<string | null>;
  };
}

declare global {
  interface Window {
    __HALVANE__?: HalvaneBridge;
  }
}

export function bridge(): HalvaneBridge {
  const b = window.__HALVANE__;
  if (!b) throw new Error("Нет связи с оболочкой лаунчера");
  return b;
}

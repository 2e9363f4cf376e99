// A stand-in for the shell's bridge: commands answer from a table, events are sent by the test.
import type { HalvaneBridge } from "../../src/bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A promise the test settles by hand. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeBridge implements HalvaneBridge {
  calls: Call[] = [];
  handlers: Record<string, Handler> = {};
  listeners = new Map<string, Set<(payload: unknown) => void>>();
  shell: string[] = [];
  pickResult: string | null = null;

  constructor(handlers: Record<string, Handler> = {}) {
    this.handlers = { ...handlers };
  }

  on(cmd: string, handler: Handler): this {
    this.handlers[cmd] = handler;
    return this;
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers[cmd];
    if (!handler) throw `нет обработчика ${cmd}`;
    return await handler(args);
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(handler);
    return () => this.listeners.get(event)?.delete(handler);
  }

  emit(event: string, payload: unknown): void {
    this.listeners.get(event)?.forEach((h) => h(payload));
  }

  called(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  window = {
    minimize: async () => void this.shell.push("minimize"),
    startDragging: async () => void this.shell.push("startDragging"),
    viewTransitions: true,
  };

  process = {
    exit: async (code: number) => void this.shell.push(`exit:${code}`),
    relaunch: async () => void this.shell.push("relaunch"),
  };

  dialog = {
    pickFolder: async (options: { title?: string; defaultPath?: string }) => {
      this.shell.push(`pickFolder:${options.title}:${options.defaultPath ?? ""}`);
      return this.pickResult;
    },
  };
}

export function install(handlers: Record<string, Handler> = {}): FakeBridge {
  const fake = new FakeBridge(handlers);
  window.__HALVANE__ = fake;
  return fake;
}

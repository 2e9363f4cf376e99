import { bridge } from "./bridge";

/** A failed command: the message is the core's text, passed on unchanged. */
export class CommandError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "CommandError";
  }
}

function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason === null || reason === undefined) return "";
  if (typeof reason === "object") {
    try {
      return JSON.stringify(reason);
    } catch {
      return String(reason);
    }
  }
  return String(reason);
}

/** Sends one command with its named arguments (an empty object when it takes none). */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await bridge().invoke(cmd, args)) as T;
  } catch (reason) {
    throw new CommandError(rejectionText(reason));
  }
}

/** The message of a caught failure, or the given fixed text when it is empty. */
export function messageOf(error: unknown, fallback: string): string {
  const text = error instanceof Error ? error.message : rejectionText(error);
  return text.trim() === "" ? fallback : text;
}

import { create } from "zustand";
import { invoke, messageOf } from "../commands";
import type { UpdateInfo, UpdateProgress } from "../types";

export interface UpdateState {
  pending: UpdateInfo | null;
  progress: UpdateProgress | null;
  failure: string | null;
  apply(info: UpdateInfo): Promise<void>;
  track(progress: UpdateProgress): void;
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  pending: null,
  progress: null,
  failure: null,
  async apply(info) {
    set({ pending: info, progress: { stage: "downloading", progress: 0 }, failure: null });
    try {
      // After a successful update the program restarts before this answers.
      await invoke("apply_update_now");
    } catch (error) {
      if (info.forceUpdate) set({ failure: messageOf(error, "") });
      else set({ pending: null, progress: null });
      throw error;
    }
  },
  track(progress) {
    set({ progress });
  },
}));

export interface UpdateCheck {
  /** The offered update, or null when the launcher is up to date. */
  offer: UpdateInfo | null;
  /** The apply of the offer: it fails with the core's message; it never settles once the program restarts. */
  applied: Promise<void>;
}

/** Asks for an update; an offer is applied at once and the update screen takes over. */
export async function checkForUpdates(): Promise<UpdateCheck> {
  const info = await invoke<UpdateInfo | null>("check_for_update");
  if (info === null || info === undefined) return { offer: null, applied: Promise.resolve() };
  return { offer: info, applied: useUpdateStore.getState().apply(info) };
}

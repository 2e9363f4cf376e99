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

/** Asks for an update; an offer is applied at once. Resolves true when one was found. */
export async function checkForUpdates(): Promise<boolean> {
  const info = await invoke<UpdateInfo | null>("check_for_update");
  if (info === null || info === undefined) return false;
  // The update screen takes over and shows a forced update's failure itself.
  useUpdateStore.getState().apply(info).catch(() => undefined);
  return true;
}

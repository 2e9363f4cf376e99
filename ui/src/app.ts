// The page's start: events, the boot sequence and the server-list poll.
import { create } from "zustand";
import { bridge } from "./bridge";
import { invoke } from "./commands";
import { useAuthStore } from "./stores/auth";
import { usePlayStore } from "./stores/play";
import { useServerStore } from "./stores/server";
import { errorToast } from "./stores/toast";
import { useUpdateStore } from "./stores/update";
import type { DownloadProgress, GameEventPayload, SecurityWarning, UpdateInfo, UpdateProgress } from "./types";

export const POLL_MS = 30000;

export const useBootStore = create<{ booted: boolean }>()(() => ({ booted: false }));

/** Subscribes to the six core events; returns the function that removes them all. */
export function subscribeEvents(): () => void {
  const b = bridge();
  const play = () => usePlayStore.getState();
  const offs = [
    b.listen("download_progress", (p) => play().track(p as DownloadProgress, false)),
    b.listen("java_download_progress", (p) => {
      const progress = p as DownloadProgress;
      if (!progress.completed) play().track(progress, true);
    }),
    b.listen("game_launched", (p) => {
      const e = p as GameEventPayload;
      play().launched(e.pid, e.serverId, e.serverName);
    }),
    b.listen("game_exited", (p) => play().exited((p as GameEventPayload).pid)),
    b.listen("update_progress", (p) => useUpdateStore.getState().track(p as UpdateProgress)),
    b.listen("security_warning", (p) => errorToast((p as SecurityWarning).reason)),
  ];
  return () => offs.forEach((off) => off());
}

/** Update check first; the sign-in check only when no update is under way. */
export async function boot(): Promise<void> {
  let offer: UpdateInfo | null = null;
  try {
    offer = await invoke<UpdateInfo | null>("check_for_update");
  } catch {
    offer = null;
  }
  if (offer) {
    try {
      await useUpdateStore.getState().apply(offer);
      // The program restarts into the new build; the update screen stays until then.
      return;
    } catch {
      // A forced update keeps its failure on screen; an optional one is dropped.
    }
  }
  await useAuthStore.getState().hydrate();
  useBootStore.setState({ booted: true });
}

async function pollOnce(): Promise<void> {
  if (await useServerStore.getState().refresh()) return;
  let valid = true;
  try {
    valid = await invoke<boolean>("check_auth");
  } catch {
    valid = true; // a failed check keeps the session
  }
  if (!valid && useAuthStore.getState().status === "user") useAuthStore.getState().expire();
}

/** Refreshes the server list while signed in: at once, then every period while the page is visible. */
export function startServerPoll(period = POLL_MS): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  const start = () => {
    if (timer !== null) return;
    void pollOnce();
    timer = setInterval(() => {
      if (document.visibilityState === "visible") void pollOnce();
    }, period);
  };
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const follow = (status: string) => (status === "user" ? start() : stop());
  follow(useAuthStore.getState().status);
  const unsubscribe = useAuthStore.subscribe((state, prev) => {
    if (state.status !== prev.status) follow(state.status);
  });
  return () => {
    unsubscribe();
    stop();
  };
}

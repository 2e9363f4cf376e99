import { create } from "zustand";

export type ToastKind = "plain" | "error";

export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
}

export const TOAST_LIMIT = 3;
export const TOAST_MS = 4000;

interface ToastState {
  toasts: Toast[];
  push(text: string, kind?: ToastKind): void;
  dismiss(id: number): void;
}

let nextId = 1;

export const useToastStore = create<ToastState>()((set, get) => ({
  toasts: [],
  push(text, kind = "plain") {
    const toast = { id: nextId++, text, kind };
    set({ toasts: [...get().toasts, toast].slice(-TOAST_LIMIT) });
    setTimeout(() => get().dismiss(toast.id), TOAST_MS);
  },
  dismiss(id) {
    set({ toasts: get().toasts.filter((t) => t.id !== id) });
  },
}));

export const toast = (text: string) => useToastStore.getState().push(text, "plain");
export const errorToast = (text: string) => useToastStore.getState().push(text, "error");

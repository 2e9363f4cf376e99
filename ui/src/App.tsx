import { useEffect, useRef } from "react";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { TitleBar } from "./components/TitleBar";
import { Toasts } from "./components/Toasts";
import { boot, startServerPoll, subscribeEvents, useBootStore } from "./app";
import { LoadingScreen } from "./screens/Loading";
import { OfflineScreen } from "./screens/Offline";
import { SignInScreen } from "./screens/SignIn";
import { UpdateScreen } from "./screens/Update";
import { MainScreen } from "./screens/main/Main";
import { useAuthStore } from "./stores/auth";
import { useUpdateStore } from "./stores/update";

function Screen() {
  const pending = useUpdateStore((s) => s.pending);
  const booted = useBootStore((s) => s.booted);
  const { status, user } = useAuthStore();
  if (pending) return <UpdateScreen />;
  if (!booted || status === "checking") return <LoadingScreen />;
  if (status === "offline") return <OfflineScreen />;
  if (status === "user" && user) return <MainScreen user={user} />;
  return <SignInScreen />;
}

/** Events, the poll and the boot sequence run once per page. */
export function useStart(): void {
  const started = useRef(false);
  useEffect(() => {
    const offEvents = subscribeEvents();
    const offPoll = startServerPoll();
    if (!started.current) {
      started.current = true;
      void boot();
    }
    return () => {
      offEvents();
      offPoll();
    };
  }, []);
}

export function App() {
  useStart();
  return (
    <div className="app">
      <TitleBar />
      <Screen />
      <Toasts />
    </div>
  );
}

export function Root() {
  return (
    <ErrorBoundary>
      <App />
    </ErrorBoundary>
  );
}

import { RefreshCw } from "lucide-react";
import { useState } from "react";
import { Backdrop } from "../components/Backdrop";
import { Button, Mark } from "../components/ui";
import { useAuthStore } from "../stores/auth";
import { texts } from "../texts";

export function OfflineScreen() {
  const hydrate = useAuthStore((s) => s.hydrate);
  const [busy, setBusy] = useState(false);
  const retry = async () => {
    setBusy(true);
    try {
      await hydrate();
    } finally {
      setBusy(false);
    }
  };
  return (
    <main className="screen center">
      <Backdrop />
      <div className="panel notice-card">
        <Mark size={72} />
        <h1 className="display">{texts.shell.offline}</h1>
        <p className="muted">{texts.shell.offlineLead}</p>
        <Button variant="primary" busy={busy} icon={<RefreshCw size={18} />} onClick={() => void retry()}>
          {texts.common.retry}
        </Button>
      </div>
    </main>
  );
}

import { AlertTriangle, RefreshCw, Server as ServerIcon } from "lucide-react";
import { useState } from "react";
import { Button, Dot } from "../../components/ui";
import { formatCount } from "../../format";
import { isOnline, presetOf } from "../../servers";
import { useServerStore } from "../../stores/server";
import { fill, texts } from "../../texts";
import type { Server } from "../../types";

export function onlineCounts(server: Server): string {
  return fill(texts.servers.online, {
    online: formatCount(server.onlinePlayers),
    max: formatCount(server.maxPlayers),
  });
}

function ServerCard({ server, chosen, onChoose }: { server: Server; chosen: boolean; onChoose(): void }) {
  const art = presetOf(server)?.thumb;
  const online = isOnline(server);
  return (
    <button type="button" role="radio" aria-checked={chosen} className={`server-card${chosen ? " chosen" : ""}`} onClick={onChoose}>
      {art ? (
        <span className="server-art" style={{ backgroundImage: `url("${art}")` }} />
      ) : (
        <span className="server-art server-tile">
          <ServerIcon size={22} aria-hidden />
        </span>
      )}
      <span className="col">
        <span className="server-name display">{server.name}</span>
        <span className="server-status muted">
          <Dot on={online} /> {online ? <span className="display">{onlineCounts(server)}</span> : texts.servers.status.offline}
        </span>
      </span>
    </button>
  );
}

export function ServerList() {
  const { servers, status, selectedId, select, refresh } = useServerStore();
  const [busy, setBusy] = useState(false);
  const retry = async () => {
    setBusy(true);
    try {
      await refresh();
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="server-list">
      <h2 className="section-title">{texts.servers.title}</h2>
      {status === "failed" ? (
        <div className="panel list-error" role="alert">
          <AlertTriangle size={22} className="bad-ink" aria-hidden />
          <strong>{texts.servers.failed}</strong>
          <p className="muted">{texts.common.networkHint}</p>
          <Button busy={busy} icon={<RefreshCw size={16} />} onClick={() => void retry()}>
            {texts.common.retry}
          </Button>
        </div>
      ) : status === "loading" && servers.length === 0 ? (
        <div className="col gap" aria-hidden>
          <div className="server-card placeholder" />
          <div className="server-card placeholder" />
        </div>
      ) : (
        <div role="radiogroup" aria-label={texts.servers.title} className="col gap">
          {servers.map((s) => (
            <ServerCard key={s.id} server={s} chosen={s.id === selectedId} onChoose={() => select(s.id)} />
          ))}
        </div>
      )}
    </section>
  );
}

import { Play, Puzzle, Server as ServerIcon, Square } from "lucide-react";
import { Backdrop } from "../../components/Backdrop";
import { Button, Chip, Dot, ProgressBar } from "../../components/ui";
import { messageOf } from "../../commands";
import { progressLine } from "../../format";
import { descriptionOf, hasOptionalMods, isOnline, presetOf, tagsOf, versionChip } from "../../servers";
import { isBusy, usePlayStore } from "../../stores/play";
import { useServerStore } from "../../stores/server";
import { errorToast } from "../../stores/toast";
import { fill, texts } from "../../texts";
import type { Server } from "../../types";
import { onlineCounts } from "./ServerList";

const phaseLabel = {
  preparing: texts.play.checking,
  files: texts.play.files,
  java: texts.play.java,
  launching: texts.play.launching,
} as const;

function PlayBar({ server, onMods }: { server: Server; onMods(): void }) {
  const play = usePlayStore();
  const busy = isBusy(play.phase);
  const mine = play.serverId === server.id;
  const online = isOnline(server);

  const start = () =>
    play.play(server).catch((e: unknown) => errorToast(messageOf(e, texts.play.failed)));
  const stop = () => play.stop().catch((e: unknown) => errorToast(messageOf(e, texts.play.stopFailed)));

  let status;
  if (play.phase === "running") {
    status = <span>{fill(texts.play.running, { server: play.serverName ?? "" })}</span>;
  } else if (busy) {
    const phase = play.phase as keyof typeof phaseLabel;
    status = (
      <div className="play-progress">
        <span className="play-phase">{phaseLabel[phase]}</span>
        <ProgressBar percent={play.progress?.progressPercentage ?? 0} />
        {play.progress && <span className="muted play-line display">{progressLine(play.progress)}</span>}
      </div>
    );
  } else {
    status = <span className="muted">{online ? texts.play.ready : texts.play.offline}</span>;
  }

  return (
    <div className="panel play-bar">
      {hasOptionalMods(server) && (
        <Button icon={<Puzzle size={18} />} disabled={play.phase !== "idle"} onClick={onMods}>
          {texts.play.mods}
        </Button>
      )}
      <div className="play-status" data-testid="play-status">{status}</div>
      {play.phase === "running" && mine ? (
        <Button variant="danger" className="play-button" icon={<Square size={18} />} onClick={() => void stop()}>
          {texts.play.stop}
        </Button>
      ) : (
        <Button
          variant="primary"
          className="play-button"
          icon={<Play size={18} />}
          busy={busy && mine}
          disabled={play.phase !== "idle"}
          onClick={() => void start()}
        >
          {texts.play.play}
        </Button>
      )}
    </div>
  );
}

export function Stage({ server, onMods }: { server: Server | null; onMods(): void }) {
  const status = useServerStore((s) => s.status);
  if (!server) {
    return (
      <section className="stage">
        <Backdrop />
        {status === "ready" && (
          <div className="stage-empty panel">
            <ServerIcon size={28} aria-hidden />
            <span>{texts.servers.empty}</span>
          </div>
        )}
      </section>
    );
  }
  const online = isOnline(server);
  const description = descriptionOf(server);
  return (
    <section className="stage">
      <Backdrop art={presetOf(server)?.art} />
      <div className="stage-content">
        <div className="row gap wrap">
          {tagsOf(server).map((tag) => (
            <Chip key={tag}>{tag}</Chip>
          ))}
        </div>
        <h1 className="stage-title display">{server.name}</h1>
        {description && <p className="stage-lead">{description}</p>}
        <div className="row gap wrap">
          <Chip>
            <Dot on={online} /> {online ? texts.servers.status.online : texts.servers.status.offline}
            {online && <strong className="display"> {onlineCounts(server)}</strong>}
          </Chip>
          <Chip>{versionChip(server)}</Chip>
        </div>
        <PlayBar server={server} onMods={onMods} />
      </div>
    </section>
  );
}

import { FileText, Folder, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { bridge } from "../../bridge";
import { Sheet } from "../../components/Sheet";
import { Button } from "../../components/ui";
import { invoke, messageOf } from "../../commands";
import { formatSize } from "../../format";
import { DEFAULT_MEMORY, memoryChoices } from "../../rules";
import { useSettingsStore } from "../../stores/settings";
import { errorToast, toast } from "../../stores/toast";
import { checkForUpdates } from "../../stores/update";
import { fill, texts } from "../../texts";
import type { LauncherConfigUpdate } from "../../types";

const t = texts.settings;

export function SettingsSheet({ onClose }: { onClose(): void }) {
  const { config, system, disk, load, save } = useSettingsStore();
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    load().catch(() => errorToast(t.failed));
  }, [load]);

  const change = (update: LauncherConfigUpdate) => save(update).catch(() => errorToast(t.failed));

  const pickFolder = async () => {
    try {
      const chosen = await bridge().dialog.pickFolder({ title: t.pick, defaultPath: config?.gamePath || undefined });
      if (chosen !== null && chosen !== undefined) await save({ gamePath: chosen });
    } catch {
      errorToast(t.failed);
    }
  };

  const openFolder = (cmd: "open_game_folder" | "open_logs_folder") =>
    invoke(cmd).catch(() => errorToast(t.folderFailed));

  const checkUpdate = async () => {
    setChecking(true);
    try {
      const { offer, applied } = await checkForUpdates();
      if (offer === null) toast(t.upToDate);
      // A forced update shows its failure on the update screen; an optional one is dropped from
      // the screen, so its failure is told here.
      applied.catch((e: unknown) => {
        if (!offer?.forceUpdate) errorToast(messageOf(e, texts.update.failed));
      });
    } catch {
      errorToast(t.failed);
    } finally {
      setChecking(false);
    }
  };

  const chosen = config?.ramAllocation ?? DEFAULT_MEMORY;
  const choices = memoryChoices(system?.totalMemory, config?.ramAllocation);
  const gamePath = config?.gamePath ?? "";

  return (
    <Sheet
      title={t.title}
      description={t.lead}
      onClose={onClose}
      footer={
        <>
          <span className="muted grow">{system ? fill(t.version, { version: system.version }) : ""}</span>
          <Button icon={<RefreshCw size={16} />} busy={checking} onClick={() => void checkUpdate()}>
            {t.checkUpdate}
          </Button>
        </>
      }
    >
      <section className="panel">
        <h3 className="display">{t.memory}</h3>
        <div className="segmented" role="radiogroup" aria-label={t.memory}>
          {choices.map((n) => (
            <button
              key={n}
              type="button"
              role="radio"
              aria-checked={n === chosen}
              className={`segment${n === chosen ? " chosen" : ""}`}
              onClick={() => void change({ ramAllocation: n })}
            >
              {fill(t.memoryValue, { n })}
            </button>
          ))}
        </div>
        {system && <p className="muted">{fill(t.memoryHint, { size: formatSize(system.totalMemory) })}</p>}
      </section>
      <section className="panel">
        <h3 className="display">{t.folder}</h3>
        <p className="path selectable" data-testid="game-path">{gamePath === "" ? texts.common.notSet : gamePath}</p>
        {disk && <p className="muted">{fill(t.folderFree, { size: formatSize(disk.available) })}</p>}
        <div className="row gap">
          <Button icon={<Folder size={16} />} onClick={() => void pickFolder()}>
            {t.change}
          </Button>
          <Button disabled={gamePath === ""} onClick={() => void openFolder("open_game_folder")}>
            {t.open}
          </Button>
        </div>
      </section>
      <section className="panel">
        <label className="check">
          <input
            type="checkbox"
            checked={config?.debugMode ?? false}
            onChange={(e) => void change({ debugMode: e.target.checked })}
          />
          <span className="col">
            <strong>{t.debug}</strong>
            <span className="muted">{t.debugHint}</span>
          </span>
        </label>
        <Button icon={<FileText size={16} />} onClick={() => void openFolder("open_logs_folder")}>
          {t.logs}
        </Button>
      </section>
    </Sheet>
  );
}

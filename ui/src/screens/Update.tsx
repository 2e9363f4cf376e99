import { AlertTriangle, Download } from "lucide-react";
import { Backdrop } from "../components/Backdrop";
import { Button, ProgressBar } from "../components/ui";
import { openSite } from "../links";
import { siteLinks } from "../site";
import { useUpdateStore } from "../stores/update";
import { fill, texts } from "../texts";

const stageText: Record<string, string> = texts.update.stages;

export function UpdateScreen() {
  const { pending, progress, failure, apply } = useUpdateStore();
  if (!pending) return null;
  return (
    <main className="screen center">
      <Backdrop />
      <div className="panel update-card">
        {failure === null ? (
          <>
            <Download size={40} className="accent-ink" aria-hidden />
            <h1 className="display">{texts.update.title}</h1>
            <p className="muted">{fill(texts.update.lead, { version: pending.version })}</p>
            {progress && (
              <div className="update-progress">
                <span>{stageText[progress.stage] ?? ""}</span>
                <ProgressBar percent={progress.progress} />
              </div>
            )}
          </>
        ) : (
          <>
            <AlertTriangle size={40} className="bad-ink" aria-hidden />
            <h1 className="display">{texts.update.failed}</h1>
            <p className="muted">{texts.update.failedLead}</p>
            <p className="bad-ink selectable" data-testid="update-failure">{failure}</p>
            <div className="row gap">
              <Button variant="primary" onClick={() => void apply(pending).catch(() => undefined)}>
                {texts.update.retry}
              </Button>
              <Button onClick={() => openSite(siteLinks.download)}>{texts.update.download}</Button>
            </div>
          </>
        )}
      </div>
    </main>
  );
}

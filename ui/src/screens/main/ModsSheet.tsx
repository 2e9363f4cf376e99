import { Puzzle } from "lucide-react";
import { useEffect, useState } from "react";
import { Sheet } from "../../components/Sheet";
import { Button } from "../../components/ui";
import { applyModEdits, modChoices, nextModsState, recordModEdit, type ModEdit } from "../../rules";
import { useSettingsStore } from "../../stores/settings";
import { errorToast, toast } from "../../stores/toast";
import { fill, texts } from "../../texts";
import type { Server } from "../../types";

export function ModsSheet({ server, onClose }: { server: Server; onClose(): void }) {
  const { config, load, save } = useSettingsStore();
  // What the player changed in this sheet, mod by mod; everything else shows the saved choice,
  // so settings that arrive after opening still replace the defaults of untouched mods.
  const [edits, setEdits] = useState<readonly ModEdit[]>([]);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (useSettingsStore.getState().config === null) {
      load().catch(() => errorToast(texts.settings.failed));
    }
  }, [load]);

  const choices = applyModEdits(modChoices(server, config), edits);
  const edit = (change: ModEdit) => setEdits((e) => recordModEdit(e, change));

  const submit = async () => {
    setSaving(true);
    try {
      await save({ optionalModsState: nextModsState(config, server.id, choices) });
      toast(texts.mods.saved);
      onClose();
    } catch {
      errorToast(texts.mods.failed);
    } finally {
      setSaving(false);
    }
  };

  const categories = server.config?.optionalMods ?? [];
  const stateOf = (id: string) => choices.find((c) => c.categoryId === id);

  return (
    <Sheet
      title={texts.mods.title}
      description={fill(texts.mods.lead, { server: server.name })}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{texts.settings.cancel}</Button>
          <Button variant="primary" disabled={config === null} busy={saving} onClick={() => void submit()}>
            {texts.mods.save}
          </Button>
        </>
      }
    >
      {categories.map((category) => {
        const state = stateOf(category.id);
        return (
          <section key={category.id} className="panel mods-category">
            <h3 className="display">{category.name}</h3>
            {category.description !== "" && <p className="muted">{category.description}</p>}
            {category.type === "single" ? (
              <div className="mod-cards" role="radiogroup" aria-label={category.name}>
                {category.mods.map((mod) => (
                  <button
                    key={mod.id}
                    type="button"
                    role="radio"
                    aria-checked={state?.selectedModId === mod.id}
                    className={`mod-card${state?.selectedModId === mod.id ? " chosen" : ""}`}
                    title={mod.description}
                    onClick={() => edit({ kind: "choose", categoryId: category.id, modId: mod.id })}
                  >
                    <Puzzle size={18} aria-hidden />
                    <span>{mod.name}</span>
                  </button>
                ))}
              </div>
            ) : (
              <div className="col gap">
                {category.mods.map((mod) => {
                  const on = state?.enabledMods?.includes(mod.id) ?? false;
                  return (
                    <label key={mod.id} className="check">
                      <input
                        type="checkbox"
                        checked={on}
                        onChange={(e) => edit({ kind: "tick", categoryId: category.id, modId: mod.id, on: e.target.checked })}
                      />
                      <span className="col">
                        <strong>{mod.name}</strong>
                        {mod.description !== "" && <span className="muted">{mod.description}</span>}
                      </span>
                    </label>
                  );
                })}
              </div>
            )}
          </section>
        );
      })}
    </Sheet>
  );
}

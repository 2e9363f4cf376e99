import { Settings } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../../components/ui";
import { hasOptionalMods } from "../../servers";
import { selectedServer, useServerStore } from "../../stores/server";
import { texts } from "../../texts";
import type { User } from "../../types";
import { ModsSheet } from "./ModsSheet";
import { ProfileCard } from "./Profile";
import { ServerList } from "./ServerList";
import { SettingsSheet } from "./SettingsSheet";
import { Stage } from "./Stage";

export function MainScreen({ user }: { user: User }) {
  const server = useServerStore(selectedServer);
  const [sheet, setSheet] = useState<"mods" | "settings" | null>(null);
  const close = () => setSheet(null);
  const modsShown = server !== null && hasOptionalMods(server);
  useEffect(() => {
    // The mods sheet goes with the server's last category and does not come back by itself.
    if (sheet === "mods" && !modsShown) setSheet(null);
  }, [sheet, modsShown]);
  return (
    <main className="screen main">
      <aside className="sidebar">
        <ProfileCard user={user} />
        <ServerList />
        <Button className="settings-button" icon={<Settings size={18} />} onClick={() => setSheet("settings")}>
          {texts.settings.title}
        </Button>
      </aside>
      <Stage server={server} onMods={() => setSheet("mods")} />
      {sheet === "mods" && server && modsShown && <ModsSheet key={server.id} server={server} onClose={close} />}
      {sheet === "settings" && <SettingsSheet onClose={close} />}
    </main>
  );
}

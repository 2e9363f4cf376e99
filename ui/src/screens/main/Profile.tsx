import { LogOut, Shield } from "lucide-react";
import { Avatar } from "../../components/Avatar";
import { Button, IconButton } from "../../components/ui";
import { openSite } from "../../links";
import { crestColor, roleTitle } from "../../servers";
import { siteLinks } from "../../site";
import { useAuthStore } from "../../stores/auth";
import { texts } from "../../texts";
import type { User } from "../../types";

export function ProfileCard({ user }: { user: User }) {
  const logout = useAuthStore((s) => s.logout);
  const role = user.role;
  return (
    <section className="panel profile">
      <div className="row gap center-y">
        <Avatar nickname={user.nickname} />
        <span className="profile-name display selectable">{user.nickname}</span>
        <IconButton label={texts.profile.logout} onClick={() => void logout().catch(() => undefined)}>
          <LogOut size={18} />
        </IconButton>
      </div>
      {role && (
        <>
          <hr className="divider" />
          <div className="row gap center-y">
            <Shield
              size={28}
              className="crest"
              data-testid="crest"
              style={{ color: crestColor(role) ?? "var(--ink)" }}
              aria-hidden
            />
            <div className="col">
              <span className="caption muted">{texts.profile.privilege}</span>
              <span className="display">{roleTitle(role)}</span>
            </div>
          </div>
        </>
      )}
      <div className="row gap">
        <Button className="grow" onClick={() => openSite(siteLinks.cabinet)}>
          {texts.profile.cabinet}
        </Button>
        <Button className="grow" onClick={() => openSite(siteLinks.shop)}>
          {texts.profile.shop}
        </Button>
      </div>
    </section>
  );
}

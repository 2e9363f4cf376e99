import { Backdrop } from "../components/Backdrop";
import { Mark } from "../components/ui";
import { texts } from "../texts";

export function LoadingScreen() {
  return (
    <main className="screen center" aria-busy="true">
      <Backdrop />
      <div className="loading">
        <Mark size={96} className="pulse" />
        <p className="muted">{texts.shell.loading}</p>
      </div>
    </main>
  );
}

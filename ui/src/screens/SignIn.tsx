import { Clock, Eye, EyeOff } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Backdrop } from "../components/Backdrop";
import { Button, Mark } from "../components/ui";
import { CodeCells } from "../components/CodeCells";
import { codeOf, emptyCells } from "../codeCells";
import { messageOf } from "../commands";
import { openSite } from "../links";
import { mottoLines } from "../servers";
import { siteLinks } from "../site";
import { useAuthStore } from "../stores/auth";
import { texts } from "../texts";

const t = texts.auth;

export function SignInScreen() {
  const { expired, login } = useAuthStore();
  const [step, setStep] = useState<"credentials" | "code">("credentials");
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [showPassword, setShowPassword] = useState(false);
  const [code, setCode] = useState("");
  const [cells, setCells] = useState(emptyCells);
  const [backup, setBackup] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [motto1, ...mottoRest] = mottoLines(texts.common.motto);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (busy) return;
    if (name.trim() === "" || password === "") {
      setError(t.required);
      return;
    }
    const entered = backup ? code.trim() : codeOf(cells);
    if (step === "code" && (entered === null || entered === "")) {
      setError(t.codeRequired);
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const result = await login(name.trim(), password, step === "code" ? entered : null, backup);
      if (result.requiresTwoFactor) setStep("code");
      // A refusal without a message must not leave the form silent.
      else if (!result.success) setError(t.failed);
    } catch (failure) {
      setError(messageOf(failure, t.failed));
    } finally {
      setBusy(false);
    }
  };

  const switchMode = () => {
    setBackup(!backup);
    setCode("");
    setCells(emptyCells());
    setError(null);
  };
  const back = () => {
    setStep("credentials");
    setCode("");
    setCells(emptyCells());
    setError(null);
  };

  return (
    <main className="screen signin">
      <Backdrop />
      <section className="signin-intro">
        <Mark size={80} />
        <h1 className="motto display">
          <span>{motto1}</span>
          {mottoRest.map((line, i) => (
            <span key={line} className={i === 0 ? "accent-ink" : undefined}>
              {line}
            </span>
          ))}
        </h1>
        <p className="muted">{t.lead}</p>
      </section>
      <section className="panel signin-card">
        <form onSubmit={(e) => void submit(e)} noValidate>
          {step === "credentials" ? (
            <>
              <h2 className="display">{t.title}</h2>
              {expired && (
                <p className="chip chip-warn">
                  <Clock size={14} aria-hidden /> {t.expired}
                </p>
              )}
              <label className="field">
                <span className="field-label">{t.login}</span>
                <input
                  className="input"
                  autoFocus
                  autoComplete="username"
                  placeholder={t.loginPlaceholder}
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                />
              </label>
              <div className="field">
                <div className="field-label row between">
                  <label htmlFor="password">{t.password}</label>
                  <button type="button" className="link" onClick={() => openSite(siteLinks.reset)}>
                    {t.forgot}
                  </button>
                </div>
                <div className="input-wrap">
                  <input
                    id="password"
                    className="input"
                    type={showPassword ? "text" : "password"}
                    autoComplete="current-password"
                    value={password}
                    onChange={(e) => setPassword(e.target.value)}
                  />
                  <button
                    type="button"
                    className="input-eye"
                    aria-label={showPassword ? texts.common.hidePassword : texts.common.showPassword}
                    title={showPassword ? texts.common.hidePassword : texts.common.showPassword}
                    onClick={() => setShowPassword(!showPassword)}
                  >
                    {showPassword ? <EyeOff size={18} /> : <Eye size={18} />}
                  </button>
                </div>
              </div>
              {error && <p className="form-error" role="alert">{error}</p>}
              <Button type="submit" variant="primary" className="wide" busy={busy}>
                {t.submit}
              </Button>
            </>
          ) : (
            <>
              <h2 className="display">{t.twoFactorTitle}</h2>
              <p className="muted">{backup ? t.backupLead : t.twoFactorLead}</p>
              <div className="field">
                <div className="field-label row between">
                  <label htmlFor="code">{backup ? t.backupPlaceholder : t.appCode}</label>
                  <button type="button" className="link" onClick={switchMode}>
                    {backup ? t.useApp : t.useBackup}
                  </button>
                </div>
                {backup ? (
                  <input
                    id="code"
                    className="input"
                    autoFocus
                    autoComplete="off"
                    value={code}
                    onChange={(e) => setCode(e.target.value)}
                  />
                ) : (
                  <CodeCells cells={cells} onChange={setCells} />
                )}
              </div>
              {error && <p className="form-error" role="alert">{error}</p>}
              <div className="row gap">
                <Button onClick={back}>{t.back}</Button>
                <Button type="submit" variant="primary" className="grow" busy={busy}>
                  {t.verify}
                </Button>
              </div>
            </>
          )}
        </form>
        {step === "credentials" && (
          <p className="signin-foot muted">
            {t.noAccount}{" "}
            <button type="button" className="link" onClick={() => openSite(siteLinks.register)}>
              {t.register}
            </button>
          </p>
        )}
      </section>
    </main>
  );
}

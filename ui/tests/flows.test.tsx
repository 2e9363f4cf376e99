import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { POLL_MS } from "../src/app";
import { deferred } from "./support/fakeBridge";
import { progress, server, user } from "./support/fixtures";
import { renderPage } from "./support/render";

const signedOut = { check_auth: () => false };
const signedIn = { check_auth: () => true, get_current_user: () => user, fetch_servers: () => [server()] };

afterEach(() => vi.useRealTimers());

describe("boot", () => {
  it("a forced update that fails shows the failure state, the sign-in check runs underneath, and retry applies again", async () => {
    const { fake } = renderPage({
      check_for_update: () => ({ version: "2.3.0", forceUpdate: true }),
      apply_update_now: () => Promise.reject("Подпись обновления не сошлась"),
      open_url: () => null,
      ...signedIn,
    });
    expect(await screen.findByText("Не удалось обновить лаунчер")).toBeTruthy();
    expect(screen.getByTestId("update-failure").textContent).toBe("Подпись обновления не сошлась");
    expect(screen.getByText("Без обновления играть нельзя. Попробуйте ещё раз или скачайте лаунчер с сайта.")).toBeTruthy();
    await waitFor(() => expect(fake.called("get_current_user")).toHaveLength(1));
    // The update screen stays on top of the signed-in page.
    expect(screen.queryByText("Серверы")).toBeNull();

    fake.on("apply_update_now", () => new Promise(() => undefined));
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    await waitFor(() => expect(fake.called("apply_update_now")).toHaveLength(2));
    expect(await screen.findByText("Обновляем лаунчер")).toBeTruthy();
    expect(screen.getByText("Ставим версию 2.3.0. Лаунчер перезапустится сам.")).toBeTruthy();
    expect(screen.getByText("Скачиваем обновление")).toBeTruthy();
    act(() => fake.emit("update_progress", { stage: "applying", progress: 60 }));
    expect(screen.getByText("Устанавливаем")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("60");
  });

  it("the download button of a failed update opens the site's download page", async () => {
    const { fake } = renderPage({
      check_for_update: () => ({ version: "2.3.0", forceUpdate: true }),
      apply_update_now: () => Promise.reject("сбой"),
      open_url: () => null,
      ...signedOut,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Скачать с сайта" }));
    expect(fake.called("open_url")[0].args).toEqual({ url: "https://halvane.net/play" });
  });

  it("an update being applied keeps the update screen and never checks the sign-in", async () => {
    const { fake } = renderPage({
      check_for_update: () => ({ version: "2.3.0", forceUpdate: false }),
      apply_update_now: () => new Promise(() => undefined),
      ...signedIn,
    });
    expect(await screen.findByText("Обновляем лаунчер")).toBeTruthy();
    await new Promise((r) => setTimeout(r, 20));
    expect(fake.called("check_auth")).toEqual([]);
  });

  it.each([
    ["a failing check", { check_for_update: () => Promise.reject("Нет связи") }],
    ["no offer", { check_for_update: () => null }],
    [
      "a failed optional update",
      { check_for_update: () => ({ version: "2.3.0", forceUpdate: false }), apply_update_now: () => Promise.reject("сбой") },
    ],
  ])("%s goes on to the sign-in check", async (_, handlers) => {
    const { fake } = renderPage({ ...handlers, ...signedOut });
    expect(await screen.findByText("Вход в аккаунт")).toBeTruthy();
    expect(fake.called("check_auth")).toHaveLength(1);
    expect(fake.calls[0].cmd).toBe("check_for_update");
  });

  it("a failing sign-in check shows the offline screen, whose retry checks again", async () => {
    const { fake } = renderPage({ check_for_update: () => null, check_auth: () => Promise.reject("Нет связи") });
    expect(await screen.findByText("Нет связи с Halvane")).toBeTruthy();
    fake.on("check_auth", () => false);
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("Вход в аккаунт")).toBeTruthy();
  });
});

describe("sign-in", () => {
  const typeIn = (el: HTMLElement, value: string) => fireEvent.change(el, { target: { value } });

  it("asks for the second factor and signs in with the code", async () => {
    const { fake } = renderPage({
      check_for_update: () => null,
      ...signedOut,
      login: () => ({ success: false, requiresTwoFactor: true }),
      fetch_servers: () => [server()],
    });
    const login = await screen.findByPlaceholderText("Ник или почта");
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    expect(screen.getByRole("alert").textContent).toBe("Заполните логин и пароль.");
    typeIn(login, "  steve  ");
    typeIn(screen.getByLabelText("Пароль"), " secret ");
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    expect(await screen.findByText("Код подтверждения")).toBeTruthy();
    expect(fake.called("login")[0].args).toEqual({ nickname: "steve", password: " secret ", code: null, useBackup: false });

    const first = screen.getByLabelText("Код из приложения");
    expect(document.activeElement).toBe(first);
    typeIn(first, "12345");
    expect(screen.getByLabelText("Цифра 5 из 6")).toHaveProperty("value", "5");
    fireEvent.click(screen.getByRole("button", { name: "Подтвердить" }));
    expect(screen.getByRole("alert").textContent).toBe("Введите код полностью.");
    expect(fake.called("login")).toHaveLength(1);

    typeIn(screen.getByLabelText("Цифра 6 из 6"), "x6");
    fake.on("login", () => ({ success: true, requiresTwoFactor: false })).on("get_current_user", () => user);
    fireEvent.click(screen.getByRole("button", { name: "Подтвердить" }));
    expect(await screen.findByText("Steve")).toBeTruthy();
    expect(fake.called("login")[1].args).toEqual({ nickname: "steve", password: " secret ", code: "123456", useBackup: false });
    await waitFor(() => expect(fake.called("fetch_servers")).toHaveLength(1));
  });

  it("backup mode takes one trimmed code, keeps its switch when going back, and shows the core's message", async () => {
    const { fake } = renderPage({
      check_for_update: () => null,
      ...signedOut,
      login: () => ({ success: false, requiresTwoFactor: true }),
    });
    typeIn(await screen.findByPlaceholderText("Ник или почта"), "steve");
    typeIn(screen.getByLabelText("Пароль"), "pw");
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    fireEvent.click(await screen.findByRole("button", { name: "Использовать резервный код" }));
    expect(screen.getByText("Введите один из резервных кодов, которые вы сохранили при подключении 2FA.")).toBeTruthy();
    const code = screen.getByLabelText("Резервный код");
    typeIn(code, "   ");
    fireEvent.click(screen.getByRole("button", { name: "Подтвердить" }));
    expect(screen.getByRole("alert").textContent).toBe("Введите код полностью.");
    expect(fake.called("login")).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Назад" }));
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    expect(await screen.findByLabelText("Резервный код")).toHaveProperty("value", "");
    fake.on("login", () => Promise.reject("Неверный резервный код"));
    typeIn(screen.getByLabelText("Резервный код"), " abcd-1234 ");
    fireEvent.click(screen.getByRole("button", { name: "Подтвердить" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Неверный резервный код");
    expect(fake.called("login")[2].args).toEqual({ nickname: "steve", password: "pw", code: "abcd-1234", useBackup: true });

    fake.on("login", () => Promise.reject(""));
    fireEvent.click(screen.getByRole("button", { name: "Подтвердить" }));
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe("Не удалось войти. Проверьте логин и пароль."),
    );
  });

  it("a completed sign-in whose profile is null stays on the sign-in screen", async () => {
    const { fake } = renderPage({
      check_for_update: () => null,
      ...signedOut,
      login: () => ({ success: true, requiresTwoFactor: false }),
      get_current_user: () => null,
    });
    typeIn(await screen.findByPlaceholderText("Ник или почта"), "steve");
    typeIn(screen.getByLabelText("Пароль"), "pw");
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    await waitFor(() => expect(fake.called("get_current_user")).toHaveLength(1));
    expect(screen.getByText("Вход в аккаунт")).toBeTruthy();
    expect(fake.called("fetch_servers")).toEqual([]);
  });
});

describe("play", () => {
  it("prepares with live progress, launches, runs and returns to idle when the game ends", async () => {
    const download = deferred();
    const launch = deferred<number>();
    const { fake } = renderPage({
      check_for_update: () => null,
      ...signedIn,
      start_download: () => download.promise,
      launch_game: () => launch.promise,
    });
    const playButton = await screen.findByRole("button", { name: "Играть" });
    const status = () => screen.getByTestId("play-status").textContent;
    expect(status()).toBe("Файлы сборки проверятся перед запуском.");
    fireEvent.click(playButton);
    await waitFor(() => expect(status()).toBe("Проверяем файлы"));
    expect(playButton.getAttribute("aria-busy")).toBe("true");

    act(() => fake.emit("download_progress", progress()));
    expect(status()).toBe("Загружаем файлы12 / 340 файлов · 1,5 МБ/с · осталось 2 мин");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("4");
    act(() => fake.emit("java_download_progress", progress({ downloadedFiles: 2, totalFiles: 21, downloadSpeed: 0, etaSeconds: 0 })));
    expect(status()).toBe("Загружаем Java2 / 21 файл");

    await act(async () => download.resolve(null));
    expect(status()).toBe("Запускаем игру");
    await act(async () => launch.resolve(4242));
    expect(status()).toBe("Игра запущена · Emberwild");
    expect(screen.getByRole("button", { name: "Остановить" })).toBeTruthy();

    act(() => fake.emit("game_exited", { pid: 4242, serverId: "1", serverName: "Emberwild" }));
    expect(status()).toBe("Файлы сборки проверятся перед запуском.");
  });

  it("a failed download shows the core's message in an error toast", async () => {
    renderPage({ check_for_update: () => null, ...signedIn, start_download: () => Promise.reject("Недостаточно места") });
    fireEvent.click(await screen.findByRole("button", { name: "Играть" }));
    const toast = await screen.findByText("Недостаточно места");
    expect(toast.getAttribute("data-kind")).toBe("error");
    expect(screen.getByTestId("play-status").textContent).toBe("Файлы сборки проверятся перед запуском.");
  });

  it("a failed stop with an empty message shows the fixed text", async () => {
    const { fake } = renderPage({
      check_for_update: () => null,
      ...signedIn,
      start_download: () => null,
      launch_game: () => 7,
      stop_game: () => Promise.reject(""),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Играть" }));
    fireEvent.click(await screen.findByRole("button", { name: "Остановить" }));
    expect(await screen.findByText("Не удалось остановить игру")).toBeTruthy();
    expect(fake.called("stop_game")[0].args).toEqual({ pid: 7 });
    expect(screen.getByRole("button", { name: "Играть" })).toBeTruthy();
  });

  it("while server A runs, server B shows A's running text and can't be played", async () => {
    const a = server({ id: "a", name: "Emberwild", config: { optionalMods: [{ id: "c", name: "C", description: "", type: "multiple", mods: [] }], ignoring: [] } });
    const b = server({ id: "b", name: "Duskforge", iconName: "", status: "offline", config: { optionalMods: [{ id: "c", name: "C", description: "", type: "multiple", mods: [] }], ignoring: [] } });
    const { fake } = renderPage({ check_for_update: () => null, ...signedIn, fetch_servers: () => [a, b] });
    await screen.findByRole("button", { name: "Играть" });
    act(() => fake.emit("game_launched", { pid: 3, serverId: "a", serverName: "Emberwild" }));
    const list = screen.getByRole("radiogroup", { name: "Серверы" });
    fireEvent.click(within(list).getByText("Duskforge"));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Duskforge");
    expect(screen.getByTestId("play-status").textContent).toBe("Игра запущена · Emberwild");
    expect(screen.getByRole("button", { name: "Играть" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Опциональные моды" })).toHaveProperty("disabled", true);
    expect(screen.getByText("Технологическая сборка и развитие на островах.")).toBeTruthy();
  });
});

describe("poll", () => {
  it("a failed refresh whose session check answers false ends the session with the expired notice", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { fake } = renderPage({ check_for_update: () => null, ...signedIn });
    expect(await screen.findByText("Steve")).toBeTruthy();
    await waitFor(() => expect(fake.called("fetch_servers")).toHaveLength(1));
    fake.on("fetch_servers", () => Promise.reject("Сессия истекла")).on("check_auth", () => false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(POLL_MS);
    });
    expect(await screen.findByText("Сессия истекла, войдите заново.")).toBeTruthy();
    expect(fake.called("fetch_servers")).toHaveLength(2);
    expect(fake.called("check_auth")).toHaveLength(2);
  });
});

describe("sign-in refusals", () => {
  it("a refusal without a second factor shows the fixed failure text", async () => {
    const { fake } = renderPage({
      check_for_update: () => null,
      ...signedOut,
      login: () => ({ success: false, requiresTwoFactor: false }),
    });
    fireEvent.change(await screen.findByPlaceholderText("Ник или почта"), { target: { value: "steve" } });
    fireEvent.change(screen.getByLabelText("Пароль"), { target: { value: "pw" } });
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Не удалось войти. Проверьте логин и пароль.");
    expect(fake.called("get_current_user")).toEqual([]);
  });
});

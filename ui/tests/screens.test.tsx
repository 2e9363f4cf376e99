import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "../src/components/ErrorBoundary";
import { useToastStore } from "../src/stores/toast";
import { install } from "./support/fakeBridge";
import { config, server, system, user } from "./support/fixtures";
import { renderPage } from "./support/render";
import type { OptionalModCategory } from "../src/types";

const signedIn = { check_for_update: () => null, check_auth: () => true, get_current_user: () => user };
const disk = { total: 500 * 1073741824, free: 123 * 1073741824, available: 123 * 1073741824 };

afterEach(() => vi.useRealTimers());

describe("title bar", () => {
  it("minimises, closes with code 0, and switches the theme at once without view transitions", async () => {
    const { fake } = renderPage({ check_for_update: () => null, check_auth: () => false });
    await screen.findByText("Вход в аккаунт");
    fireEvent.click(screen.getByRole("button", { name: "Свернуть" }));
    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    await waitFor(() => expect(fake.shell).toEqual(["minimize", "exit:0"]));
    fireEvent.click(screen.getByRole("button", { name: "Сменить тему" }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(localStorage.getItem("halvane-theme")).toBe("light");
    fireEvent.click(screen.getByRole("button", { name: "Сменить тему" }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("halvane-theme")).toBe("dark");
  });

  it.each([
    [true, false, true],
    [true, true, false],
    // The shell's view cannot take them (it paints without compositing): switched at once.
    [false, false, false],
    [false, true, false],
  ])("with the view taking transitions %s and reduced motion %s, a view transition: %s", async (takes, reduce, used) => {
    const { fake } = renderPage({ check_for_update: () => null, check_auth: () => false });
    await screen.findByText("Вход в аккаунт");
    fake.window.viewTransitions = takes;
    const transition = vi.fn((cb: () => void) => cb());
    Object.assign(document, { startViewTransition: transition });
    window.matchMedia = vi.fn(() => ({ matches: reduce }) as MediaQueryList);
    try {
      fireEvent.click(screen.getByRole("button", { name: "Сменить тему" }));
      expect(transition).toHaveBeenCalledTimes(used ? 1 : 0);
      expect(document.documentElement.getAttribute("data-theme")).toBe("light");
      expect(localStorage.getItem("halvane-theme")).toBe("light");
      fireEvent.click(screen.getByRole("button", { name: "Сменить тему" }));
      expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    } finally {
      delete (document as { startViewTransition?: unknown }).startViewTransition;
    }
  });

  it("drags the window from the bar and its empty space, not from the buttons", async () => {
    const { fake, container } = renderPage({ check_for_update: () => null, check_auth: () => false });
    await screen.findByText("Вход в аккаунт");
    fireEvent.mouseDown(container.querySelector(".titlebar-space")!, { button: 0 });
    fireEvent.mouseDown(screen.getByRole("button", { name: "Свернуть" }), { button: 0 });
    await waitFor(() => expect(fake.shell).toEqual(["startDragging"]));
  });
});

describe("settings sheet", () => {
  it("shows memory, folder and version, and saves each change at once", async () => {
    const { fake } = renderPage({
      ...signedIn,
      fetch_servers: () => [server()],
      load_config: () => config(),
      get_system_info: () => system,
      get_disk_space: () => disk,
      save_config: () => null,
      open_logs_folder: () => Promise.reject("нет папки"),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Настройки" }));
    expect(await screen.findByText("Версия лаунчера 2.2.0")).toBeTruthy();
    const memory = screen.getByRole("radiogroup", { name: "Оперативная память" });
    expect(within(memory).getAllByRole("radio").map((r) => r.textContent)).toEqual(["4 ГБ", "6 ГБ", "8 ГБ"]);
    expect(within(memory).getByRole("radio", { checked: true }).textContent).toBe("8 ГБ");
    expect(screen.getByText("Всего в системе 16 ГБ. Оставьте хотя бы половину для Windows и браузера.")).toBeTruthy();
    expect(screen.getByTestId("game-path").textContent).toBe("/games/halvane");
    expect(screen.getByText("Свободно 123 ГБ")).toBeTruthy();

    fireEvent.click(within(memory).getByText("6 ГБ"));
    await waitFor(() => expect(fake.called("save_config")[0]?.args).toEqual({ update: { ramAllocation: 6 } }));
    fireEvent.click(screen.getByRole("checkbox", { name: /Режим отладки/ }));
    await waitFor(() => expect(fake.called("save_config")[1]?.args).toEqual({ update: { debugMode: true } }));

    fake.pickResult = null;
    fireEvent.click(screen.getByRole("button", { name: "Изменить" }));
    await waitFor(() => expect(fake.shell).toContain("pickFolder:Выберите папку для игры:/games/halvane"));
    expect(fake.called("save_config")).toHaveLength(2);
    fake.pickResult = "/mnt/big";
    fireEvent.click(screen.getByRole("button", { name: "Изменить" }));
    await waitFor(() => expect(fake.called("save_config")[2]?.args).toEqual({ update: { gamePath: "/mnt/big" } }));

    fireEvent.click(screen.getByRole("button", { name: "Открыть папку логов" }));
    expect(await screen.findByText("Не удалось открыть папку")).toBeTruthy();

    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Закрыть" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Настройки" }));
    await screen.findByRole("dialog");
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByText("Оперативная память")).toBeNull());
  });

  it("an unset folder shows a dash and disables Открыть; a failed load and a failed save show the settings toast", async () => {
    const { fake } = renderPage({
      ...signedIn,
      fetch_servers: () => [server()],
      load_config: () => config({ gamePath: "" }),
      get_system_info: () => Promise.reject("сбой"),
      save_config: () => Promise.reject("сбой"),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Настройки" }));
    expect(await screen.findByText("Не удалось сохранить настройки")).toBeTruthy();
    expect(screen.getByTestId("game-path").textContent).toBe("—");
    const memory = screen.getByRole("radiogroup", { name: "Оперативная память" });
    expect(within(memory).getAllByRole("radio")).toHaveLength(5);
    expect(within(memory).getByRole("radio", { checked: true }).textContent).toBe("8 ГБ");
    fake.on("get_system_info", () => system).on("load_config", () => config({ gamePath: "" }));
    fireEvent.click(screen.getByTestId("sheet-backdrop"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Настройки" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Открыть" })).toHaveProperty("disabled", true));
    fireEvent.click(within(screen.getByRole("radiogroup", { name: "Оперативная память" })).getByText("4 ГБ"));
    await waitFor(() => expect(useToastStore.getState().toasts.filter((t) => t.text === "Не удалось сохранить настройки")).toHaveLength(2));
  });

  it("the update check says so when no update is offered and hands over to the update screen when one is", async () => {
    const { fake } = renderPage({
      ...signedIn,
      fetch_servers: () => [server()],
      load_config: () => config(),
      get_system_info: () => system,
      get_disk_space: () => disk,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Настройки" }));
    fireEvent.click(await screen.findByRole("button", { name: "Проверить обновления" }));
    expect(await screen.findByText("Установлена последняя версия")).toBeTruthy();
    fake.on("check_for_update", () => ({ version: "2.4.0", forceUpdate: false })).on("apply_update_now", () => new Promise(() => undefined));
    fireEvent.click(screen.getByRole("button", { name: "Проверить обновления" }));
    expect(await screen.findByText("Ставим версию 2.4.0. Лаунчер перезапустится сам.")).toBeTruthy();
  });
});

describe("update from the settings sheet", () => {
  it.each<[string, boolean, string, string | null]>([
    ["an optional update's failure is a toast with its text", false, "Подпись не сошлась", "Подпись не сошлась"],
    ["an optional update failing without a text shows the update failure title", false, "", "Не удалось обновить лаунчер"],
    ["a forced update's failure stays on the update screen", true, "Подпись не сошлась", null],
  ])("%s", async (_name, forceUpdate, failure, toastText) => {
    const { fake } = renderPage({
      ...signedIn,
      fetch_servers: () => [server()],
      load_config: () => config(),
      get_system_info: () => system,
      get_disk_space: () => disk,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Настройки" }));
    await screen.findByText("Версия лаунчера 2.2.0");
    fake
      .on("check_for_update", () => ({ version: "2.4.0", forceUpdate }))
      .on("apply_update_now", () => Promise.reject(failure));
    fireEvent.click(screen.getByRole("button", { name: "Проверить обновления" }));
    await waitFor(() => expect(fake.called("apply_update_now")).toHaveLength(1));
    if (toastText === null) {
      expect(await screen.findByText("Не удалось обновить лаунчер")).toBeTruthy();
      expect(screen.getByText(failure)).toBeTruthy();
      expect(useToastStore.getState().toasts).toEqual([]);
    } else {
      await waitFor(() => expect(useToastStore.getState().toasts).toMatchObject([{ text: toastText, kind: "error" }]));
      expect(await screen.findByRole("button", { name: "Играть" })).toBeTruthy();
    }
  });
});

describe("optional-mods sheet", () => {
  const categories: OptionalModCategory[] = [
    {
      id: "shaders",
      name: "Шейдеры",
      description: "Выберите один",
      type: "single",
      mods: [
        { id: "s1", name: "Лёгкие", files: [], description: "Для слабых машин" },
        { id: "s2", name: "Красивые", files: [], description: "" },
      ],
    },
    {
      id: "extras",
      name: "Дополнения",
      description: "",
      type: "multiple",
      mods: [
        { id: "m1", name: "Карта", files: [], description: "Мини-карта", enabledDefault: true },
        { id: "m2", name: "Рецепты", files: [], description: "" },
      ],
    },
  ];
  const srv = server({ id: "42", name: "Emberwild", config: { optionalMods: categories, ignoring: [] } });

  it("starts from the defaults, saves the choices with other servers' entries first, and closes", async () => {
    const other = { serverId: "7", categoryStates: [{ categoryId: "x", enabledMods: ["y"] }] };
    const { fake } = renderPage({
      ...signedIn,
      fetch_servers: () => [srv],
      load_config: () => config({ optionalModsState: [other] }),
      get_system_info: () => system,
      get_disk_space: () => disk,
      save_config: () => null,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Опциональные моды" }));
    const sheet = await screen.findByRole("dialog");
    expect(within(sheet).getByText("Включите то, что нужно вам на Emberwild. Изменения применятся при следующем запуске.")).toBeTruthy();
    await waitFor(() => expect(within(sheet).getByRole("radio", { name: "Лёгкие" }).getAttribute("aria-checked")).toBe("true"));
    expect(within(sheet).getByRole("checkbox", { name: /Карта/ })).toHaveProperty("checked", true);
    fireEvent.click(within(sheet).getByRole("radio", { name: "Красивые" }));
    fireEvent.click(within(sheet).getByRole("checkbox", { name: /Карта/ }));
    fireEvent.click(within(sheet).getByRole("checkbox", { name: /Рецепты/ }));
    fireEvent.click(within(sheet).getByRole("button", { name: "Сохранить" }));
    expect(await screen.findByText("Набор модов сохранён")).toBeTruthy();
    expect(fake.called("save_config")[0].args).toEqual({
      update: {
        optionalModsState: [
          other,
          {
            serverId: "42",
            categoryStates: [
              { categoryId: "shaders", selectedModId: "s2" },
              { categoryId: "extras", enabledMods: ["m2"] },
            ],
          },
        ],
      },
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("settings answered 1.5 s after opening show the saved choices; Сохранить waits for them; only the ticked mod changes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const saved = {
      serverId: "42",
      categoryStates: [
        { categoryId: "shaders", selectedModId: "s2" },
        { categoryId: "extras", enabledMods: [] },
      ],
    };
    const { fake } = renderPage({
      ...signedIn,
      fetch_servers: () => [srv],
      load_config: () => new Promise((answer) => setTimeout(() => answer(config({ optionalModsState: [saved] })), 1500)),
      get_system_info: () => system,
      get_disk_space: () => disk,
      save_config: () => null,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Опциональные моды" }));
    const sheet = await screen.findByRole("dialog");
    const save = () => within(sheet).getByRole("button", { name: "Сохранить" });
    const chosen = (name: string) => within(sheet).getByRole("radio", { name }).getAttribute("aria-checked");
    // Until the settings answer, the defaults show and nothing can be saved.
    expect(chosen("Лёгкие")).toBe("true");
    expect(save()).toHaveProperty("disabled", true);
    fireEvent.click(within(sheet).getByRole("checkbox", { name: /Рецепты/ }));
    expect(within(sheet).getByRole("checkbox", { name: /Карта/ })).toHaveProperty("checked", true);
    expect(within(sheet).getByRole("checkbox", { name: /Рецепты/ })).toHaveProperty("checked", true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1400);
    });
    expect(save()).toHaveProperty("disabled", true);
    expect(chosen("Лёгкие")).toBe("true");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    // The saved choices replace the defaults of every mod the player left alone: "Карта", on by
    // default, stays off as saved; the ticked "Рецепты" keeps the tick.
    await waitFor(() => expect(chosen("Красивые")).toBe("true"));
    expect(chosen("Лёгкие")).toBe("false");
    expect(within(sheet).getByRole("checkbox", { name: /Карта/ })).toHaveProperty("checked", false);
    expect(within(sheet).getByRole("checkbox", { name: /Рецепты/ })).toHaveProperty("checked", true);
    expect(save()).toHaveProperty("disabled", false);
    fireEvent.click(save());
    await waitFor(() => expect(fake.called("save_config")).toHaveLength(1));
    expect(fake.called("save_config")[0].args).toEqual({
      update: {
        optionalModsState: [
          {
            serverId: "42",
            categoryStates: [
              { categoryId: "shaders", selectedModId: "s2" },
              { categoryId: "extras", enabledMods: ["m2"] },
            ],
          },
        ],
      },
    });
  });

  it("a category whose id is also an object's property name shows its saved choice", async () => {
    const odd = { ...categories[0], id: "constructor" };
    const saved = { serverId: "42", categoryStates: [{ categoryId: "constructor", selectedModId: "s2" }] };
    renderPage({
      ...signedIn,
      fetch_servers: () => [{ ...srv, config: { optionalMods: [odd], ignoring: [] } }],
      load_config: () => config({ optionalModsState: [saved] }),
      get_system_info: () => system,
      get_disk_space: () => disk,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Опциональные моды" }));
    const sheet = await screen.findByRole("dialog");
    await waitFor(() => expect(within(sheet).getByRole("radio", { name: "Красивые" }).getAttribute("aria-checked")).toBe("true"));
  });

  it("a failed save keeps the sheet open with the mods toast", async () => {
    renderPage({
      ...signedIn,
      fetch_servers: () => [srv],
      load_config: () => config(),
      get_system_info: () => system,
      get_disk_space: () => disk,
      save_config: () => Promise.reject("сбой"),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Опциональные моды" }));
    const sheet = await screen.findByRole("dialog");
    await waitFor(() => expect(within(sheet).getByRole("button", { name: "Сохранить" })).toHaveProperty("disabled", false));
    fireEvent.click(within(sheet).getByRole("button", { name: "Сохранить" }));
    expect(await screen.findByText("Не удалось сохранить моды")).toBeTruthy();
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("a list refresh that removes the last category closes the sheet", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { fake } = renderPage({
      ...signedIn,
      fetch_servers: () => [srv],
      load_config: () => config(),
      get_system_info: () => system,
      get_disk_space: () => disk,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Опциональные моды" }));
    await screen.findByRole("dialog");
    fake.on("fetch_servers", () => [{ ...srv, config: { optionalMods: [], ignoring: [] } }]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30000);
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.queryByRole("button", { name: "Опциональные моды" })).toBeNull();
    fake.on("fetch_servers", () => [srv]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30000);
    });
    expect(await screen.findByRole("button", { name: "Опциональные моды" })).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("has no button for a server without categories", async () => {
    renderPage({ ...signedIn, fetch_servers: () => [server({ config: { optionalMods: [], ignoring: [] } })] });
    await screen.findByRole("button", { name: "Играть" });
    expect(screen.queryByRole("button", { name: "Опциональные моды" })).toBeNull();
  });
});

describe("main screen", () => {
  it("shows the profile with its role, the links, and an empty list notice", async () => {
    const { fake } = renderPage({ ...signedIn, fetch_servers: () => [], open_url: () => Promise.reject("нельзя") });
    expect(await screen.findByText("Серверов пока нет")).toBeTruthy();
    expect(screen.getByText("VIP")).toBeTruthy();
    expect(screen.getByText("Привилегия")).toBeTruthy();
    expect((screen.getByTestId("crest") as unknown as SVGElement).style.color).toBe("rgb(255, 136, 0)");
    fireEvent.click(screen.getByRole("button", { name: "Кабинет" }));
    fireEvent.click(screen.getByRole("button", { name: "Магазин" }));
    await waitFor(() =>
      expect(fake.called("open_url").map((c) => c.args.url)).toEqual(["https://halvane.net/profile", "https://halvane.net/shop"]),
    );
    expect(useToastStore.getState().toasts).toEqual([]);
  });

  it("shows the list error block, whose retry loads the list", async () => {
    const { fake } = renderPage({ ...signedIn, fetch_servers: () => Promise.reject("сбой") });
    expect(await screen.findByText("Не удалось загрузить серверы")).toBeTruthy();
    expect(screen.getByText("Проверьте подключение к интернету и попробуйте ещё раз.")).toBeTruthy();
    fake.on("fetch_servers", () => [server({ status: "offline" })]);
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("Сервер сейчас оффлайн — можно зайти, когда он заработает.")).toBeTruthy();
    expect(screen.getAllByText("Оффлайн").length).toBeGreaterThan(0);
  });

  it("logs out to the sign-in screen", async () => {
    renderPage({ ...signedIn, fetch_servers: () => [server()], logout: () => null });
    fireEvent.click(await screen.findByRole("button", { name: "Выйти" }));
    expect(await screen.findByText("Вход в аккаунт")).toBeTruthy();
    expect(screen.queryByText("Сессия истекла, войдите заново.")).toBeNull();
  });
});

describe("error boundary and toasts", () => {
  it("replaces a failing page and restarts the program", async () => {
    const fake = install({});
    const Broken = () => {
      throw new Error("boom");
    };
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Что-то пошло не так")).toBeTruthy();
    expect(screen.getByText("Лаунчер столкнулся с ошибкой. Перезапустите его — обычно это помогает.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Перезапустить" }));
    await waitFor(() => expect(fake.shell).toEqual(["relaunch"]));
  });

  it("keeps three toasts at most, each for 4000 ms", () => {
    vi.useFakeTimers();
    const { push } = useToastStore.getState();
    push("один");
    vi.advanceTimersByTime(1000);
    push("два");
    push("три");
    push("четыре", "error");
    expect(useToastStore.getState().toasts.map((t) => t.text)).toEqual(["два", "три", "четыре"]);
    vi.advanceTimersByTime(3999);
    expect(useToastStore.getState().toasts).toHaveLength(3);
    vi.advanceTimersByTime(1);
    expect(useToastStore.getState().toasts).toEqual([]);
    act(() => undefined);
  });
});

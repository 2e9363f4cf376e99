import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startServerPoll, subscribeEvents, POLL_MS } from "../src/app";
import { invoke, CommandError } from "../src/commands";
import { useAuthStore } from "../src/stores/auth";
import { usePlayStore, type PlayPhase } from "../src/stores/play";
import { SERVER_STORAGE_KEY, useServerStore } from "../src/stores/server";
import { useSettingsStore } from "../src/stores/settings";
import { useToastStore } from "../src/stores/toast";
import { useUpdateStore } from "../src/stores/update";
import { deferred, install } from "./support/fakeBridge";
import { config, progress, server, system, user } from "./support/fixtures";

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("command wrapper", () => {
  it("sends the name with an object of arguments and passes the answer on", async () => {
    const fake = install({ get_current_user: () => user });
    expect(await invoke("get_current_user")).toEqual(user);
    expect(fake.calls).toEqual([{ cmd: "get_current_user", args: {} }]);
  });

  it.each([
    ["Нет подключения к серверу", "Нет подключения к серверу"],
    [new Error("внутри"), "внутри"],
    [{ code: 5 }, '{"code":5}'],
    [undefined, ""],
  ])("fails with the rejection's text (%o)", async (reason, message) => {
    install({ logout: () => Promise.reject(reason) });
    const error = await invoke("logout").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect((error as Error).message).toBe(message);
  });
});

describe("PlayStore", () => {
  const play = () => usePlayStore.getState();
  const at = (phase: PlayPhase, pid: number | null = null) =>
    usePlayStore.setState({ phase, serverId: "1", serverName: "Emberwild", pid, progress: null });

  it.each<[PlayPhase, "files" | "java" | null, boolean]>([
    ["preparing", "files", false],
    ["files", "files", false],
    ["java", "files", false],
    ["preparing", "java", true],
    ["files", "java", true],
    ["java", "java", true],
    ["launching", null, false],
    ["launching", null, true],
    ["running", null, false],
    ["idle", null, true],
  ])("progress in %s (java %s) -> %s", (from, to, isJava) => {
    at(from);
    const p = progress();
    play().track(p, isJava);
    expect(play().phase).toBe(to ?? from);
    expect(play().progress).toBe(to ? p : null);
  });

  it.each<PlayPhase>(["idle", "preparing", "files", "java", "launching", "running"])(
    "game_launched in %s -> running",
    (from) => {
      at(from);
      play().launched(77, "2", "Duskforge");
      expect(play()).toMatchObject({ phase: "running", pid: 77, serverId: "2", serverName: "Duskforge", progress: null });
    },
  );

  it.each<[PlayPhase, number | null, number, PlayPhase]>([
    ["running", 5, 5, "idle"],
    ["running", 5, 6, "running"],
    ["preparing", null, 9, "idle"],
    ["launching", null, 9, "idle"],
    ["files", null, 1, "idle"],
  ])("game_exited in %s holding %s for %s -> %s", (from, pid, exited, to) => {
    at(from, pid);
    play().exited(exited);
    expect(play().phase).toBe(to);
    if (to === "idle") expect(play()).toMatchObject({ serverId: null, serverName: null, pid: null, progress: null });
  });

  it("prepares, launches and runs, sending the arguments the core reads", async () => {
    const download = deferred();
    const launch = deferred<number>();
    const fake = install({ start_download: () => download.promise, launch_game: () => launch.promise });
    const s = server();
    const run = play().play(s);
    expect(play()).toMatchObject({ phase: "preparing", serverId: "1", serverName: "Emberwild" });
    play().track(progress(), false);
    expect(play().phase).toBe("files");
    download.resolve(null);
    await flush();
    expect(play()).toMatchObject({ phase: "launching", progress: null });
    launch.resolve(4242);
    await run;
    expect(play()).toMatchObject({ phase: "running", pid: 4242 });
    expect(fake.called("start_download")[0].args).toEqual({ options: { serverId: "1", serverName: "Emberwild" } });
    expect(fake.called("launch_game")[0].args).toEqual({ serverId: "1", serverName: "Emberwild" });
  });

  it("does nothing unless idle", async () => {
    const fake = install({});
    at("running", 3);
    await play().play(server());
    expect(fake.calls).toEqual([]);
  });

  it("a game_exited before a pid is held resets, and the running download still moves on to launching", async () => {
    const download = deferred();
    const launch = deferred<number>();
    install({ start_download: () => download.promise, launch_game: () => launch.promise });
    const run = play().play(server());
    play().exited(123);
    expect(play().phase).toBe("idle");
    download.resolve(null);
    await flush();
    expect(play().phase).toBe("launching");
    launch.resolve(9);
    await run;
    expect(play()).toMatchObject({ phase: "running", pid: 9 });
  });

  it("a launch answer after the game already ended changes nothing", async () => {
    const launch = deferred<number>();
    install({ start_download: () => null, launch_game: () => launch.promise });
    const run = play().play(server());
    await flush();
    play().launched(9, "1", "Emberwild");
    play().exited(9);
    launch.resolve(9);
    await run;
    expect(play().phase).toBe("idle");
  });

  it.each(["start_download", "launch_game"])("a failure of %s returns to idle and reaches the caller", async (cmd) => {
    install({ start_download: () => null, launch_game: () => 1, [cmd]: () => Promise.reject("Нет места на диске") });
    await expect(play().play(server())).rejects.toThrow("Нет места на диске");
    expect(play()).toMatchObject({ phase: "idle", serverId: null, pid: null });
  });

  it.each([
    [() => null, null],
    [() => Promise.reject("Не удалось остановить игру"), "Не удалось остановить игру"],
  ])("stop returns to idle whether stop_game succeeds or fails", async (handler, failure) => {
    const fake = install({ stop_game: handler });
    at("running", 31);
    const result = await play().stop().then(() => null, (e: Error) => e.message);
    expect(result).toBe(failure);
    expect(fake.called("stop_game")[0].args).toEqual({ pid: 31 });
    expect(play().phase).toBe("idle");
  });

  it("stop without a pid does nothing", async () => {
    const fake = install({});
    at("launching");
    await play().stop();
    expect(fake.calls).toEqual([]);
    expect(play().phase).toBe("launching");
  });
});

describe("events", () => {
  it("shows the final game files progress, drops the final java progress, and handles the rest", () => {
    const fake = install({});
    const off = subscribeEvents();
    usePlayStore.setState({ phase: "preparing", serverId: "1", serverName: "Emberwild" });
    const last = progress({ completed: true, progressPercentage: 100 });
    fake.emit("download_progress", last);
    expect(usePlayStore.getState()).toMatchObject({ phase: "files", progress: last });
    const java = progress({ downloadedFiles: 3 });
    fake.emit("java_download_progress", java);
    expect(usePlayStore.getState()).toMatchObject({ phase: "java", progress: java });
    fake.emit("java_download_progress", progress({ completed: true }));
    expect(usePlayStore.getState().progress).toBe(java);

    fake.emit("game_launched", { pid: 5, serverId: "1", serverName: "Emberwild" });
    expect(usePlayStore.getState()).toMatchObject({ phase: "running", pid: 5 });
    fake.emit("game_exited", { pid: 6, serverId: "1", serverName: "Emberwild" });
    expect(usePlayStore.getState().phase).toBe("running");
    fake.emit("game_exited", { pid: 5, serverId: "1", serverName: "Emberwild" });
    expect(usePlayStore.getState().phase).toBe("idle");

    fake.emit("update_progress", { stage: "verifying", progress: 100 });
    expect(useUpdateStore.getState().progress).toEqual({ stage: "verifying", progress: 100 });

    fake.emit("security_warning", { reason: "Обнаружен посторонний мод" });
    expect(useToastStore.getState().toasts).toMatchObject([{ text: "Обнаружен посторонний мод", kind: "error" }]);

    off();
    expect([...fake.listeners.values()].every((set) => set.size === 0)).toBe(true);
    expect([...fake.listeners.keys()].sort()).toEqual(
      ["download_progress", "game_exited", "game_launched", "java_download_progress", "security_warning", "update_progress"],
    );
  });
});

describe("ServerStore", () => {
  const stored = () => JSON.parse(localStorage.getItem(SERVER_STORAGE_KEY) ?? "null");

  it.each([
    ["2", ["1", "2"], "2"],
    ["9", ["1", "2"], "1"],
    [null, ["3"], "3"],
    ["1", [], null],
  ])("selection %s with list %j -> %s", async (before, ids, after) => {
    install({ fetch_servers: () => ids.map((id) => server({ id })) });
    useServerStore.setState({ selectedId: before });
    expect(await useServerStore.getState().refresh()).toBe(true);
    expect(useServerStore.getState()).toMatchObject({ status: "ready", selectedId: after });
    expect(stored()).toEqual({ state: { selectedId: after }, version: 0 });
  });

  it("keeps a held list on a failed refresh and fails without one", async () => {
    install({ fetch_servers: () => Promise.reject("Сервис недоступен") });
    expect(await useServerStore.getState().refresh()).toBe(false);
    expect(useServerStore.getState().status).toBe("failed");
    useServerStore.setState({ servers: [server()], status: "ready" });
    expect(await useServerStore.getState().refresh()).toBe(false);
    expect(useServerStore.getState()).toMatchObject({ status: "ready", servers: [server()] });
  });

  it("reset empties the list and keeps the selection", () => {
    useServerStore.setState({ servers: [server()], status: "ready", selectedId: "1" });
    useServerStore.getState().reset();
    expect(useServerStore.getState()).toMatchObject({ servers: [], status: "loading", selectedId: "1" });
    expect(stored()).toEqual({ state: { selectedId: "1" }, version: 0 });
  });

  it.each([
    ['{"state":{"selectedId":"7"},"version":0}', "7"],
    ['{"state":{"selectedId":"7"},"version":1}', null],
    ['{"state":{"selectedId":"7"}}', null],
    ['{"state":{"selectedId":"7"},"version":"0"}', null],
    ['{"state":{"selectedId":"7"},"version":null}', null],
    ["null", null],
    ["not json", null],
    ['{"state":{"selectedId":5},"version":0}', null],
  ])("reads the saved entry %s", async (entry, id) => {
    // Another selection than any row expects, so a reader that leaves the store alone fails.
    useServerStore.setState({ selectedId: "3" });
    localStorage.setItem(SERVER_STORAGE_KEY, entry);
    await useServerStore.persist.rehydrate();
    expect(useServerStore.getState().selectedId).toBe(id);
  });

  it("a refresh answering after sign-out refills the list; the next sign-in resets it", async () => {
    const list = deferred<unknown>();
    install({
      fetch_servers: () => list.promise,
      logout: () => null,
      login: () => ({ success: true, requiresTwoFactor: false }),
      get_current_user: () => user,
    });
    useAuthStore.setState({ status: "user", user });
    const refresh = useServerStore.getState().refresh();
    await useAuthStore.getState().logout();
    expect(useServerStore.getState().servers).toEqual([]);
    list.resolve([server()]);
    await refresh;
    expect(useServerStore.getState().servers).toHaveLength(1);
    await useAuthStore.getState().login("steve", "pw", null, false);
    expect(useServerStore.getState()).toMatchObject({ servers: [], status: "loading" });
    expect(useAuthStore.getState().status).toBe("user");
  });
});

describe("AuthStore", () => {
  it.each([
    [{ check_auth: () => true, get_current_user: () => user }, "user"],
    [{ check_auth: () => true, get_current_user: () => null }, "guest"],
    [{ check_auth: () => false }, "guest"],
    [{ check_auth: () => Promise.reject("Нет связи") }, "offline"],
    [{ check_auth: () => true, get_current_user: () => Promise.reject("x") }, "offline"],
  ])("hydrate %# -> %s, expired unchanged", async (handlers, status) => {
    install(handlers);
    useAuthStore.setState({ expired: true });
    await useAuthStore.getState().hydrate();
    expect(useAuthStore.getState()).toMatchObject({ status, expired: true });
    expect(useAuthStore.getState().user).toEqual(status === "user" ? user : null);
  });

  it("login sends the arguments and completes only without a second factor", async () => {
    const fake = install({ login: () => ({ success: false, requiresTwoFactor: true }) });
    const first = await useAuthStore.getState().login("steve", " pw ", null, false);
    expect(first).toEqual({ success: false, requiresTwoFactor: true });
    expect(fake.called("login")[0].args).toEqual({ nickname: "steve", password: " pw ", code: null, useBackup: false });
    expect(fake.called("get_current_user")).toEqual([]);
    expect(useAuthStore.getState().status).toBe("checking");

    fake.on("login", () => ({ success: true, requiresTwoFactor: false })).on("get_current_user", () => null);
    useAuthStore.setState({ status: "guest", expired: true });
    await useAuthStore.getState().login("steve", "pw", "123456", true);
    expect(fake.called("login")[1].args).toEqual({ nickname: "steve", password: "pw", code: "123456", useBackup: true });
    expect(useAuthStore.getState()).toMatchObject({ status: "guest", user: null, expired: false });
  });

  it("a failed login keeps the state", async () => {
    install({ login: () => Promise.reject("Неверный логин или пароль") });
    useAuthStore.setState({ status: "guest", expired: true });
    await expect(useAuthStore.getState().login("a", "b", null, false)).rejects.toThrow("Неверный логин или пароль");
    expect(useAuthStore.getState()).toMatchObject({ status: "guest", expired: true });
  });

  it("a failed logout still signs the page out", async () => {
    install({ logout: () => Promise.reject("Нет связи") });
    useAuthStore.setState({ status: "user", user });
    useServerStore.setState({ servers: [server()], status: "ready" });
    await expect(useAuthStore.getState().logout()).rejects.toThrow("Нет связи");
    expect(useAuthStore.getState()).toMatchObject({ status: "guest", user: null });
    expect(useServerStore.getState().servers).toEqual([]);
  });
});

describe("SettingsStore", () => {
  it("loads config and system together, then the disk of the game folder", async () => {
    const fake = install({
      load_config: () => config(),
      get_system_info: () => system,
      get_disk_space: () => ({ total: 10, free: 5, available: 5 }),
    });
    await useSettingsStore.getState().load();
    expect(useSettingsStore.getState()).toMatchObject({ config: config(), system, disk: { available: 5 } });
    expect(fake.called("get_disk_space")[0].args).toEqual({ path: "/games/halvane" });
  });

  it("asks no disk for an empty folder and counts a failed disk query as none", async () => {
    const fake = install({
      load_config: () => config({ gamePath: "" }),
      get_system_info: () => system,
      get_disk_space: () => Promise.reject("нет диска"),
    });
    await useSettingsStore.getState().load();
    expect(fake.called("get_disk_space")).toEqual([]);
    fake.on("load_config", () => config());
    await useSettingsStore.getState().load();
    expect(useSettingsStore.getState().disk).toBeNull();
    expect(useSettingsStore.getState().config?.gamePath).toBe("/games/halvane");
  });

  it("a failed load changes nothing", async () => {
    install({ load_config: () => config(), get_system_info: () => Promise.reject("сбой") });
    await expect(useSettingsStore.getState().load()).rejects.toThrow("сбой");
    expect(useSettingsStore.getState().config).toBeNull();
  });

  it("save writes only the change, then reads config and disk again", async () => {
    const fake = install({
      save_config: () => null,
      load_config: () => config({ ramAllocation: 12 }),
      get_disk_space: () => ({ total: 1, free: 1, available: 1 }),
    });
    useSettingsStore.setState({ system });
    await useSettingsStore.getState().save({ ramAllocation: 12 });
    expect(fake.called("save_config")[0].args).toEqual({ update: { ramAllocation: 12 } });
    expect(fake.called("get_system_info")).toEqual([]);
    expect(useSettingsStore.getState()).toMatchObject({ config: { ramAllocation: 12 }, system, disk: { available: 1 } });
  });
});

describe("UpdateStore", () => {
  it.each([
    [true, { failure: "Подпись не сошлась", pending: { version: "2.3.0" } }],
    [false, { failure: null, pending: null, progress: null }],
  ])("a failed apply (forced %s)", async (forceUpdate, after) => {
    install({ apply_update_now: () => Promise.reject("Подпись не сошлась") });
    const apply = useUpdateStore.getState().apply({ version: "2.3.0", forceUpdate });
    expect(useUpdateStore.getState().progress).toEqual({ stage: "downloading", progress: 0 });
    await expect(apply).rejects.toThrow("Подпись не сошлась");
    expect(useUpdateStore.getState()).toMatchObject(after);
  });
});

describe("server-list poll", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs at once at sign-in, then every period while visible, and stops at sign-out", async () => {
    const fake = install({ fetch_servers: () => [server()] });
    let visibility: DocumentVisibilityState = "hidden";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const stop = startServerPoll();
    expect(fake.called("fetch_servers")).toHaveLength(0);
    useAuthStore.setState({ status: "user", user });
    expect(fake.called("fetch_servers")).toHaveLength(1); // whatever the visibility
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(fake.called("fetch_servers")).toHaveLength(1);
    visibility = "visible";
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(fake.called("fetch_servers")).toHaveLength(2);
    useAuthStore.setState({ status: "guest", user: null });
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(fake.called("fetch_servers")).toHaveLength(2);
    stop();
  });

  it.each([
    [() => false, "guest", true],
    [() => true, "user", false],
    [() => Promise.reject("нет связи"), "user", false],
  ])("a failed refresh asks check_auth (%#)", async (checkAuth, status, expired) => {
    const fake = install({ fetch_servers: () => Promise.reject("сбой"), check_auth: checkAuth });
    useAuthStore.setState({ status: "user", user });
    const stop = startServerPoll();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.called("check_auth")).toHaveLength(1);
    expect(useAuthStore.getState()).toMatchObject({ status, expired });
    stop();
  });
});

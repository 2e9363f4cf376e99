import { describe, expect, it } from "vitest";
import { applyModEdits, chooseMod, memoryChoices, modChoices, nextModsState, recordModEdit, toggleMod, type ModEdit } from "../src/rules";
import { crestColor, descriptionOf, isOnline, mottoLines, presetOf, tagsOf, versionChip } from "../src/servers";
import type { CategoryState, OptionalModCategory } from "../src/types";
import { config, server } from "./support/fixtures";

const GIB = 1073741824;

describe("server presentation", () => {
  it.each([
    ["", "Duskforge", "duskforge"],
    ["", "DUSKFORGE", "duskforge"],
    ["duskforge", "Anything", "duskforge"],
    ["DUSKFORGE", "Duskforge", null],
    ["", "Nowhere", null],
    ["emberwild", "x", "emberwild"],
  ])("iconName %j, name %j -> preset %s", (iconName, name, key) => {
    const preset = presetOf(server({ iconName, name }));
    expect(preset?.art ?? null).toBe(key ? `/servers/${key}.jpg` : null);
    expect(preset?.thumb ?? null).toBe(key ? `/servers/${key}-thumb.jpg` : null);
  });

  it("uses the preset's tags, else the server's own", () => {
    expect(tagsOf(server({ iconName: "duskforge" }))).toEqual(["Технологии", "Острова"]);
    expect(tagsOf(server({ iconName: "none", tags: ["a", "b"] }))).toEqual(["a", "b"]);
  });

  it.each([
    ["  Большой мир  ", "emberwild", "Большой мир"],
    [" x ", "emberwild", "Магия, механизмы и развитие в одной сборке."],
    ["   ", "duskforge", "Технологическая сборка и развитие на островах."],
    ["x", "none", null],
    ["ab", "none", "ab"],
  ])("description %j with preset %s", (description, iconName, line) => {
    expect(descriptionOf(server({ description, iconName }))).toBe(line);
  });

  it.each([
    ["online", true],
    ["ONLINE", true],
    ["Online", true],
    ["up", false],
    ["offline", false],
    [" online", false],
  ])("status %j online: %s", (status, online) => expect(isOnline(server({ status }))).toBe(online));

  it("takes the mcVersion extra for the version chip, else the version", () => {
    expect(versionChip(server({ extras: { mcVersion: "1.21.1" } }))).toBe("Minecraft 1.21.1");
    expect(versionChip(server({ extras: {} }))).toBe("Minecraft 1.20.1");
    expect(versionChip(server({ extras: null }))).toBe("Minecraft 1.20.1");
  });

  it.each([
    ["#000000", null],
    ["black", null],
    ["#0a0a0a", null],
    ["  #FF8800  ", "#FF8800"],
    ["#ff8800", "#ff8800"],
    ["#fff", null],
    ["#12345g", null],
    ["#1a1a1a", "#1a1a1a"],
  ])("role colour %j -> %s", (color, tint) => {
    expect(crestColor({ name: "r", displayName: "", color })).toBe(tint);
  });

  it("splits the motto into one line per sentence", () => {
    expect(mottoLines("Технологии. Магия. Твой мир.")).toEqual(["Технологии.", "Магия.", "Твой мир."]);
  });
});

describe("memory choices", () => {
  it.each([
    [16 * GIB, undefined, [4, 6, 8]],
    [32 * GIB, undefined, [4, 6, 8, 12, 16]],
    [null, undefined, [4, 6, 8, 12, 16]],
    [0, undefined, [4, 6, 8, 12, 16]],
    [6 * GIB, undefined, [4]],
    [2 * GIB, undefined, [4]],
    [16 * GIB, 10, [4, 6, 8, 10]],
    [16 * GIB, 6, [4, 6, 8]],
    [null, 3, [3, 4, 6, 8, 12, 16]],
  ])("total %s, saved %s -> %j", (total, saved, choices) => {
    expect(memoryChoices(total, saved)).toEqual(choices);
  });
});

describe("optional-mod choices", () => {
  const categories: OptionalModCategory[] = [
    {
      id: "look",
      name: "Вид",
      description: "",
      type: "single",
      mods: [
        { id: "a", name: "A", files: [], description: "" },
        { id: "b", name: "B", files: [], description: "", enabledDefault: true },
      ],
    },
    {
      id: "plain",
      name: "Без выбора",
      description: "",
      type: "single",
      mods: [
        { id: "p1", name: "P1", files: [], description: "", enabledDefault: false },
        { id: "p2", name: "P2", files: [], description: "" },
      ],
    },
    { id: "empty", name: "Пусто", description: "", type: "single", mods: [] },
    {
      id: "extra",
      name: "Дополнения",
      description: "",
      type: "multiple",
      mods: [
        { id: "x", name: "X", files: [], description: "", enabledDefault: true },
        { id: "y", name: "Y", files: [], description: "", enabledDefault: null },
        { id: "z", name: "Z", files: [], description: "", enabledDefault: true },
      ],
    },
    { id: "odd", name: "Другое", description: "", type: "other", mods: [{ id: "o", name: "O", files: [], description: "" }] },
  ];
  const srv = server({ id: "s1", config: { optionalMods: categories, ignoring: [] } });

  it("defaults each category when nothing is saved", () => {
    expect(modChoices(srv, null)).toEqual([
      { categoryId: "look", selectedModId: "b" },
      { categoryId: "plain", selectedModId: "p1" },
      { categoryId: "empty" },
      { categoryId: "extra", enabledMods: ["x", "z"] },
      { categoryId: "odd", enabledMods: [] },
    ]);
  });

  it("takes saved categories of this server and drops those it no longer has", () => {
    const cfg = config({
      optionalModsState: [
        { serverId: "other", categoryStates: [{ categoryId: "look", selectedModId: "zzz" }] },
        {
          serverId: "s1",
          categoryStates: [
            { categoryId: "gone", selectedModId: "q" },
            { categoryId: "extra", enabledMods: ["y"] },
          ],
        },
      ],
    });
    const shown = modChoices(srv, cfg);
    expect(shown[0]).toEqual({ categoryId: "look", selectedModId: "b" });
    expect(shown[3]).toEqual({ categoryId: "extra", enabledMods: ["y"] });
    const saved = nextModsState(cfg, "s1", shown);
    expect(saved[0].serverId).toBe("other");
    expect(saved[1]).toEqual({
      serverId: "s1",
      categoryStates: [
        { categoryId: "look", selectedModId: "b" },
        { categoryId: "plain", selectedModId: "p1" },
        { categoryId: "empty" },
        { categoryId: "extra", enabledMods: ["y"] },
        { categoryId: "odd", enabledMods: [] },
      ],
    });
  });

  it("ticks by appending, unticks every occurrence, chooses one card", () => {
    let c: CategoryState[] = [{ categoryId: "m", enabledMods: ["a", "b", "a"] }, { categoryId: "n" }, { categoryId: "s", selectedModId: "1" }];
    c = toggleMod(c, "m", "a", false);
    expect(c[0].enabledMods).toEqual(["b"]);
    c = toggleMod(c, "n", "q", true);
    expect(c[1]).toEqual({ categoryId: "n", enabledMods: ["q"] });
    c = chooseMod(c, "s", "2");
    expect(c[2]).toEqual({ categoryId: "s", selectedModId: "2" });
    c = toggleMod(c, "n", "q", true);
    expect(c[1]).toEqual({ categoryId: "n", enabledMods: ["q"] });
  });

  // The player's edits, made while the defaults showed, laid over the choices shown later.
  const tick = (modId: string, on: boolean): ModEdit => ({ kind: "tick", categoryId: "m", modId, on });
  const choose = (modId: string): ModEdit => ({ kind: "choose", categoryId: "s", modId });
  it.each<[string, CategoryState[], ModEdit[], CategoryState[]]>([
    ["a tick keeps the other mods as shown", [{ categoryId: "m", enabledMods: ["b"] }], [tick("a", true)], [{ categoryId: "m", enabledMods: ["b", "a"] }]],
    ["a tick of a mod already on adds nothing", [{ categoryId: "m", enabledMods: ["a", "b"] }], [tick("a", true)], [{ categoryId: "m", enabledMods: ["a", "b"] }]],
    ["an untick of a mod already off changes nothing", [{ categoryId: "m", enabledMods: ["b"] }], [tick("a", false)], [{ categoryId: "m", enabledMods: ["b"] }]],
    ["an untick removes every occurrence", [{ categoryId: "m", enabledMods: ["a", "b", "a"] }], [tick("a", false)], [{ categoryId: "m", enabledMods: ["b"] }]],
    ["a tick starts an empty list", [{ categoryId: "m" }], [tick("a", true)], [{ categoryId: "m", enabledMods: ["a"] }]],
    ["ticks append in the order made", [{ categoryId: "m", enabledMods: [] }], [tick("b", true), tick("a", true)], [{ categoryId: "m", enabledMods: ["b", "a"] }]],
    [
      "a chosen card replaces the choice shown; other categories stay",
      [{ categoryId: "s", selectedModId: "1" }, { categoryId: "m", enabledMods: ["x"] }],
      [choose("2")],
      [{ categoryId: "s", selectedModId: "2" }, { categoryId: "m", enabledMods: ["x"] }],
    ],
    ["an edit of a category no longer shown is dropped", [{ categoryId: "other" }], [tick("a", true), choose("2")], [{ categoryId: "other" }]],
  ])("%s", (_name, shown, edits, expected) => {
    expect(applyModEdits(shown, edits)).toEqual(expected);
  });

  it("a later edit of the same box or card set replaces the earlier one and counts as made last", () => {
    let edits: ModEdit[] = [];
    for (const e of [tick("a", true), tick("b", true), choose("1"), tick("a", false), tick("a", true), choose("2")]) {
      edits = recordModEdit(edits, e);
    }
    expect(edits).toEqual([tick("b", true), tick("a", true), choose("2")]);
    expect(applyModEdits([{ categoryId: "m", enabledMods: [] }, { categoryId: "s" }], edits)).toEqual([
      { categoryId: "m", enabledMods: ["b", "a"] },
      { categoryId: "s", selectedModId: "2" },
    ]);
  });
});

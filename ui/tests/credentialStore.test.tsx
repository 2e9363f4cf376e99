// A sign-in check that fails for want of the system's password store is not a lost connection:
// the page goes on to the sign-in form, where the store's failure shows on an attempt.
import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { CREDENTIAL_STORE_FAILURE, useAuthStore } from "../src/stores/auth";
import { install } from "./support/fakeBridge";
import { renderPage } from "./support/render";

describe("a failing sign-in check", () => {
  it.each([
    [CREDENTIAL_STORE_FAILURE, "guest"],
    ["Сервер недоступен, попробуйте позже", "offline"],
    ["Сервер не отвечает, попробуйте позже", "offline"],
    ["Сервер прислал непонятный ответ, попробуйте позже", "offline"],
    ["Не удалось прочитать или записать файл", "offline"],
    ["Требуется вход", "offline"],
    // Only the core's exact text names the store.
    [`${CREDENTIAL_STORE_FAILURE}.`, "offline"],
    ["", "offline"],
  ])("rejected with %j -> %s", async (text, status) => {
    install({ check_auth: () => Promise.reject(text) });
    useAuthStore.setState({ status: "checking", user: null, expired: true });
    await useAuthStore.getState().hydrate();
    expect(useAuthStore.getState()).toMatchObject({ status, user: null, expired: true });
  });

  it("without a password store opens the sign-in form, whose attempt shows the store's failure", async () => {
    const { fake } = renderPage({
      check_for_update: () => null,
      check_auth: () => Promise.reject(CREDENTIAL_STORE_FAILURE),
      login: () => Promise.reject(CREDENTIAL_STORE_FAILURE),
    });
    const login = await screen.findByPlaceholderText("Ник или почта");
    expect(screen.queryByText("Нет связи с Halvane")).toBeNull();
    fireEvent.change(login, { target: { value: "steve" } });
    fireEvent.change(screen.getByLabelText("Пароль"), { target: { value: "pw" } });
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    expect((await screen.findByRole("alert")).textContent).toBe(CREDENTIAL_STORE_FAILURE);
    expect(fake.called("login")).toHaveLength(1);
    expect(screen.getByText("Вход в аккаунт")).toBeTruthy();
  });

  it("a retry from the offline screen that meets the store's failure opens the form", async () => {
    const { fake } = renderPage({
      check_for_update: () => null,
      check_auth: () => Promise.reject("Сервер недоступен, попробуйте позже"),
    });
    expect(await screen.findByText("Нет связи с Halvane")).toBeTruthy();
    fake.on("check_auth", () => Promise.reject(CREDENTIAL_STORE_FAILURE));
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByPlaceholderText("Ник или почта")).toBeTruthy();
  });
});

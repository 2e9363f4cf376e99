#include "ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "ipc/arguments.hpp"

namespace hv {
namespace {

Answer call(std::string_view name, const json::Json& args = json::Json::object()) {
  Runtime rt(Runtime::Sizes{2, 2});
  HeadlessApp app;
  CommandContext ctx{rt, app, nullptr};
  std::promise<Answer> p;
  int answers = 0;
  invoke_handler(ctx, name, args, [&](Answer a) {
    ++answers;
    p.set_value(std::move(a));
  });
  auto a = p.get_future().get();
  rt.shutdown();
  EXPECT_EQ(answers, 1);
  return a;
}

TEST(DispatcherTest, UnknownAndCaseDifferingNamesAreNotFound) {
  for (const char* name : {"no_such_command", "Load_Config", "LOGIN", ""}) {
    auto a = call(name);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.value, json::Json("Команда " + std::string(name) + " не найдена"));
  }
}

TEST(ArgumentsTest, MissingMistypedAndOptionalArguments) {
  auto args = json::Json::parse(R"({"pid":"42","code":null,"extra":1})");
  auto pid = ipc::read_arg<uint32_t>("stop_game", args, "pid");
  ASSERT_FALSE(pid.ok());
  EXPECT_EQ(pid.error(), "Неверный аргумент pid команды stop_game: invalid type: string \"42\", expected u32");
  auto missing = ipc::read_arg<std::string>("open_url", args, "url");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Неверный аргумент url команды open_url: missing required key url");
  auto code = ipc::read_arg<std::optional<std::string>>("login", args, "code");
  ASSERT_TRUE(code.ok());
  EXPECT_FALSE(code.value());
  auto absent = ipc::read_arg<std::optional<std::string>>("login", json::Json::object(), "code");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent.value());
}

}  // namespace
}  // namespace hv

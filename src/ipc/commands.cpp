// The command table: the 17 commands the page may call, their arguments and where they run.
#include <fmt/format.h>

#include <string_view>
#include <unordered_map>

#include "auth/service.hpp"
#include "config/settings.hpp"
#include "core/app_data.hpp"
#include "ipc/answers.hpp"
#include "ipc/arguments.hpp"
#include "ipc/command_runner.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/launch_game_command.hpp"
#include "launcher/game_process.hpp"
#include "pipeline/download.hpp"
#include "servers/service.hpp"
#include "system/links.hpp"
#include "system/system_info.hpp"
#include "updater/apply.hpp"
#include "updater/check.hpp"

namespace hv {
namespace {
using ipc::answer_of;
using ipc::read_arg;
using json::Json;

using Handler = void (*)(const CommandContext&, const Json& args, Reply reply);

// Account: the profile inline, the rest as tasks.
void cmd_login(const CommandContext& ctx, const Json& args, Reply reply) {
  // Arguments are read on the caller's thread, in order, and the first bad one is answered at
  // once: with nickname and password both missing, only nickname is named and no task starts.
  auto nickname = read_arg<std::string>("login", args, "nickname");
  if (!nickname) return reply(Answer::failure(nickname.error()));
  auto password = read_arg<std::string>("login", args, "password");
  if (!password) return reply(Answer::failure(password.error()));
  // The one argument that may be absent: read_arg gives an empty optional for a missing key, so
  // this fails only for a value that cannot be read.
  auto code = read_arg<std::optional<std::string>>("login", args, "code");
  if (!code) return reply(Answer::failure(code.error()));
  // Required: a missing useBackup is a failure, not false.
  auto use_backup = read_arg<bool>("login", args, "useBackup");
  if (!use_backup) return reply(Answer::failure(use_backup.error()));
  // The values are copied into the closure because args belongs to the caller and may be gone when
  // the worker runs it. reply is moved only here, after the early returns that still need it.
  ipc::run_task(ctx, "login", std::move(reply),
                [n = *nickname, p = *password, c = *code, b = *use_backup] { return answer_of(login_command(n, p, c, b)); });
}

void cmd_logout(const CommandContext& ctx, const Json&, Reply reply) {
  ipc::run_task(ctx, "logout", std::move(reply), [] { return answer_of(logout_command()); });
}

void cmd_check_auth(const CommandContext& ctx, const Json&, Reply reply) {
  ipc::run_task(ctx, "check_auth", std::move(reply), [] { return answer_of(check_auth_command()); });
}

void cmd_get_current_user(const CommandContext&, const Json&, Reply reply) {
  // get_current_user returns its value directly, not a Result, so it bypasses answer_of and has no
  // failure answer.
  ipc::run_inline(reply, [] { return Answer::success(get_current_user()); });
}

void cmd_fetch_servers(const CommandContext& ctx, const Json&, Reply reply) {
  // Copies the cache handle out of ctx, which is only borrowed for this call.
  ipc::run_task(ctx, "fetch_servers", std::move(reply), [cache = ctx.cache] { return answer_of(fetch_servers_command(*cache)); });
}

// Settings: inline on the caller's thread.
void cmd_load_config(const CommandContext&, const Json&, Reply reply) {
  ipc::run_inline(reply, [] { return answer_of(load_config()); });
}

void cmd_save_config(const CommandContext&, const Json& args, Reply reply) {
  auto update = read_arg<LauncherConfigUpdate>("save_config", args, "update");
  if (!update) return reply(Answer::failure(update.error()));
  // Capturing update by reference works only because run_inline calls the operation before
  // returning; on a pool it would have to be copied, as the other handlers do.
  ipc::run_inline(reply, [&] { return answer_of(save_config(*update)); });
}

// Links and folders: tasks.
void cmd_open_url(const CommandContext& ctx, const Json& args, Reply reply) {
  auto url = read_arg<std::string>("open_url", args, "url");
  if (!url) return reply(Answer::failure(url.error()));
  ipc::run_task(ctx, "open_url", std::move(reply), [url = *url] { return answer_of(open_url_command(url)); });
}

void cmd_open_game_folder(const CommandContext& ctx, const Json&, Reply reply) {
  ipc::run_task(ctx, "open_game_folder", std::move(reply), [] { return answer_of(open_game_folder_command()); });
}

void cmd_open_logs_folder(const CommandContext& ctx, const Json&, Reply reply) {
  ipc::run_task(ctx, "open_logs_folder", std::move(reply), [] { return answer_of(open_logs_folder_command()); });
}

// The game files: a task.
void cmd_start_download(const CommandContext& ctx, const Json& args, Reply reply) {
  auto options = read_arg<DownloadOptions>("start_download", args, "options");
  if (!options) return reply(Answer::failure(options.error()));
  // Copies ctx, as the operation needs runtime, app and cache. The Runtime itself is not copied,
  // being non-copyable; its destructor lets queued work run first, so it still exists when the
  // task uses it. The task holds a worker until start_download_command returns.
  ipc::run_task(ctx, "start_download", std::move(reply), [ctx, options = *options] {
    return answer_of(start_download_command(ctx.runtime, ctx.app, options, *ctx.cache));
  });
}

// The game: on the blocking pool.
void cmd_launch_game(const CommandContext& ctx, const Json& args, Reply reply) {
  auto id = read_arg<std::string>("launch_game", args, "serverId");
  if (!id) return reply(Answer::failure(id.error()));
  auto name = read_arg<std::string>("launch_game", args, "serverName");
  if (!name) return reply(Answer::failure(name.error()));
  // A launch takes a thread of the blocking pool and leaves the workers free. The text given here
  // is answered only when the operation throws; a failed Result answers with its own error.
  ipc::run_blocking(ctx, "Не удалось запустить игру", std::move(reply), [ctx, id = *id, name = *name] {
    return answer_of(launch_game_command(ctx.app, id, name, *ctx.cache));
  });
}

void cmd_stop_game(const CommandContext& ctx, const Json& args, Reply reply) {
  auto pid = read_arg<uint32_t>("stop_game", args, "pid");
  if (!pid) return reply(Answer::failure(pid.error()));
  ipc::run_blocking(ctx, "Не удалось остановить игру", std::move(reply),
                    [pid = *pid] { return answer_of(launcher::stop_game(pid)); });
}

// Self-update: tasks.
void cmd_check_for_update(const CommandContext& ctx, const Json&, Reply reply) {
  // The result goes to the page alone; apply_update_now receives nothing from it.
  ipc::run_task(ctx, "check_for_update", std::move(reply), [] { return answer_of(check_update(LAUNCHER_VERSION)); });
}

void cmd_apply_update_now(const CommandContext& ctx, const Json&, Reply reply) {
  // A finished update ends the process before this answers.
  ipc::run_task(ctx, "apply_update_now", std::move(reply), [&app = ctx.app] { return answer_of(apply_update(app)); });
}

// System queries: on the blocking pool.
void cmd_get_disk_space(const CommandContext& ctx, const Json& args, Reply reply) {
  auto path = read_arg<std::string>("get_disk_space", args, "path");
  if (!path) return reply(Answer::failure(path.error()));
  ipc::run_blocking(ctx, "Не удалось узнать свободное место на диске", std::move(reply),
                    [path = *path] { return answer_of(disk_for_folder(path)); });
}

void cmd_get_system_info(const CommandContext& ctx, const Json&, Reply reply) {
  // system_info returns a plain record, so only an exception leads to the failure text.
  ipc::run_blocking(ctx, "Не удалось получить сведения о системе", std::move(reply),
                    [] { return Answer::success(json::to_json(system_info())); });
}

// Built on first use and never changed after, so lookups from several threads need no lock. The
// string_view keys point at literals, which last for the whole run; a key made from a temporary
// string would dangle. A new command needs a handler and a row here.
const std::unordered_map<std::string_view, Handler>& command_table() {
  static const std::unordered_map<std::string_view, Handler> table = {
      {"login", cmd_login},
      {"logout", cmd_logout},
      {"check_auth", cmd_check_auth},
      {"get_current_user", cmd_get_current_user},
      {"load_config", cmd_load_config},
      {"save_config", cmd_save_config},
      {"fetch_servers", cmd_fetch_servers},
      {"start_download", cmd_start_download},
      {"launch_game", cmd_launch_game},
      {"stop_game", cmd_stop_game},
      {"open_url", cmd_open_url},
      {"open_game_folder", cmd_open_game_folder},
      {"open_logs_folder", cmd_open_logs_folder},
      {"get_disk_space", cmd_get_disk_space},
      {"get_system_info", cmd_get_system_info},
      {"check_for_update", cmd_check_for_update},
      {"apply_update_now", cmd_apply_update_now},
  };
  return table;
}

}  // namespace

// Finds the command by exact, case-sensitive name and runs its handler on the calling thread.
// Inline commands and bad arguments are answered before this returns; pooled commands answer later
// from a pool thread. args need not outlive the call, since the pooled handlers copy the values
// they use.
void invoke_handler(const CommandContext& ctx, std::string_view command, const Json& args, Reply reply) {
  const auto& table = command_table();
  auto it = table.find(command);
  if (it == table.end()) {
    reply(Answer::failure(fmt::format("Команда {} не найдена", command)));
    return;
  }
  // reply passes to the handler, which must see that it is called on each of its paths.
  it->second(ctx, args, std::move(reply));
}

}  // namespace hv

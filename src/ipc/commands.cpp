// The command table: the 17 commands the page may call, their arguments and where they run.
#include <fmt/format.h>

#include <string_view>
#include <unordered_map>

#include "ipc/arguments.hpp"
#include "ipc/command_runner.hpp"
#include "ipc/dispatcher.hpp"

namespace hv {
namespace {
using ipc::read_arg;
using json::Json;

using Handler = void (*)(const CommandContext&, const Json& args, Reply reply);

Answer not_built(std::string_view name) { return Answer::failure(fmt::format("Команда {} пока недоступна", name)); }

#define HV_NOT_BUILT(name)                                                     \
  void cmd_##name(const CommandContext&, const Json&, Reply reply) {          \
    reply(not_built(#name));                                                   \
  }
HV_NOT_BUILT(login)
HV_NOT_BUILT(logout)
HV_NOT_BUILT(check_auth)
HV_NOT_BUILT(get_current_user)
HV_NOT_BUILT(load_config)
HV_NOT_BUILT(save_config)
HV_NOT_BUILT(fetch_servers)
HV_NOT_BUILT(start_download)
HV_NOT_BUILT(launch_game)
HV_NOT_BUILT(stop_game)
HV_NOT_BUILT(open_url)
HV_NOT_BUILT(open_game_folder)
HV_NOT_BUILT(open_logs_folder)
HV_NOT_BUILT(get_disk_space)
HV_NOT_BUILT(get_system_info)
HV_NOT_BUILT(check_for_update)
HV_NOT_BUILT(apply_update_now)
#undef HV_NOT_BUILT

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

void invoke_handler(const CommandContext& ctx, std::string_view command, const Json& args, Reply reply) {
  const auto& table = command_table();
  auto it = table.find(command);
  if (it == table.end()) {
    reply(Answer::failure(fmt::format("Команда {} не найдена", command)));
    return;
  }
  it->second(ctx, args, std::move(reply));
}

}  // namespace hv

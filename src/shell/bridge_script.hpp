#pragma once
#include <string>
#include <string_view>

namespace hv::shell {

// Message handler channels the page posts to.
inline constexpr std::string_view kInvokeChannel = "halvane_invoke";
inline constexpr std::string_view kShellChannel = "halvane_shell";

// The shell's own operations the page may call, besides the commands.
inline constexpr std::string_view kShellOperations[] = {"minimize", "start_dragging", "exit", "relaunch",
                                                        "pick_folder"};

// Injected at document start in the top frame: defines window.__HALVANE__ (invoke, listen,
// window, process, dialog) over the two channels; the shell delivers events by calling
// window.__HALVANE__.__emit(event, payload). window.viewTransitions tells the page whether the
// view takes view transitions (see view_transitions_safe).
std::string bridge_script(bool view_transitions);

}  // namespace hv::shell

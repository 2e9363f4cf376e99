#pragma once
// The application handle: what an operation may ask of the running program besides its
// arguments. The desktop shell implements it over the window; tests and the command tool
// implement it without one.
#include <functional>

#include "core/event_sink.hpp"

namespace hv {

class AppHandle : public EventSink {
 public:
  // Runs `fn` on the main (event-loop) thread and returns once it has run.
  virtual void run_on_main_thread(std::function<void()> fn) = 0;
  // Releases the single-instance lock and its socket, so a new build can start as the first
  // instance. Called on the main thread.
  virtual void release_single_instance() = 0;
  // Ends the process with `code` (the shell's process service).
  virtual void exit_process(int code) = 0;
};

// An application without a window: events are recorded, closures run inline, exit ends the
// process. For the command tool and for tests.
class HeadlessApp : public AppHandle {
 public:
  void emit(std::string_view event, const json::Json& payload) override { events.emit(event, payload); if (forward) forward->emit(event, payload); }
  void run_on_main_thread(std::function<void()> fn) override { fn(); }
  void release_single_instance() override { ++released; }
  void exit_process(int code) override;

  RecordingSink events;
  EventSink* forward = nullptr;  // optional second receiver of every event
  int released = 0;
  // When set, exit_process calls it instead of ending the process (tests).
  std::function<void(int)> on_exit;
};

}  // namespace hv

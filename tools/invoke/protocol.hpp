#pragma once
// The line protocol of halvane-invoke: one JSON object per line in, one per line out.
//   in:  {"id": <number>, "cmd": "<command>", "args": {...}}   ("args" optional)
//   out: {"id": N, "ok": <answer>} | {"id": N, "err": "<text>"} | {"event": "<name>", "payload": ...}
//        {"id": null, "err": "<reason>"} for a line that is not such an object
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/json/strict_parse.hpp"
#include "core/result.hpp"
#include "ipc/dispatcher.hpp"

namespace hv::invoke {

struct Request {
  json::Json id;  // a JSON number, echoed as given
  std::string cmd;
  json::Json args = json::Json::object();
};

// Reads one input line; the error is the reason the line is refused.
Result<Request, std::string> read_request(std::string_view line);

json::Json answer_line(const json::Json& id, const Answer& answer);
json::Json refusal_line(const std::string& reason);
json::Json event_line(std::string_view event, const json::Json& payload);

// Writes whole lines to one stream; lines from different threads never mix.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}
  void write(const json::Json& line);

 private:
  std::mutex mu_;
  std::FILE* out_;
};

// Prints every event as an event line.
class EventPrinter : public EventSink {
 public:
  explicit EventPrinter(LineWriter& out) : out_(out) {}
  void emit(std::string_view event, const json::Json& payload) override { out_.write(event_line(event, payload)); }

 private:
  LineWriter& out_;
};

}  // namespace hv::invoke

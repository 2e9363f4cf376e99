/*
 * Turns an input line into a checked Request and builds the JSON lines that go back. Reading goes
 * through strict parse, object check, record read, then type checks, and the first failure returns
 * its reason. The line builders touch no stream; output meets at LineWriter::write, whose mutex
 * orders calls from several threads.
 */
#include "protocol.hpp"

#include "core/json/record.hpp"

namespace hv::invoke {
namespace {

// The request as the record reader sees it; the checks on `id` and `args` follow.
struct RawRequest {
  // Kept as JSON so the number is echoed without conversion to a C++ numeric type.
  json::Json id;
  std::string cmd;
  std::optional<json::Json> args;
};

}  // namespace
}  // namespace hv::invoke

namespace hv::json {
template <>
struct RecordTraits<invoke::RawRequest> {
  static constexpr std::string_view name = "Request";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("id", &invoke::RawRequest::id), field("cmd", &invoke::RawRequest::cmd),
                                          field("args", &invoke::RawRequest::args));
    return f;
  }
};
}  // namespace hv::json

namespace hv::invoke {

Result<Request, std::string> read_request(std::string_view line) {
  auto parsed = json::parse_strict(line);
  if (!parsed) return fail(std::move(parsed.error()));
  // The record reader would also take the array form; a request is an object only.
  if (!parsed->value.is_object()) return fail(std::string("expected a JSON object"));
  // Holds a pointer into `parsed`, which must outlive the reader.
  json::Reader reader(&parsed->duplicates);
  RawRequest raw;
  if (!json::Codec<RawRequest>::read(parsed->value, raw, reader)) return fail(std::move(reader.error));
  if (!raw.id.is_number()) return fail(std::string("`id` must be a number"));
  // Without `args`, the request carries {} rather than null.
  Request req{std::move(raw.id), std::move(raw.cmd), json::Json::object()};
  if (raw.args) {
    if (!raw.args->is_object()) return fail(std::string("`args` must be an object"));
    req.args = std::move(*raw.args);
  }
  return req;
}

json::Json answer_line(const json::Json& id, const Answer& answer) {
  json::Json out = json::Json::object();
  out["id"] = id;
  out[answer.ok ? "ok" : "err"] = answer.value;
  return out;
}

json::Json refusal_line(const std::string& reason) {
  json::Json out = json::Json::object();
  // Null even when the line had a usable id: {"id": 7, "cmd": "x", "args": [1]} is refused without
  // the 7.
  out["id"] = nullptr;
  out["err"] = reason;
  return out;
}

json::Json event_line(std::string_view event, const json::Json& payload) {
  json::Json out = json::Json::object();
  out["event"] = std::string(event);
  out["payload"] = payload;
  return out;
}

void LineWriter::write(const json::Json& line) {
  std::string text = json::dump_compact(line);
  text.push_back('\n');
  // Text and newline are joined before locking, so the lock covers just one write and its flush.
  std::lock_guard lk(mu_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace hv::invoke

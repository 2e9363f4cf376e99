#pragma once
// A file server that misbehaves on a fixed plan: answer n of a path follows step n of that
// path's plan (a refusal status, a connection closed part-way, a chunked body cut off or ended
// early, a stall before the headers or inside the body, bytes changed in transit); later answers
// serve the file whole. The plan is drawn from a seeded generator, so a failing run repeats.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>


#include "support/http_server.hpp"

namespace hv::test {

enum class Fault { Status, Reset, ChunkedCut, ChunkedShort, StallHeaders, StallBody, Corrupt };

struct Step {
  Fault fault = Fault::Status;
  int status = 503;
  size_t at = 0;  // byte offset where the body is cut, stalls or is changed
};

struct ServedFile {
  std::string body;
  bool chunked = false;              // whole answers without Content-Length
  std::optional<std::string> etag;   // sent with every answer that has a body
  std::vector<Step> plan;
};

class FaultServer {
 public:
  explicit FaultServer(std::chrono::milliseconds stall) : stall_(stall) {
    auto& s = http_.server();
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };
    s.set_keep_alive_timeout(1);
    s.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    http_.start();
    }
  ~FaultServer() { http_.stop(); }  // before the plan the handlers read goes away
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  void add(const std::string& path, ServedFile file) {
    std::lock_guard lk(mu_);
    files_[path] = std::make_shared<const ServedFile>(std::move(file));
    counts_[path] = 0;  // a new plan starts from its first step
  }
  std::string url(const std::string& path = "") const { return http_.url(path); }
  size_t requests(const std::string& path) const {
    std::lock_guard lk(mu_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  using Sink = httplib::DataSink;

  void answer(const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<const ServedFile> file;
    std::optional<Step> step;
    {
      std::lock_guard lk(mu_);
      auto it = files_.find(req.path);
      if (it == files_.end()) return void(res.status = 404);
      file = it->second;
      size_t n = counts_[req.path]++;
      if (n < file->plan.size()) step = file->plan[n];
    }
    auto body = std::make_shared<std::string>(file->body);
    const auto stall = stall_;
    if (step && step->fault == Fault::Status) {
      res.status = step->status;
      return res.set_content("busy", "text/plain");
    }
    if (step && step->fault == Fault::StallHeaders) std::this_thread::sleep_for(stall);
    if (file->etag) res.set_header("ETag", *file->etag);
    const char* type = "application/octet-stream";
    if (!step || step->fault == Fault::StallHeaders || step->fault == Fault::Corrupt) {
      if (step && step->fault == Fault::Corrupt) (*body)[step->at] = static_cast<char>((*body)[step->at] ^ 0x5A);
      if (!file->chunked) return res.set_content(*body, type);
      return res.set_chunked_content_provider(type, [body](size_t, Sink& sink) {
        for (size_t off = 0; off < body->size(); off += 65536)
          if (!sink.write(body->data() + off, std::min<size_t>(65536, body->size() - off))) return false;
        sink.done();
        return true;
      });
    }
    const size_t at = step->at;
    switch (step->fault) {
      case Fault::Reset:
      case Fault::StallBody:
        // With the full length announced: the bytes up to `at`, then (after a stall) the connection closes.
        res.set_content_provider(body->size(), type, [body, at, stall, f = step->fault](size_t off, size_t, Sink& sink) {
          if (off < at) return sink.write(body->data() + off, at - off);
          if (f == Fault::StallBody) std::this_thread::sleep_for(stall);
          return false;
        });
        break;
      case Fault::ChunkedCut:
      case Fault::ChunkedShort:
        res.set_chunked_content_provider(type, [body, at, f = step->fault](size_t, Sink& sink) {
          if (at > 0 && !sink.write(body->data(), at)) return false;
          if (f == Fault::ChunkedCut) return false;  // no last chunk: the transfer breaks off
          sink.done();                               // a proper end, just too early
          return true;
        });
        break;
      default: break;
    }
  }


  LocalHttpServer http_;
  std::chrono::milliseconds stall_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<const ServedFile>> files_;
  std::map<std::string, size_t> counts_;
};

}  // namespace hv::test

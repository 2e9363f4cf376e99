#pragma once
// A file server for the downloader's tests: per path, a list of answers (one per request, the
// last repeated) that can give any status, stall, cut the body, send a longer or shorter body,
// and send or omit Content-Length and ETag. Records when each request arrived.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>


#include <thread>

#include "pipeline/part_file.hpp"
#include "support/http_server.hpp"

namespace hv::test {

struct Answer {
  Answer(int status_ = 200, std::string body_ = {}, bool content_length_ = true,
         std::optional<std::string> etag_ = std::nullopt)
      : status(status_), body(std::move(body_)), content_length(content_length_), etag(std::move(etag_)) {}
  int status = 200;
  std::string body;
  bool content_length = true;             // false: chunked, no length
  std::optional<std::string> etag;
  std::chrono::milliseconds stall{0};     // before the headers
  std::optional<size_t> cut_after;        // with a length: close after this many bytes
};

class DownloadServer {
 public:
  DownloadServer();
  // The handlers use the members below: every one of them has returned before those go.
  ~DownloadServer() { http_.stop(); }
  void set(const std::string& path, std::vector<Answer> answers);
  void set(const std::string& path, Answer answer) { set(path, std::vector<Answer>{std::move(answer)}); }
  std::string url(const std::string& path = "") const { return http_.url(path); }
  size_t requests(const std::string& path) const;
  std::vector<std::chrono::steady_clock::time_point> times(const std::string& path) const;
  std::vector<std::string> order() const;  // paths in the order requests arrived
  int max_in_flight() const;
  // Every handler sleeps this long before answering (to measure concurrency).
  void set_delay(std::chrono::milliseconds d) { delay_ = d; }

 private:
  LocalHttpServer http_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Answer>> answers_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> times_;
  std::vector<std::string> order_;
  int in_flight_ = 0;
  int max_in_flight_ = 0;
  std::chrono::milliseconds delay_{0};
};

std::string md5_hex(std::string_view data);

inline DownloadServer::DownloadServer() {
  auto& s = http_.server();
  s.new_task_queue = [] { return new httplib::ThreadPool(40); };
  s.set_keep_alive_timeout(1);  // idle connections of the shared API client end soon after a test
  s.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    Answer a;
    {
      std::lock_guard lk(mu_);
      auto& t = times_[req.path];
      size_t n = t.size();
      t.push_back(std::chrono::steady_clock::now());
      order_.push_back(req.path);
      max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
      auto it = answers_.find(req.path);
      if (it == answers_.end() || it->second.empty()) {
        a.status = 404;
      } else {
        a = it->second[std::min(n, it->second.size() - 1)];
      }
    }
    std::this_thread::sleep_for(delay_ + a.stall);
    {
      std::lock_guard lk(mu_);
      --in_flight_;
    }
    res.status = a.status;
    if (a.etag) res.set_header("ETag", *a.etag);
    auto body = std::make_shared<std::string>(a.body);
    if (!a.content_length) {
      res.set_chunked_content_provider("application/octet-stream", [body](size_t, httplib::DataSink& sink) {
        for (size_t off = 0; off < body->size(); off += 65536)
          if (!sink.write(body->data() + off, std::min<size_t>(65536, body->size() - off))) return false;
        sink.done();
        return true;
      });
    } else if (a.cut_after) {
      size_t cut = *a.cut_after;
      res.set_content_provider(body->size(), "application/octet-stream",
                               [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= cut) return false;  // closes the connection mid-body
                                 sink.write(body->data() + offset, cut - offset);
                                 return true;
                               });
    } else {
      res.set_content(*body, "application/octet-stream");
    }
  });
  http_.start();
}

inline void DownloadServer::set(const std::string& path, std::vector<Answer> answers) {
  std::lock_guard lk(mu_);
  answers_[path] = std::move(answers);
}

inline size_t DownloadServer::requests(const std::string& path) const {
  std::lock_guard lk(mu_);
  auto it = times_.find(path);
  return it == times_.end() ? 0 : it->second.size();
}

inline std::vector<std::chrono::steady_clock::time_point> DownloadServer::times(const std::string& path) const {
  std::lock_guard lk(mu_);
  auto it = times_.find(path);
  return it == times_.end() ? std::vector<std::chrono::steady_clock::time_point>{} : it->second;
}

inline std::vector<std::string> DownloadServer::order() const {
  std::lock_guard lk(mu_);
  return order_;
}

inline int DownloadServer::max_in_flight() const {
  std::lock_guard lk(mu_);
  return max_in_flight_;
}

inline std::string md5_hex(std::string_view data) {
  pipeline::Md5 m;
  m.update(data.data(), data.size());
  return m.hex();
}

}  // namespace hv::test

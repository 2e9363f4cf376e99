/*
 * Checks the text forms of a LauncherError and how failed transfers are sorted into its network
 * kinds. The first test walks a table of errors built by hand and compares display(), diagnostic()
 * and to_json(). The second makes real transfers fail against a local HTTP server through
 * get_failure, which turns curl's result code and error text into a LauncherError, and compares
 * the display text.
 */
#include "core/error.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json/record.hpp"
#include "support/http_server.hpp"

namespace hv {
namespace {

// The detail given to a json, keyring or network error shows up in diagnostic() but not in
// display(): json("expected value") displays a fixed sentence and diagnoses as Json(expected
// value). A rejected error differs, since its own text is what display() returns, and diagnostic()
// puts that text in quotes, so other("") still reads Other("").
TEST(LauncherErrorTest, DisplayDiagnosticAndJsonForms) {
  struct Case {
    LauncherError err;
    std::string display;
    std::string diagnostic;
  };
  const Case cases[] = {
      {LauncherError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
       "Не удалось прочитать или записать файл", "Io(No such file or directory)"},
      {LauncherError::json("expected value"), "Не удалось разобрать данные", "Json(expected value)"},
      {LauncherError::keyring("daemon gone"), "Нет доступа к хранилищу паролей системы", "Keyring(daemon gone)"},
      {LauncherError::signed_out(), "Войдите в аккаунт", "SignedOut"},
      {LauncherError::session_expired(), "Сессия истекла, войдите заново", "SessionExpired"},
      {LauncherError::rejected("Неверный пароль"), "Неверный пароль", "Rejected(\"Неверный пароль\")"},
      {LauncherError::other(""), "", "Other(\"\")"},
      {LauncherError::network({NetworkError::Kind::Timeout, "t"}), "Сервер не отвечает, попробуйте позже",
       "Network(timeout: t)"},
      {LauncherError::network({NetworkError::Kind::Decode, "d"}),
       "Сервер прислал непонятный ответ, попробуйте позже", "Network(decode: d)"},
      {LauncherError::network({NetworkError::Kind::Transport, "r"}), "Сервер недоступен, попробуйте позже",
       "Network(transport: r)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.display(), c.display);
    EXPECT_EQ(c.err.diagnostic(), c.diagnostic);
    // The JSON form is a bare string equal to the display text, not an object with fields.
    EXPECT_EQ(c.err.to_json(), nlohmann::json(c.display));
    EXPECT_EQ(c.err.to_json().dump(), nlohmann::json(c.display).dump());
  }
}

// A GET with short time-outs, classified the way the API client classifies transport failures.
LauncherError get_failure(const std::string& url) {
  CURL* h = curl_easy_init();
  // Zeroed so that it reads as an empty string if curl leaves no text in it. It has to outlive the
  // transfer, because curl keeps the pointer.
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // This limit covers the whole transfer, body included, and lies well under the 800 ms stalls of
  // the test server.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 300L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Returning the full size tells curl that the data was consumed; a smaller count would end the
  // transfer with a write error. The unary plus turns the lambda into a plain function pointer,
  // which a variadic call needs.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_NE(rc, CURLE_OK);
  return LauncherError::network(network_error_from_curl(rc, errbuf));
}

TEST(LauncherErrorTest, NetworkClassificationAgainstRealServer) {
  test::LocalHttpServer srv;
  srv.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    res.set_content("{}", "application/json");
  });
  // Headers arrive at once; the body stalls past the limit.
  srv.server().Get("/stall-body", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      sink.write("{\"a\":", 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      sink.done();
      return true;
    });
  });
  srv.server().Get("/shape", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"id\":5}", "application/json");
  });
  srv.start();

  EXPECT_EQ(get_failure(srv.url("/stall")).display(), "Сервер не отвечает, попробуйте позже");
  EXPECT_EQ(get_failure(srv.url("/stall-body")).display(), "Сервер не отвечает, попробуйте позже");
  EXPECT_EQ(get_failure("http://127.0.0.1:" + std::to_string(test::refused_port()) + "/").display(),
            "Сервер недоступен, попробуйте позже");

  // A 2xx body of the wrong shape is a decoding error.
  auto parsed = json::from_text<std::vector<std::string>>("{\"id\":5}");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(LauncherError::network(decode_error(parsed.error())).display(),
            "Сервер прислал непонятный ответ, попробуйте позже");
}

}  // namespace
}  // namespace hv

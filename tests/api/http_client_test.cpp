#include "api/http_client.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/http_server.hpp"

namespace hv {
namespace {

// A body whose length is announced is read into room made once for it; a chunked body of
// unknown length arrives whole as well.
TEST(HttpClientBodyTest, BodiesOfAnnouncedAndUnknownLengthArriveWhole) {
  const std::string big(3 << 20, 'x');
  test::LocalHttpServer server;
  server.server().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/json");
  });
  server.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
      if (offset < big.size()) return sink.write(big.data() + offset, std::min<size_t>(big.size() - offset, 65536));
      sink.done();
      return true;
    });
  });
  server.start();
  HttpClient client;
  for (const char* path : {"/sized", "/chunked"}) {
    HttpRequest request;
    request.url = server.url(path);
    auto response = client.perform(request);
    ASSERT_TRUE(response.ok()) << path;
    EXPECT_EQ(response->status, 200) << path;
    EXPECT_EQ(response->body, big) << path;
    if (std::string_view(path) == "/sized")
      EXPECT_EQ(response->header("content-length"), std::to_string(big.size()));
    else
      EXPECT_FALSE(response->header("content-length"));
  }
}

}  // namespace
}  // namespace hv

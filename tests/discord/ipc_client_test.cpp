// The presence connection's client against a real Unix socket peer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "discord/ipc_client.hpp"
#include "discord/ipc_frame.hpp"
#include "discord/presence_peer.hpp"
#include "platform/presence_pipe.hpp"
#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using discord::IpcClient;

// Drives IpcClient against a PresencePeer on a socket in a temporary folder and pins the exact
// bytes, frame order and error texts that result. The header layout and the list of folders taken
// from the environment are checked without a socket. Where a test has a peer, it is built before
// connect() is called, because its constructor binds and listens before it returns. The client
// works in the test's own thread while the peer's thread records frames, so a frame the client
// gets no answer to has to be waited for before it is checked.
constexpr const char* kAppId = "1187403562849016832";

// Gives the same three folders in the same order that PresenceEndpointsTest expects, but under the
// temporary folder, so the client looks for sockets only there.
std::vector<fs::path> dirs_of(const test::TempDir& dir) {
  return {dir.path(), dir.path() / "snap.discord", dir.path() / "app" / "com.discordapp.Discord"};
}

// The SET_ACTIVITY payload with its random nonce replaced, for exact comparison.
std::string without_nonce(std::string raw) {
  // Matches only 36 lowercase hex digits and dashes, the length of a UUID in text form. A nonce of
  // another shape stays in the string and fails the comparison.
  return std::regex_replace(raw, std::regex(R"("nonce":"[0-9a-f-]{36}")"), R"("nonce":"N")");
}

TEST(IpcFrameTest, HeaderIsLittleEndianOpcodeThenLength) {
  // The length 10 (8 header bytes and 2 of payload) is spelled out because the literal holds zero
  // bytes, at the first of which a plain C string would end.
  EXPECT_EQ(discord::encode_frame(discord::Opcode::Frame, "{}"), std::string("\x01\0\0\0\x02\0\0\0{}", 10));
  // 0x0102 puts different values in the two low length bytes, sent as 02 then 01, so a swapped
  // byte order would show.
  auto big = discord::encode_frame(discord::Opcode::Pong, std::string(0x0102, 'x'));
  EXPECT_EQ(big.substr(0, 8), std::string("\x04\0\0\0\x02\x01\0\0", 8));
  // The bytes 0x81 and 0xff have their top bit set, so a decoder that sign-extends a char would
  // get these numbers wrong.
  auto h = discord::decode_frame_header(std::string("\x04\x03\x02\x81\xff\0\0\x01", 8));
  EXPECT_EQ(h.opcode, 0x81020304u);
  EXPECT_EQ(h.length, 0x010000ffu);
}

TEST(PresenceEndpointsTest, FirstSetFolderOfTheEnvironmentWithItsSubFolders) {
  struct Case {
    const char* xdg;
    const char* tmpdir;
    const char* tmp;
    const char* temp;
    const char* expected;
  };
  const Case cases[] = {
      {"/run/user/7", "/a", "/b", "/c", "/run/user/7"},
      {"", "/a", "/b", "/c", "/a"},  // empty counts as unset
      {nullptr, nullptr, "/b", "/c", "/b"},
      {nullptr, nullptr, nullptr, "/c", "/c"},
      {nullptr, nullptr, nullptr, nullptr, "/tmp"},
  };
  // Keeps nullptr apart from an empty string, so the second row tests an empty variable and not an
  // absent one.
  auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  for (const auto& c : cases) {
    // All four variables are given in every row, so values from the machine running the test
    // cannot decide the result.
    test::EnvGuard a("XDG_RUNTIME_DIR", opt(c.xdg)), b("TMPDIR", opt(c.tmpdir)), d("TMP", opt(c.tmp)),
        e("TEMP", opt(c.temp));
    fs::path base = c.expected;
    EXPECT_EQ(platform::presence_endpoint_dirs(),
              (std::vector<fs::path>{base, base / "snap.discord", base / "app" / "com.discordapp.Discord"}))
        << c.expected;
  }
}

TEST(IpcClientTest, HandshakeThenActivityFramesAsTheApplicationExpects) {
  test::TempDir dir;
  test::PresencePeer peer(dir.path() / "discord-ipc-0");
  IpcClient client(kAppId, dirs_of(dir), 2s);
  ASSERT_TRUE(client.connect().ok());

  ASSERT_TRUE(client.set_activity({"Steve", "Играет на Alpha", 1700000000, "logo"}).ok());
  // Takes the peer's reply to the command just sent, so that the next read does not get the answer
  // to an earlier one.
  ASSERT_TRUE(client.read_message().ok());
  ASSERT_TRUE(client.set_activity({"В лаунчере", std::nullopt, 1700000000, "logo"}).ok());
  ASSERT_TRUE(client.read_message().ok());
  ASSERT_TRUE(client.close().ok());
  // The goodbye gets no answer, so close() may return before the peer has recorded it. The four
  // frames are the handshake, two activities and the goodbye.
  ASSERT_TRUE(peer.wait_until([&] { return peer.frames().size() >= 4; }, 2s));

  auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].raw, R"({"v":1,"client_id":"1187403562849016832"})");
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(frames[1].opcode, 1u);
  // Compares the raw text, not parsed JSON, so key order and unexpected extra keys count too.
  EXPECT_EQ(without_nonce(frames[1].raw),
            R"({"cmd":"SET_ACTIVITY","args":{"pid":)" + pid +
                R"(,"activity":{"details":"Steve","state":"Играет на Alpha","timestamps":{"start":1700000000},)"
                R"("assets":{"large_image":"logo"}}},"nonce":"N"})");
  // With no state the key is left out altogether; it is not sent as null.
  EXPECT_EQ(without_nonce(frames[2].raw),
            R"({"cmd":"SET_ACTIVITY","args":{"pid":)" + pid +
                R"(,"activity":{"details":"В лаунчере","timestamps":{"start":1700000000},)"
                R"("assets":{"large_image":"logo"}}},"nonce":"N"})");
  EXPECT_NE(frames[1].json["nonce"], frames[2].json["nonce"]);
  EXPECT_EQ(frames[3].opcode, 2u);  // goodbye
}

TEST(IpcClientTest, SkipsMissingAndDeadSocketsAndLooksInTheSnapFolder) {
  test::TempDir dir;
  // discord-ipc-0 is a socket file nobody listens on any more.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto p = (dir.path() / "discord-ipc-0").string();
    // The address was zeroed and one byte is held back, so the path stays terminated even if it is
    // cut.
    std::strncpy(addr.sun_path, p.c_str(), sizeof(addr.sun_path) - 1);
    // bind() creates the socket file and closing the descriptor does not remove it, so a later
    // connect finds the file but is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
  }
  // Number 3 in the second folder makes the client go past both the dead socket and the numbers
  // that do not exist.
  test::PresencePeer peer(dir.path() / "snap.discord" / "discord-ipc-3");
  IpcClient client(kAppId, dirs_of(dir), 2s);
  ASSERT_TRUE(client.connect().ok());
  EXPECT_EQ(peer.connections(), 1);
}

TEST(IpcClientTest, AnswersAPingWithAPongOfTheSamePayload) {
  test::TempDir dir;
  test::PresencePeer::Options o;
  o.ping_payload = R"({"nonce":"ping-7"})";
  test::PresencePeer peer(dir.path() / "discord-ipc-0", o);
  IpcClient client(kAppId, dirs_of(dir), 2s);
  ASSERT_TRUE(client.connect().ok());
  // The ping precedes READY, so the pong is sent while connecting, but the peer's thread may
  // record it only after connect() has returned.
  ASSERT_TRUE(peer.wait_until([&] { return peer.frames().size() >= 2; }, 2s));
  auto frames = peer.frames();
  EXPECT_EQ(frames[1].opcode, 4u);
  EXPECT_EQ(frames[1].raw, R"({"nonce":"ping-7"})");
}

TEST(IpcClientTest, ConnectFailures) {
  using discord::encode_frame;
  using discord::Opcode;
  struct Case {
    const char* name;
    std::optional<std::string> reply;  // none: the peer never answers
    std::string error;
  };
  // The last row sends only a header: its length bytes 00 00 00 40 read as 0x40000000, which is
  // 1073741824. The client must refuse on that number alone, since waiting for the payload would
  // give the time-out text instead.
  const Case cases[] = {
      {"silent peer", std::nullopt, "timed out waiting for an answer"},
      {"close frame", encode_frame(Opcode::Close, R"({"code":4000,"message":"Invalid Client ID"})"),
       "handshake refused: Invalid Client ID (code 4000)"},
      {"error dispatch",
       encode_frame(Opcode::Frame, R"({"cmd":"DISPATCH","data":{"code":4000,"message":"Invalid Client ID"},)"
                                   R"("evt":"ERROR","nonce":null})"),
       "handshake refused: Invalid Client ID (code 4000)"},
      {"other dispatch", encode_frame(Opcode::Frame, R"({"cmd":"DISPATCH","evt":"SOMETHING"})"),
       "unexpected answer to the handshake"},
      {"not json", encode_frame(Opcode::Frame, "READY"),
       "unreadable answer to the handshake: parse error at line 1, column 1: syntax error while parsing value - "
       "invalid literal"},
      {"huge length", std::string("\x01\0\0\0\0\0\0\x40", 8), "answer too long (1073741824 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::PresencePeer::Options o;
    // With no reply the peer still accepts and records the handshake but stays silent, so the
    // client's 300 ms limit has to end the wait.
    o.answer_handshake = c.reply.has_value();
    o.handshake_reply = c.reply;
    test::PresencePeer peer(dir.path() / "discord-ipc-0", o);
    IpcClient client(kAppId, dirs_of(dir), 300ms);
    auto t0 = std::chrono::steady_clock::now();
    auto r = client.connect();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  }
}

TEST(IpcClientTest, NoSocketAnywhereSaysWhereItLooked) {
  test::TempDir dir;
  IpcClient client(kAppId, dirs_of(dir), 300ms);
  auto r = client.connect();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no discord-ipc socket in " + dir.path().string() + ", " +
                           (dir.path() / "snap.discord").string() + ", " +
                           (dir.path() / "app" / "com.discordapp.Discord").string());
  // After a failed connect there is no connection to send on, and that must come back as an error
  // result.
  EXPECT_FALSE(client.set_activity({"x", std::nullopt, 0, "logo"}).ok());
}

TEST(IpcClientTest, ReadingTheAnswerIsBounded) {
  test::TempDir dir;
  test::PresencePeer peer(dir.path() / "discord-ipc-0");
  IpcClient client(kAppId, dirs_of(dir), 300ms);
  ASSERT_TRUE(client.connect().ok());
  // Must come before the command, or the peer could answer it first. The peer reads a command
  // before it holds the reply, so the send succeeds and the time-out falls on read_message().
  peer.hold_replies(true);
  ASSERT_TRUE(client.set_activity({"x", std::nullopt, 0, "logo"}).ok());
  auto r = client.read_message();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "timed out waiting for an answer");
  peer.hold_replies(false);
}

}  // namespace
}  // namespace hv

// The development service as a real child process, asked over HTTP the way the launcher asks.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "auth/service.hpp"
#include "auth/user.hpp"
#include "processes.hpp"
#include "servers/records.hpp"
#include "build_config.hpp"
#include "updater/check.hpp"
#include "updater/crypto.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace hv::e2e {
namespace {
namespace fs = std::filesystem;
using Doc = nlohmann::json;

// Holds one answer. value() parses with exceptions off, so an empty or non-JSON body gives a
// discarded value for which is_object() and is_array() are false; callers check one of those
// before they rely on fields.
struct Reply {
  int status = 0;
  std::string body;
  Doc value() const { return Doc::parse(body, nullptr, false); }
};

// One request against the service; status 0 when no answer came.
Reply ask(const std::string& base, const std::string& method, const std::string& path, const std::string& token = "",
          const std::string& body = "") {
  // A new client for each request, so no connection or header carries over from an earlier call.
  httplib::Client cli(base);
  cli.set_connection_timeout(5);
  cli.set_read_timeout(10);
  httplib::Headers headers;
  // An empty token sends no Authorization header at all, which is how the sign-in test tells "no
  // token" from "unknown token".
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  // A method other than "POST" goes out as a GET, and the body argument is then dropped.
  auto res = method == "POST" ? cli.Post(path.c_str(), headers, body, "application/json") : cli.Get(path.c_str(), headers);
  // A refused connection or a timeout ends here with status 0, which no HTTP answer uses; the
  // signal test reads it as "the service is gone".
  if (!res) return {};
  return {res->status, res->body};
}

// Signs in and returns the token, or "" when the answer has none, such as the null token of a
// two-factor challenge. It uses EXPECT because gtest's ASSERT macros need a function returning
// void, so a failed sign-in is recorded and the caller goes on with "".
std::string login_token(const std::string& base, const Doc& request) {
  auto r = ask(base, "POST", "/api/launcher/login", "", request.dump());
  EXPECT_EQ(r.status, 200) << r.body;
  auto v = r.value();
  return v.is_object() && v["token"].is_string() ? v["token"].get<std::string>() : "";
}

// Hashes the bytes and writes two lower-case digits per byte, high half first: 0x5f gives 5 and
// then f. An MD5 of 16 bytes becomes 32 characters.
std::string hex_digest(const EVP_MD* md, const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, md, nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char may hold. It lets a listed hash in either letter case be compared with hex_digest.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(DevServiceTest, PrintsItsLoopbackAddressFirstAndStopsOnEitherSignal) {
  // One process per signal, since the first signal ends the process it is sent to.
  for (int sig : {SIGTERM, SIGINT}) {
    DevServiceProcess svc;
    // rfind with position 0 can match only at the start, so comparing with 0 is a prefix test; the
    // same form is used throughout these tests.
    ASSERT_EQ(svc.base().rfind("http://127.0.0.1:", 0), 0u) << svc.base();
    EXPECT_EQ(ask(svc.base(), "GET", "/api/launcher/updates/linux/x64/2.2.0").status, 204);
    svc.child().signal(sig);
    auto code = svc.child().wait_exit(5s);
    // An empty result means the time ran out with the process still alive, so this must stop the
    // test before the code is dereferenced.
    ASSERT_TRUE(code) << "still running after signal " << sig;
    EXPECT_EQ(*code, 0);
    // The port must be closed as well: status 0 means nobody answered.
    EXPECT_EQ(ask(svc.base(), "GET", "/api/launcher/updates/linux/x64/2.2.0").status, 0);
  }
}

TEST(DevServiceTest, PortOptionIsUsedAndABusyPortFailsTheStart) {
  int port = test::refused_port();
  DevServiceProcess svc({"--port", std::to_string(port)});
  EXPECT_EQ(svc.base(), "http://127.0.0.1:" + std::to_string(port));
  // svc is still in scope and holds the port, so this second start has to fail. It prints no
  // address and ends with 1.
  DevServiceProcess again({"--port", std::to_string(port)});
  EXPECT_EQ(again.base(), "");
  EXPECT_EQ(again.child().wait_exit(5s), std::optional<int>(1));
  // 70000 is above the highest TCP port, 65535. A bad option ends with 2, which keeps it apart
  // from the 1 of a port already in use.
  DevServiceProcess bad({"--port", "70000"});
  EXPECT_EQ(bad.child().wait_exit(5s), std::optional<int>(2));
}

// One service answers the whole table, so the order of the rows matters. The backup code is first
// sent without useBackup and refused, then accepted with it, then refused as spent; the accepted
// row also shows that the refused attempt did not use the code up.
TEST(DevServiceTest, SignInWithAndWithoutSecondFactor) {
  DevServiceProcess svc;
  const std::string& b = svc.base();
  struct Case {
    Doc request;
    int status;
    std::string answer;  // the whole body, or "token" for a successful sign-in
  };
  // Nested braces whose inner pairs each start with a string become a JSON object, so each row
  // begins with the request as it is sent.
  const Case cases[] = {
      {{{"nickname", "demo"}, {"password", "wrong"}}, 401, R"({"error":"Неверный логин или пароль"})"},
      {{{"nickname", "nobody"}, {"password", "demo-pass"}}, 401, R"({"error":"Неверный логин или пароль"})"},
      {{{"nickname", "demo"}}, 400, R"({"error":"Неверный запрос"})"},
      {{{"nickname", "demo"}, {"password", "demo-pass"}}, 200, "token"},
      {{{"nickname", "demo2fa"}, {"password", "demo-pass"}}, 200, R"({"token":null,"requiresTwoFactor":true})"},
      {{{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", "000000"}}, 401,
       R"({"error":"Неверный код подтверждения"})"},
      {{{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", "backup-2468"}}, 401,
       R"({"error":"Неверный код подтверждения"})"},
      {{{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", "246810"}}, 200, "token"},
      {{{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", "246810"}, {"useBackup", true}}, 401,
       R"({"error":"Неверный резервный код"})"},
      {{{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", "backup-2468"}, {"useBackup", true}}, 200,
       "token"},
      // A backup code is good once.
      {{{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", "backup-2468"}, {"useBackup", true}}, 401,
       R"({"error":"Неверный резервный код"})"},
  };
  for (const auto& c : cases) {
    // Names the request in the failure message, since the checks below share the same lines for
    // each row.
    SCOPED_TRACE(c.request.dump());
    auto r = ask(b, "POST", "/api/launcher/login", "", c.request.dump());
    EXPECT_EQ(r.status, c.status);
    // A refusal or a challenge is compared byte for byte, including the order of its keys; a
    // sign-in carries a token whose value the table does not fix, so it is checked by using it.
    if (c.answer != "token") {
      EXPECT_EQ(r.body, c.answer);
      continue;
    }
    auto v = r.value();
    ASSERT_TRUE(v.is_object()) << r.body;
    EXPECT_EQ(v["requiresTwoFactor"], false);
    ASSERT_TRUE(v["token"].is_string());
    // Proves that the token works and belongs to the nickname that signed in, not just that some
    // string came back.
    auto me = ask(b, "GET", "/api/launcher/me", v["token"]);
    EXPECT_EQ(me.status, 200);
    auto user = me.value();
    EXPECT_EQ(user["nickname"], c.request["nickname"]);
    EXPECT_TRUE(user["id"].is_string());
    EXPECT_TRUE(user["role"]["name"].is_string());
    EXPECT_TRUE(user["role"]["color"].is_string());
  }

  auto me = ask(b, "GET", "/api/launcher/me", login_token(b, {{"nickname", "demo"}, {"password", "demo-pass"}}));
  EXPECT_EQ(me.body,
            R"({"id":"1001","nickname":"demo","role":{"name":"player","displayName":"Игрок","color":"#7aa2f7","priority":10}})");
  // A request without a token and one with an unknown token must get the same 401 and the same
  // text, on each path that needs a sign-in.
  for (const std::string& token : {std::string(), std::string("dev-unknown")}) {
    for (const char* path : {"/api/launcher/me", "/api/launcher/servers", "/api/launcher/servers/emberwild/files",
                             "/api/launcher/servers/emberwild/java/linux-x86-64"}) {
      SCOPED_TRACE(path);
      auto r = ask(b, "GET", path, token);
      EXPECT_EQ(r.status, 401);
      EXPECT_EQ(r.body, R"({"error":"Требуется вход"})");
    }
  }
}

TEST(DevServiceTest, CredentialsComeFromTheOptions) {
  // Each option replaces one default. There is no password option for bob's account here, and he
  // still signs in below with demo-pass, so --password changes alice's password alone.
  DevServiceProcess svc({"--user", "alice", "--password", "pw1", "--tfa-user", "bob", "--tfa-code", "135791"});
  EXPECT_NE(login_token(svc.base(), {{"nickname", "alice"}, {"password", "pw1"}}), "");
  // Naming another user replaces the default account instead of adding to it, so demo is now
  // refused.
  EXPECT_EQ(ask(svc.base(), "POST", "/api/launcher/login", "", Doc{{"nickname", "demo"}, {"password", "demo-pass"}}.dump())
                .status,
            401);
  EXPECT_NE(login_token(svc.base(), {{"nickname", "bob"}, {"password", "demo-pass"}, {"code", "135791"}}), "");
}

TEST(DevServiceTest, ServersFileListsAndJavaRuntimesMatchWhatIsServed) {
  DevServiceProcess svc;
  const std::string& b = svc.base();
  std::string token = login_token(b, {{"nickname", "demo"}, {"password", "demo-pass"}});
  auto list = ask(b, "GET", "/api/launcher/servers", token).value();
  ASSERT_TRUE(list.is_array());
  // Stops here on a wrong size: indexing past the end of a non-const JSON array would add null
  // entries instead of failing.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "Emberwild");
  EXPECT_EQ(list[1]["name"], "Duskforge");
  EXPECT_EQ(list[0]["tags"][0], "NeoForge");
  EXPECT_EQ(list[0]["extras"]["javaMajor"], 21);
  // Asked with contains because operator[] on a non-const object would insert the missing key as
  // null.
  EXPECT_FALSE(list[1].contains("extras"));
  EXPECT_EQ(list[1]["config"]["optionalMods"].size(), 2u);
  EXPECT_TRUE(list[1]["config"]["syncPolicies"]["always"].is_array());

  for (const auto& server : list) {
    const std::string id = server["id"];
    SCOPED_TRACE(id);
    auto files = ask(b, "GET", "/api/launcher/servers/" + id + "/files", token).value();
    ASSERT_TRUE(files.is_object());
    const std::string base_url = files["base_url"];
    EXPECT_EQ(base_url, b + "/files/" + id + "/");
    // Each flag is set by at least one matching path and never cleared, so the check after the
    // loop asks that a tree holds each of the five kinds of file.
    bool jar = false, libs = false, natives = false, assets = false, mods = false;
    for (const auto& f : files["files"]) {
      const std::string path = f["path"];
      jar |= path == "minecraft.jar";
      // The prefix alone is 10 characters long, so size() - 4 cannot wrap round when the ending is
      // cut out.
      libs |= path.rfind("libraries/", 0) == 0 && path.size() > 4 && path.substr(path.size() - 4) == ".jar";
      natives |= path.rfind("natives/mustdie/x86-64/", 0) == 0;
      assets |= path.rfind("assets/", 0) == 0;
      mods |= path.rfind("mods/", 0) == 0;
      httplib::Client cli(b);
      // The client already holds the scheme, host and port, so they are cut from base_url: what is
      // left is "/files/emberwild/", and adding "minecraft.jar" gives the path to ask for.
      auto got = cli.Get((base_url.substr(b.size()) + path).c_str());  // no token on downloads
      ASSERT_TRUE(got);
      EXPECT_EQ(got->status, 200) << path;
      EXPECT_EQ(got->body.size(), f["size"].get<size_t>()) << path;
      // A listed hash may be null; such a file is checked by status and size alone.
      if (!f["hash"].is_null()) {
        // The listed MD5 may be in either letter case, so it is lowered first. The runtime list
        // below is compared as it stands and therefore has to be lower case.
        EXPECT_EQ(lower(f["hash"]), hex_digest(EVP_md5(), got->body)) << path;
      }
    }
    EXPECT_TRUE(jar && libs && natives && assets && mods);

    auto java = ask(b, "GET", "/api/launcher/servers/" + id + "/java/linux-x86-64", token).value();
    ASSERT_TRUE(java.is_object());
    bool has_java = false, has_release = false;
    for (const auto& f : java["files"]) {
      httplib::Client cli(b);
      const std::string url = f["url"];
      // Must hold before the base is cut off by length, or the rest would not be a path on this
      // service.
      ASSERT_EQ(url.rfind(b, 0), 0u) << url;
      auto got = cli.Get(url.substr(b.size()).c_str());
      ASSERT_TRUE(got);
      EXPECT_EQ(got->body.size(), f["size"].get<size_t>());
      EXPECT_EQ(f["hash"], hex_digest(EVP_md5(), got->body));
      if (f["path"] == "bin/java") {
        has_java = true;
        EXPECT_EQ(got->body.rfind("#!/bin/sh\n", 0), 0u);
      }
      has_release |= f["path"] == "release";
    }
    EXPECT_TRUE(has_java && has_release);
  }
  // With a valid token an unknown server gives 404, so the 401 of a missing sign-in cannot hide
  // it.
  EXPECT_EQ(ask(b, "GET", "/api/launcher/servers/nope/files", token).status, 404);
  // The Windows key and update segment answer 404, so a launcher asking for them shows up.
  EXPECT_EQ(ask(b, "GET", "/api/launcher/servers/emberwild/java/windows-x86-64", token).status, 404);
  // Asked without a token: update checks need no sign-in, so the answer is 404 and not 401.
  EXPECT_EQ(ask(b, "GET", "/api/launcher/updates/windows/x64/2.2.0").status, 404);
  EXPECT_EQ(ask(b, "GET", "/files/emberwild/no-such-file").status, 404);
}

// What the service answers is what the launcher's own records read.
TEST(DevServiceTest, AnswersAreReadByTheLauncherRecords) {
  DevServiceProcess svc;
  const std::string& b = svc.base();
  // Sent as plain text and read with the launcher's own parser, so a field that the service names
  // or types differently fails here even if the tests on raw JSON pass.
  auto two_factor = ask(b, "POST", "/api/launcher/login", "", R"({"nickname":"demo2fa","password":"demo-pass"})");
  auto challenge = json::from_text<LoginResponse>(two_factor.body);
  ASSERT_TRUE(challenge) << challenge.error();
  EXPECT_TRUE(challenge->requires_two_factor);
  // The null token of the challenge must read as an absent value, not as an empty string.
  EXPECT_FALSE(challenge->token);
  auto signed_in = json::from_text<LoginResponse>(
      ask(b, "POST", "/api/launcher/login", "", R"({"nickname":"demo","password":"demo-pass"})").body);
  ASSERT_TRUE(signed_in && signed_in->token);
  EXPECT_FALSE(signed_in->requires_two_factor);

  auto user = json::from_text<User>(ask(b, "GET", "/api/launcher/me", *signed_in->token).body);
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(user->nickname, "demo");
  ASSERT_TRUE(user->role);
  EXPECT_EQ(user->role->display_name, "Игрок");

  auto answer = ask(b, "GET", "/api/launcher/servers", *signed_in->token);
  auto servers = json::from_text<std::vector<Server>>(answer.body);
  ASSERT_TRUE(servers) << servers.error();
  ASSERT_EQ(servers->size(), 2u);
  // Emberwild carries every field, so it is written back as served.
  EXPECT_EQ(json::dump_compact(json::to_json((*servers)[0])), json::dump_compact(json::Json::parse(answer.body)[0]));
  // The second server leaves fields out, extras among them, so it covers the defaults: an empty
  // icon name and no Java major.
  const Server& dusk = (*servers)[1];
  EXPECT_EQ(dusk.icon_name, "");
  EXPECT_FALSE(dusk.extras.java_major);
  // Both are optional, so both are tested before the lines that reach through them.
  ASSERT_TRUE(dusk.config && dusk.config->sync_policies);
  EXPECT_FALSE(dusk.config->optional_mods[1].mods[0].enabled_default);
}

// The stand-in game: reports its arguments on standard output, writes to standard error, and
// keeps running until it is ended.
TEST(DevServiceTest, StandInJavaReportsItsArgumentsAndWaitsUntilKilled) {
  DevServiceProcess svc;
  std::string token = login_token(svc.base(), {{"nickname", "demo"}, {"password", "demo-pass"}});
  auto java = ask(svc.base(), "GET", "/api/launcher/servers/emberwild/java/linux-x86-64", token).value();
  test::TempDir dir;
  auto script = dir.path() / "java";
  httplib::Client cli(svc.base());
  // Takes the first listed file as the java script, so the service has to list it first; the other
  // tests look it up by its path.
  auto got = cli.Get((java["files"][0]["url"].get<std::string>().substr(svc.base().size())).c_str());
  ASSERT_TRUE(got);
  test::write_file(script, got->body);
  // The execute bit is needed because the script is started directly, not handed to a shell.
  fs::permissions(script, fs::perms::owner_all);

  // "forge client" is one argument with a space in it; it must come back on one line, which shows
  // that the script does not split its arguments.
  Child game({script.string(), "--launchTarget", "forge client"}, {}, dir.path() / "err.txt");
  // Only the start of the line is compared, as the folder after it differs from run to run. No
  // line within the time becomes "", which fails the comparison.
  EXPECT_EQ(game.read_line(5s).value_or("").rfind("stand-in game: started in ", 0), 0u);
  EXPECT_EQ(game.read_line(5s), "stand-in game: arg --launchTarget");
  EXPECT_EQ(game.read_line(5s), "stand-in game: arg forge client");
  EXPECT_EQ(game.read_line(5s), "stand-in game: running");
  // An empty result after 300 ms means the process is still running, which is what is wanted here.
  EXPECT_FALSE(game.wait_exit(300ms)) << "the stand-in ended on its own";
  EXPECT_EQ(test::read_file(dir.path() / "err.txt"), "stand-in game: a line on standard error\n");
  game.signal(SIGKILL);
  // wait_exit reports death by a signal as 128 plus its number, as a shell does: SIGKILL is 9, so
  // 137.
  EXPECT_EQ(game.wait_exit(5s), std::optional<int>(128 + SIGKILL));
}

// --game-jars: the real jars replace the client jar and libraries of each tree, Duskforge
// prepends "extra\a.jar", and the runtime's java is this machine's, which runs a jar's entry point.
TEST(DevServiceTest, GameJarsOptionServesRealJarsAndTheSystemJava) {
  const fs::path jars = dev_game_jars();
  // Missing jars fail this test instead of skipping it.
  ASSERT_FALSE(jars.empty()) << kNoGameJars;
  DevServiceProcess svc({"--game-jars", jars.string()});
  const std::string& b = svc.base();
  ASSERT_FALSE(b.empty());
  std::string token = login_token(b, {{"nickname", "demo"}, {"password", "demo-pass"}});
  auto servers = ask(b, "GET", "/api/launcher/servers", token).value();
  ASSERT_EQ(servers.size(), 2u);
  // The doubled backslash is C++ escaping; the served value holds a single one.
  EXPECT_EQ(servers[1]["extras"]["classpathPrepend"], Doc::array({"extra\\a.jar"}));
  EXPECT_EQ(servers[1]["extras"]["javaMajor"], 17);

  for (const std::string id : {"emberwild", "duskforge"}) {
    SCOPED_TRACE(id);
    // Keys are relative to the server's folder and use forward slashes, to match the paths in the
    // file list: a jar at emberwild/libraries/x.jar gets the key "libraries/x.jar".
    std::map<std::string, std::string> real;  // service path -> MD5 of the jar on disk
    for (const auto& e : fs::recursive_directory_iterator(jars / id))
      if (e.is_regular_file())
        real[e.path().lexically_relative(jars / id).generic_string()] = hex_digest(EVP_md5(), test::read_file(e.path()));
    std::map<std::string, std::string> served;  // the client jar and libraries listed
    bool mods = false;
    const Doc list = ask(b, "GET", "/api/launcher/servers/" + id + "/files", token).value();
    for (const auto& f : list["files"]) {
      const std::string path = f["path"];
      mods |= path.rfind("mods/", 0) == 0;
      if (real.count(path) || path == "minecraft.jar" || path.rfind("libraries/", 0) == 0) served[path] = lower(f["hash"]);
    }
    EXPECT_EQ(served, real);
    EXPECT_TRUE(mods) << "the rest of the tree stays";
  }

  auto java = ask(b, "GET", "/api/launcher/servers/duskforge/java/linux-x86-64", token).value();
  std::string script_body;
  for (const auto& f : java["files"])
    if (f["path"] == "bin/java") {
      httplib::Client cli(b);
      auto got = cli.Get(f["url"].get<std::string>().substr(b.size()).c_str());
      ASSERT_TRUE(got);
      script_body = got->body;
    }
  // If the list had no bin/java, the body is still empty and the test stops here instead of
  // running an empty script.
  ASSERT_EQ(script_body.rfind("#!/bin/sh\n", 0), 0u) << script_body;
  test::TempDir dir;
  const fs::path script = dir.path() / "java";
  test::write_file(script, script_body);
  fs::permissions(script, fs::perms::owner_all);
  const fs::path wrapper = jars / "duskforge/libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar";
  // Runs the served script as the launcher would run a runtime: class path, main class, then an
  // argument with a space that must arrive whole.
  Child game({script.string(), "-cp", wrapper.string(), "net.minecraft.launchwrapper.Launch", "one arg"}, {},
             dir.path() / "err.txt");
  // The first line gets 30 seconds because the Java machine has to start before it; later lines
  // get 5.
  EXPECT_EQ(game.read_line(30s), "game: main net.minecraft.launchwrapper.Launch in the unnamed module");
  EXPECT_EQ(game.read_line(5s), "game: arg one arg");
  EXPECT_EQ(game.read_line(5s), "game: class path " + wrapper.string());
  // Declared outside the loop because the loop stops at the first line that is not a module line,
  // and that line is checked afterwards. The number and order of the modules are left open, except
  // that java.base must be among them; a timeout leaves this empty and fails the check.
  std::optional<std::string> line;
  bool base_module = false;
  while ((line = game.read_line(5s)) && line->rfind("game: module ", 0) == 0) base_module |= *line == "game: module java.base";
  EXPECT_TRUE(base_module);
  EXPECT_EQ(line, "game: running") << test::read_file(dir.path() / "err.txt");
  game.signal(SIGKILL);
  // 137 proves that the kill ended the process; a game that had finished by itself would report
  // its own exit code.
  EXPECT_EQ(game.wait_exit(5s), std::optional<int>(128 + SIGKILL)) << "the game ended on its own";

  // A folder without the jars stops the start.
  DevServiceProcess missing({"--game-jars", (dir.path() / "nowhere").string()});
  EXPECT_TRUE(missing.base().empty());
  // The same exit code as for a port out of range: the start is refused because of an option's
  // value.
  EXPECT_EQ(missing.child().wait_exit(5s), std::optional<int>(2));
}

TEST(DevServiceTest, UpdateCheckAnswers204UnlessAskedForASignedOffer) {
  test::TempDir dir;
  // A key of this test's own: the offer must verify against its public half.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
  ASSERT_TRUE(key);
  {
    // The inner block closes the file when it ends, so the key is flushed to disk before the
    // service is told to read it.
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file((dir.path() / "key.pem").c_str(), "w"), BIO_free);
    // No cipher and no passphrase are given, so the PEM is written unencrypted and can be read
    // without a prompt.
    ASSERT_EQ(PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  }
  // The literal is split because a hex escape takes in each hex digit after it, and the E of ELF
  // is one. The length is 1 byte for the escape and 22 for the text, 23 in all.
  test::write_file(dir.path() / "build.bin", std::string("\x7f" "ELF development build\n", 23));

  // Without --offer-update the answer is an empty 204 even for the version that the second service
  // below offers an update to.
  DevServiceProcess plain;
  auto none = ask(plain.base(), "GET", "/api/launcher/updates/linux/x64/2.2.0");
  EXPECT_EQ(none.status, 204);
  EXPECT_EQ(none.body, "");

  DevServiceProcess svc({"--offer-update", "2.3.0", "--update-serial", "7", "--update-force", "--update-build",
                         (dir.path() / "build.bin").string(), "--update-key", (dir.path() / "key.pem").string()});
  auto r = ask(svc.base(), "GET", "/api/launcher/updates/linux/x64/2.2.0");
  ASSERT_EQ(r.status, 200);
  auto offer = r.value();
  // The whole set of names is compared, so an extra field fails as well as a missing one; sorting
  // makes the order of the fields irrelevant.
  std::vector<std::string> keys;
  for (auto it = offer.begin(); it != offer.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"forceUpdate", "notes", "pubDate", "serial", "sha256", "signature", "url",
                                            "version"}));
  EXPECT_EQ(offer["version"], "2.3.0");
  EXPECT_EQ(offer["serial"], 7);
  EXPECT_EQ(offer["forceUpdate"], true);
  const std::string url = offer["url"];
  ASSERT_EQ(url.rfind(svc.base() + "/", 0), 0u) << url;
  httplib::Client cli(svc.base());
  auto build = cli.Get(url.substr(svc.base().size()).c_str());
  ASSERT_TRUE(build);
  EXPECT_EQ(build->body, test::read_file(dir.path() / "build.bin"));
  // The hash is taken over the bytes that were downloaded, so the offer is tied to what its url
  // really serves.
  EXPECT_EQ(offer["sha256"], hex_digest(EVP_sha256(), build->body));

  // The signature covers the raw 32 bytes of this SHA-256, not the build itself and not the hex
  // text in the offer.
  unsigned char digest[32];
  EVP_Digest(build->body.data(), build->body.size(), digest, nullptr, EVP_sha256(), nullptr);
  std::string sig_b64 = offer["signature"];
  // A signature of 64 bytes takes 88 base64 characters, the last two of them "=". EVP_DecodeBlock
  // writes 3 bytes for each 4 characters and counts padding as zero bytes, so it needs room for 22
  // * 3 = 66.
  unsigned char sig[66];
  ASSERT_EQ(EVP_DecodeBlock(sig, reinterpret_cast<const unsigned char*>(sig_b64.data()), static_cast<int>(sig_b64.size())),
            66);  // 64 bytes and the padding
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest type is null because Ed25519 does its own hashing; OpenSSL rejects an explicit
  // digest for it.
  ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()), 1);
  // Passes 64 and not the 66 decoded bytes: the two padding bytes are not part of the signature.
  EXPECT_EQ(EVP_DigestVerify(ctx.get(), sig, 64, digest, sizeof digest), 1);

  // The offered build itself is told there is nothing newer.
  EXPECT_EQ(ask(svc.base(), "GET", "/api/launcher/updates/linux/x64/2.3.0").status, 204);

  // A key that cannot be read stops the start with 2, so the service does not run on without the
  // offer it was asked for.
  DevServiceProcess no_key({"--offer-update", "2.3.0", "--update-key", (dir.path() / "missing.pem").string()});
  EXPECT_EQ(no_key.base(), "");
  EXPECT_EQ(no_key.child().wait_exit(5s), std::optional<int>(2));
}

}  // namespace
}  // namespace hv::e2e

namespace hv::e2e {
namespace {

// With its default key the service signs what the program's built-in public key accepts.
TEST(DevServiceTest, DefaultOfferIsAcceptedByTheBuiltInKey) {
  // The test means something only if the signing key is in the tree and the program was built with
  // its public half; otherwise it is skipped, not failed.
  if (!std::filesystem::exists(source_dir() / "tests/fixtures/update-dev-key/private.pem"))
    GTEST_SKIP() << "no development signing key in this tree";
  // The file may end in a newline, which the loop below trims; left in place, it would make the
  // keys differ and skip the test.
  std::string dev_public = test::read_file(source_dir() / "tests/fixtures/update-dev-key/public.b64");
  while (!dev_public.empty() && std::isspace(static_cast<unsigned char>(dev_public.back()))) dev_public.pop_back();
  if (build::UPDATE_PUBLIC_KEY != dev_public) GTEST_SKIP() << "this build trusts another update key";
  // Neither a key nor a serial is given, so this also covers the defaults: the serial must come
  // out as 1.
  DevServiceProcess svc({"--offer-update", "2.4.0"});
  ASSERT_FALSE(svc.base().empty());
  auto r = ask(svc.base(), "GET", "/api/launcher/updates/linux/x64/2.2.0");
  auto offer = json::from_text<UpdateInfo>(r.body);
  ASSERT_TRUE(offer) << offer.error() << r.body;
  EXPECT_EQ(offer->serial, 1u);
  httplib::Client cli(svc.base());
  auto build = cli.Get(offer->url.substr(svc.base().size()).c_str());
  ASSERT_TRUE(build);
  // From here on the program's own hashing and checking are used in place of OpenSSL calls, so the
  // test covers the code that a real update goes through.
  Sha256 sha;
  sha.update(build->body.data(), build->body.size());
  const Sha256Digest digest = sha.finish();
  EXPECT_EQ(hex_lower(digest), offer->sha256);
  // Takes the raw digest of the downloaded bytes and no key argument: the key is the built-in one,
  // compared above with the development key.
  auto verified = verify_update_signature(digest, offer->signature);
  EXPECT_TRUE(verified) << verified.error().diagnostic();
}

}  // namespace
}  // namespace hv::e2e

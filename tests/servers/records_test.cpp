/*
 * Checks how server records are read from JSON text and written back. Small helpers build servers
 * as text, the tests parse them with json::from_text, mostly as lists, and then look at the
 * fields, the rewritten JSON or a part of the error message. Unknown keys are dropped, some keys
 * may be missing or null while others may not, and a repeated known key is an error. One
 * unreadable server makes the read of the whole list fail. A record may also come as an array with
 * its values in field order.
 */
#include "servers/records.hpp"

#include <gtest/gtest.h>

namespace hv {
namespace {

// A server with every key; `patch` replaces the text of one part.
std::string server_json(const std::string& extra_keys = "", const std::string& id = R"("s1")") {
  // Both arguments are pasted in as raw JSON: extra_keys has to begin with a comma, and id brings
  // its own quotes, so a bare 12 becomes a number and not a string.
  return R"({"id":)" + id + R"(,"name":"Main","icon":"i.png","iconName":"main","banner":"b.png",)"
         R"("description":"d","onlinePlayers":5,"maxPlayers":100,"tags":["neoforge"],"status":"online",)"
         R"("version":"1.21.1")" + extra_keys + "}";
}

// Leaves out iconName, config and extras, which a server may lack. The text starts with the
// opening brace, so a key can be inserted at position 1.
const char* kMinimal = R"({"id":"m","name":"M","icon":"","banner":"","description":"","onlinePlayers":0,)"
                       R"("maxPlayers":0,"tags":[],"status":"offline","version":"1.7.10"})";

std::string list_of(const std::string& a, const std::string& b) { return "[" + a + "," + b + "]"; }

TEST(ServerRecordsTest, WritesEveryFieldInTableOrder) {
  auto list = json::from_text<std::vector<Server>>(list_of(
      server_json(R"(,"config":{"optionalMods":[{"id":"c","name":"C","description":"","type":"single","mods":[)"
                  R"({"id":"m1","name":"M1","files":["mods/a.jar"],"description":"x","enabledDefault":true},)"
                  R"({"id":"m2","name":"M2","files":[],"description":"","enabledDefault":null}]}],)"
                  R"("ignoring":["saves/"],"syncPolicies":{"once":["options.txt"],"cleanupExcept":["x"]}},)"
                  R"("extras":{"jvm_args":["-Xss2m"],"javaMajor":21,"main_class":"a.B"})"),
      kMinimal));
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  // Absent values are written out: a missing iconName becomes an empty string, missing policy
  // lists become empty lists, and missing extras become nulls. jvm_args and main_class are
  // accepted on reading but written as jvmArgs and mainClass.
  EXPECT_EQ(json::dump_compact(json::to_json(*list)),
            R"([{"id":"s1","name":"Main","icon":"i.png","iconName":"main","banner":"b.png","description":"d",)"
            R"("onlinePlayers":5,"maxPlayers":100,"tags":["neoforge"],"status":"online","version":"1.21.1",)"
            R"("config":{"optionalMods":[{"id":"c","name":"C","description":"","type":"single","mods":[)"
            R"({"id":"m1","name":"M1","files":["mods/a.jar"],"description":"x","enabledDefault":true},)"
            R"({"id":"m2","name":"M2","files":[],"description":"","enabledDefault":null}]}],"ignoring":["saves/"],)"
            R"("syncPolicies":{"always":[],"once":["options.txt"],"playerData":[],"hashVerify":[],"cleanup":[],)"
            R"("cleanupExcept":["x"]}},"extras":{"mcVersion":null,"loaderType":null,"loaderVersion":null,)"
            R"("fmlVersion":null,"neoformVersion":null,"javaMajor":21,"jvmArgs":["-Xss2m"],"mainClass":"a.B",)"
            R"("classpathPrepend":null}},)"
            R"({"id":"m","name":"M","icon":"","iconName":"","banner":"","description":"","onlinePlayers":0,)"
            R"("maxPlayers":0,"tags":[],"status":"offline","version":"1.7.10","config":null,"extras":{)"
            R"("mcVersion":null,"loaderType":null,"loaderVersion":null,"fmlVersion":null,"neoformVersion":null,)"
            R"("javaMajor":null,"jvmArgs":null,"mainClass":null,"classpathPrepend":null}}])");
  // EXPECT_FALSE on an optional asks whether it holds a value, so null has to be read as unset; a
  // stored false would fail here.
  EXPECT_FALSE((*list)[0].config->optional_mods[0].mods[1].enabled_default);
}

TEST(ServerRecordsTest, ReadableEdgeCases) {
  // The checks further down pick cases 4, 6 and 7 by index, so a new case belongs at the end.
  const std::string cases[] = {
      server_json(R"(,"config":null)"),
      server_json(R"(,"config":{"optionalMods":[],"ignoring":[],"syncPolicies":null})"),
      server_json(R"(,"extras":{})"),
      server_json(R"(,"extras":{"mcVersion":null,"java_major":null})"),
      server_json(R"(,"unknown":{"deep":[null,1]},"config":{"optionalMods":[{"id":"c","name":"","description":"",)"
                  R"("type":"Weird","mods":[],"x":1}],"ignoring":[],"y":null},"extras":{"z":true})"),
      server_json(R"(,"onlinePlayers2":1)"),
      server_json("", R"("12")"),
      R"({"id":"a","name":"b","icon":"","banner":"","description":"","onlinePlayers":4294967295,)"
      R"("maxPlayers":0,"tags":[],"status":"","version":""})",
  };
  for (const auto& text : cases) {
    auto list = json::from_text<std::vector<Server>>(list_of(text, kMinimal));
    EXPECT_TRUE(list.ok()) << text << "\n" << (list.ok() ? "" : list.error());
  }
  auto empty = json::from_text<std::vector<Server>>("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(json::dump_compact(json::to_json(*empty)), "[]");

  auto weird = json::from_text<Server>(cases[4]);
  ASSERT_TRUE(weird.ok());
  // A category type that is neither single nor multiple is kept as it came and does not make the
  // server unreadable.
  EXPECT_EQ(weird->config->optional_mods[0].type, "Weird");
  auto written = json::dump_compact(json::to_json(*weird));
  for (const char* gone : {"unknown", "\"x\"", "\"y\"", "\"z\""}) EXPECT_EQ(written.find(gone), std::string::npos);
  EXPECT_EQ(json::from_text<Server>(cases[6])->id, "12");
  // 4294967295 is the largest unsigned 32-bit value; one more is refused in the next test.
  EXPECT_EQ(json::from_text<Server>(cases[7])->online_players, 4294967295u);
}

TEST(ServerRecordsTest, OneBadServerMakesTheWholeListUnreadable) {
  struct Case {
    std::string server;
    const char* error;  // part of the reader's message
  };
  // Null is accepted for config and syncPolicies as a whole, as the test above shows, but not for
  // extras, iconName or the lists tried here. jvmArgs and jvm_args name one field, so giving both
  // is a duplicate. In the tags case the 9 characters replaced are the key, the colon and the
  // empty list.
  const Case cases[] = {
      {server_json(R"(,"extras":null)"), "expected struct ServerExtras"},
      {server_json(R"(,"config":{"optionalMods":[],"ignoring":null})"), "invalid type: null"},
      {server_json(R"(,"config":{"optionalMods":[null],"ignoring":[]})"), "expected struct OptionalModCategory"},
      {server_json(R"(,"config":{"optionalMods":[],"ignoring":[],"syncPolicies":{"once":null}})"), "invalid type: null"},
      {server_json(R"(,"config":{"optionalMods":[],"ignoring":[],"syncPolicies":{"once":[],"once":[]}})"), "duplicate field `once`"},
      {server_json(R"(,"config":{"optionalMods":[{"id":"c","name":"","description":"","type":"single",)"
                   R"("mods":[{"id":"m","name":"","files":[1],"description":""}]}],"ignoring":[]})"), "invalid type: integer `1`"},
      {server_json(R"(,"config":{"optionalMods":[{"id":"c","name":"","description":"","type":"single","mods":[]}]})"), "missing field `ignoring`"},
      {server_json(R"(,"extras":{"jvmArgs":[],"jvm_args":[]})"), "duplicate field `jvmArgs`"},
      {server_json(R"(,"extras":{"javaMajor":"21"})"), "invalid type"},
      {std::string(kMinimal).insert(1, R"("iconName":null,)"), "invalid type: null"},
      {server_json(R"(,"id":"again")"), "duplicate field `id`"},
      {server_json("", "12"), "invalid type: integer `12`"},
      {std::string(kMinimal).replace(std::string(kMinimal).find(R"("tags":[])"), 9, R"("tags":null)"), "invalid type: null"},
      {R"({"id":"a","name":"b","icon":"","description":"","onlinePlayers":0,"maxPlayers":0,"tags":[],)"
       R"("status":"","version":""})", "missing field `banner`"},
  };
  for (const auto& c : cases) {
    // The bad server comes second, so a good one before it must not be returned on its own.
    auto list = json::from_text<std::vector<Server>>(list_of(kMinimal, c.server));
    ASSERT_FALSE(list.ok()) << c.server;
    EXPECT_NE(list.error().find(c.error), std::string::npos) << c.server << "\n" << list.error();
  }
  for (const char* players : {"-1", "1.5", "4294967296", "\"5\""}) {
    std::string text = kMinimal;
    // The 17 characters are the quoted key, the colon and the 0. Negative, fractional, too large
    // and quoted counts must all be refused.
    text.replace(text.find("\"onlinePlayers\":0"), 17, std::string("\"onlinePlayers\":") + players);
    EXPECT_FALSE(json::from_text<std::vector<Server>>(list_of(text, kMinimal)).ok()) << players;
  }
  // Text after the closing bracket makes an otherwise good list unreadable.
  EXPECT_FALSE(json::from_text<std::vector<Server>>(list_of(kMinimal, kMinimal) + " x").ok());
}

TEST(ServerRecordsTest, ArrayForms) {
  struct Case {
    const char* text;
    const char* error;  // empty: readable
  };
  // A server array takes 12 or 13 values: extras may be left off at the end, but config may not,
  // though the object form can lack it. A config takes two or three values, since its sync
  // policies may be left off. A category and a mod need all five, so an unset enabledDefault has
  // to be written as null.
  const Case cases[] = {
      {R"([["a","b","c","","e","f",1,2,[],"s","v",null]])", ""},
      {R"([["a","b","c","","e","f",1,2,[],"s","v",null,[]]])", ""},
      {R"([["a","b","c","","e","f",1,2,[],"s","v",null,["1.20"]]])", ""},
      {R"([["a","b","c","","e","f",1,2,[],"s","v",[[],[]],{}]])", ""},
      {R"([["a","b","c","","e","f",1,2,[],"s","v"]])", "invalid length 11, expected struct Server with 13 elements"},
      {R"([["a","b","c","","e","f",1,2,[],"s","v",[[]]]])", "invalid length 1, expected struct ServerConfig with 3 elements"},
      {R"([["a","b","c","","e","f",1,2,[],"s","v",[[["c","n","d","single"]],[]]]])",
       "invalid length 4, expected struct OptionalModCategory with 5 elements"},
      {R"([["a","b","c","","e","f",1,2,[],"s","v",[[["c","n","d","single",[["m","n",[],"d"]]]],[]]]])",
       "invalid length 4, expected struct OptionalMod with 5 elements"},
      {R"([["a","b","c","","e","f",1,2,[],"s","v",[[["c","n","d","single",[["m","n",[],"d",null]]]],[]]]])", ""},
      {R"([["a","b","c","","e","f",1,2,[],"s","v",null,{},1]])", "invalid length 14"},
  };
  for (const auto& c : cases) {
    auto list = json::from_text<std::vector<Server>>(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(list.ok()) << c.text << "\n" << (list.ok() ? "" : list.error());
    } else {
      ASSERT_FALSE(list.ok()) << c.text;
      EXPECT_NE(list.error().find(c.error), std::string::npos) << list.error();
    }
  }
  // Extras may stop early: the three values fill mcVersion, loaderType and loaderVersion, where
  // null keeps the second place, and later fields such as javaMajor stay unset.
  auto extras = json::from_text<Server>(R"(["a","b","c","","e","f",1,2,[],"s","v",null,["1.20",null,"47"]])");
  ASSERT_TRUE(extras.ok());
  EXPECT_EQ(extras->extras.mc_version, "1.20");
  EXPECT_EQ(extras->extras.loader_version, "47");
  EXPECT_FALSE(extras->extras.java_major);
}

}  // namespace
}  // namespace hv

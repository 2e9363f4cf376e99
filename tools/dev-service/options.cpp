/*
 * Turns the command line into the settings the service starts with. Parsing begins from two
 * built-in accounts and overwrites single fields as options arrive, so whatever is not named keeps
 * its default. The update offer is gathered separately and joins the result only when a version
 * was given. The first bad option ends parsing with an error text and no options.
 */
#include "options.hpp"

#include <charconv>
#include <string_view>

#ifndef HALVANE_DEV_UPDATE_KEY
// The build may define another path; a relative one like this is resolved against the working
// directory at start.
#define HALVANE_DEV_UPDATE_KEY "tests/fixtures/update-dev-key/private.pem"
#endif

namespace devsvc {
namespace {

template <typename T>
bool parse_number(std::string_view text, T& out) {
  // from_chars takes no leading space or plus sign, and reports an empty text or a value too large
  // for T as an error.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be used up: "80x" parses as 80 but stops before the x, so it is refused.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The order matters: parse_options reaches the accounts by index, 0 without a second factor and 1
// with one.
Options default_options() {
  Options o;
  o.accounts.push_back(Account{"1001", "demo", "demo-pass", std::nullopt, std::nullopt, "player", "Игрок", "#7aa2f7", 10});
  o.accounts.push_back(
      Account{"1002", "demo2fa", "demo-pass", "246810", "backup-2468", "admin", "Администратор", "#e0af68", 100});
  return o;
}

std::string usage_text() {
  return "usage: halvane-dev-service [options]\n"
         "  --port N              port on 127.0.0.1 (0, the default: any free port)\n"
         "  --user NAME           nickname of the account without a second factor (demo)\n"
         "  --password TEXT       its password (demo-pass)\n"
         "  --tfa-user NAME       nickname of the account with a second factor (demo2fa)\n"
         "  --tfa-password TEXT   its password (demo-pass)\n"
         "  --tfa-code CODE       its authenticator code (246810)\n"
         "  --tfa-backup CODE     its backup code, accepted once (backup-2468)\n"
         "  --offer-update VER    offer a signed update to version VER (default: answer 204)\n"
         "  --update-serial N     serial of the offer (1)\n"
         "  --update-force        mark the offer as forced\n"
         "  --update-build PATH   file served as the new build (a small script by default)\n"
         "  --update-key PATH     Ed25519 private key (PEM) that signs the offer\n"
         "                        (" HALVANE_DEV_UPDATE_KEY ")\n"
         "  --game-jars DIR       serve real game jars: DIR/<server id>/ holds each server's\n"
         "                        minecraft.jar, libraries/ and further files, which replace the\n"
         "                        generated client jar and libraries; the Java runtime's bin/java\n"
         "                        then runs this machine's java with the launcher's arguments\n";
}

ParseResult parse_options(int argc, char** argv) {
  ParseResult r;
  Options o = default_options();
  UpdateOffer offer;
  offer.key = HALVANE_DEV_UPDATE_KEY;
  bool want_offer = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      r.help = true;
      return r;
    }
    // The one setting without a value, so it is handled before the value check and may stand last.
    if (arg == "--update-force") {
      offer.force = true;
      continue;
    }
    if (i + 1 >= argc) {
      r.error = "option " + std::string(arg) + " needs a value";
      return r;
    }
    // Takes the next argument whatever it looks like: "--user --help" names the account "--help"
    // and shows no help.
    std::string value = argv[++i];
    if (arg == "--port") {
      if (!parse_number(value, o.port) || o.port < 0 || o.port > 65535) {
        r.error = "--port takes a number from 0 to 65535";
        return r;
      }
    } else if (arg == "--user") {
      o.accounts[0].nickname = value;
    } else if (arg == "--password") {
      o.accounts[0].password = value;
    } else if (arg == "--tfa-user") {
      o.accounts[1].nickname = value;
    } else if (arg == "--tfa-password") {
      o.accounts[1].password = value;
    } else if (arg == "--tfa-code") {
      o.accounts[1].code = value;
    } else if (arg == "--tfa-backup") {
      o.accounts[1].backup_code = value;
    } else if (arg == "--offer-update") {
      offer.version = value;
      want_offer = true;
    } else if (arg == "--update-serial") {
      if (!parse_number(value, offer.serial)) {
        r.error = "--update-serial takes an unsigned number";
        return r;
      }
    } else if (arg == "--update-build") {
      offer.build = value;
    } else if (arg == "--update-key") {
      offer.key = value;
    } else if (arg == "--game-jars") {
      o.game_jars = value;
    } else {
      r.error = "unknown option " + std::string(arg);
      return r;
    }
  }
  // Login stops at the first account with a matching nickname, so with equal names the second
  // could never sign in.
  if (o.accounts[0].nickname == o.accounts[1].nickname) {
    r.error = "the two demo accounts need different nicknames";
    return r;
  }
  // Without --offer-update the other update settings are dropped, and update checks answer 204.
  if (want_offer) o.update = std::move(offer);
  r.options = std::move(o);
  return r;
}

}  // namespace devsvc

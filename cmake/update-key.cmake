# The update-signing key a build trusts. The default is the development key, whose private half
# lies in this repository (tests/fixtures/update-dev-key) so that tests and the development
# service can sign updates: a build that trusts it accepts updates anyone can sign. Every
# configure with it warns; a build for players (HALVANE_RELEASE=ON) refuses it.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../tests/fixtures/update-dev-key/public.b64" HALVANE_DEV_UPDATE_PUBLIC_KEY)
string(STRIP "${HALVANE_DEV_UPDATE_PUBLIC_KEY}" HALVANE_DEV_UPDATE_PUBLIC_KEY)

# An Ed25519 public key in strict Base64: 32 bytes are 43 symbols and one "=", and the last
# symbol carries two spare bits, which must be zero. This is the form the build's own decoder
# accepts at run time; any other key would refuse every update, which no update could repair.
string(REPEAT "[A-Za-z0-9+/]" 42 halvane_key_symbols)
set(HALVANE_UPDATE_KEY_FORM "^${halvane_key_symbols}[AEIMQUYcgkosw048]=$")

function(halvane_check_update_key key release)
  if(release AND NOT key MATCHES "${HALVANE_UPDATE_KEY_FORM}")
    message(FATAL_ERROR
      "HALVANE_RELEASE is ON but HALVANE_UPDATE_PUBLIC_KEY is not an Ed25519 public key: it must "
      "decode as strict Base64 to exactly 32 bytes (44 characters ending in \"=\"). Pass the release "
      "key: -DHALVANE_UPDATE_PUBLIC_KEY=<release Ed25519 public key, 44 characters of Base64>.")
  endif()
  if(NOT key STREQUAL HALVANE_DEV_UPDATE_PUBLIC_KEY)
    return()
  endif()
  if(release)
    message(FATAL_ERROR
      "HALVANE_RELEASE is ON but HALVANE_UPDATE_PUBLIC_KEY is the development update key, whose "
      "private half is in this repository. Pass the release key: "
      "-DHALVANE_UPDATE_PUBLIC_KEY=<release Ed25519 public key, 44 characters of Base64>.")
  endif()
  message(WARNING
    "HALVANE_UPDATE_PUBLIC_KEY is the development update key: its private half is in this "
    "repository, so anyone can sign updates this build installs. Fine for tests and development "
    "runs; a build for players is configured with -DHALVANE_RELEASE=ON "
    "-DHALVANE_UPDATE_PUBLIC_KEY=<release public key>.")
endfunction()

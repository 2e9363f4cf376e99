# The build's rules for the update key, run in CMake's script mode: each case
# configures in a child cmake and checks its exit status and its messages.
#   -DHALVANE_SOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder>
cmake_minimum_required(VERSION 3.25)
include(${HALVANE_SOURCE_DIR}/cmake/update-key.cmake)
set(other_key "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=")
set(zero_key "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")

# Runs halvane_check_update_key(key release) in a child cmake; `expect` is "ok", "warn" or "fail".
function(check_case name key release expect)
  set(script ${WORK_DIR}/${name}.cmake)
  file(WRITE ${script}
    "include(${HALVANE_SOURCE_DIR}/cmake/update-key.cmake)\n"
    "halvane_check_update_key(\"${key}\" \"${release}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${script} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(ok TRUE)
  if(expect STREQUAL "fail")
    if(rc EQUAL 0 OR NOT out MATCHES "-DHALVANE_UPDATE_PUBLIC_KEY=")
      set(ok FALSE)
    endif()
  elseif(NOT rc EQUAL 0)
    set(ok FALSE)
  elseif(expect STREQUAL "warn" AND NOT out MATCHES "CMake Warning.*development update key")
    set(ok FALSE)
  elseif(expect STREQUAL "ok" AND out MATCHES "CMake Warning")
    set(ok FALSE)
  endif()
  if(NOT ok)
    set(failures "${failures}\n${name}: expected ${expect}, exit ${rc}:\n${out}" PARENT_SCOPE)
  endif()
endfunction()

check_case(dev_key_development_build "${HALVANE_DEV_UPDATE_PUBLIC_KEY}" OFF warn)
check_case(dev_key_release_build "${HALVANE_DEV_UPDATE_PUBLIC_KEY}" ON fail)
check_case(release_key_release_build "${other_key}" ON ok)
check_case(release_key_development_build "${other_key}" OFF ok)
check_case(zero_key_release_build "${zero_key}" ON ok)

# A release build takes only a key that decodes strictly to 32 bytes; anything else would ship a
# build that refuses every update.
set(bad_keys
  "empty|"
  "cut_to_43|AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA"
  "cut_to_40|AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRob"
  "not_base64|AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eH!A="
  "url_alphabet|AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0e_yA="
  "bytes_31|AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHw=="
  "bytes_33|AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAh"
  "spare_bits_set|AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyB="
  "no_padding|AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA"
  "leading_space| ${other_key}"
  "trailing_newline|${other_key}\\n")
foreach(entry IN LISTS bad_keys)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(LENGTH parts n)
  set(key "")
  if(n GREATER 1)
    list(GET parts 1 key)
  endif()
  check_case(${name}_release_build "${key}" ON fail)
  check_case(${name}_development_build "${key}" OFF ok)
endforeach()

# The project itself: a release configure with the default key stops before anything is built.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${HALVANE_SOURCE_DIR} -B ${WORK_DIR}/project -DHALVANE_RELEASE=ON
                        -DHALVANE_BUILD_UI=OFF -DHALVANE_BUILD_TESTS=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "HALVANE_RELEASE is ON.*-DHALVANE_UPDATE_PUBLIC_KEY=")
  set(failures "${failures}\nproject release configure: exit ${rc}:\n${out}")
endif()

# And with an empty key, which stops it with the setting's name as well.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${HALVANE_SOURCE_DIR} -B ${WORK_DIR}/project-empty -DHALVANE_RELEASE=ON
                        -DHALVANE_UPDATE_PUBLIC_KEY= -DHALVANE_BUILD_UI=OFF -DHALVANE_BUILD_TESTS=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "HALVANE_UPDATE_PUBLIC_KEY is not an.*-DHALVANE_UPDATE_PUBLIC_KEY=")
  set(failures "${failures}\nproject release configure with an empty key: exit ${rc}:\n${out}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "update key rule:${failures}")
endif()
message(STATUS "update key rule: every case holds")

# The build's rule for the development update key, run in CMake's script mode: each case
# configures in a child cmake and checks its exit status and its messages.
#   -DHALVANE_SOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder>
include(${HALVANE_SOURCE_DIR}/cmake/update-key.cmake)
set(other_key "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")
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

# The project itself: a release configure with the default key stops before anything is built.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${HALVANE_SOURCE_DIR} -B ${WORK_DIR}/project -DHALVANE_RELEASE=ON
                        -DHALVANE_BUILD_UI=OFF -DHALVANE_BUILD_TESTS=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "HALVANE_RELEASE is ON.*-DHALVANE_UPDATE_PUBLIC_KEY=")
  set(failures "${failures}\nproject release configure: exit ${rc}:\n${out}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "update key rule:${failures}")
endif()
message(STATUS "update key rule: every case holds")

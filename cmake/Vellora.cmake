# Helpers shared by the per-folder build files.

include(GoogleTest)

# A GoogleTest executable whose cases ctest lists one by one.
#   vellora_add_test(NAME test_document SOURCES a_test.cpp … LIBRARIES vellora_document …)
function(vellora_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit ENVIRONMENT "VELLORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELLORA_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# The program checks for updates when its page starts: in GUI tests it asks a loopback port where
# nothing listens, never the real update server (a test that serves updates sets its own address).
set(VELLORA_NO_UPDATE_ENDPOINT "http://127.0.0.1:9/latest.json")

# A test that needs a display: run under its own Xvfb server. GUI tests run one at a time, since
# `xvfb-run -a` picks a free display number in a way that races when several start together.
#   vellora_add_gui_test(NAME gui_startup COMMAND node … [TIMEOUT 120])
function(vellora_add_gui_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 180)
  endif()
  add_test(NAME ${ARG_NAME}
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" ${ARG_COMMAND}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  # A filter or a test file that selects nothing must not pass: GoogleTest 1.12 has no
  # --gtest_fail_if_no_test_selected, and node's runner exits 0 with no test. A GoogleTest skip stays a skip.
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS gui RUN_SERIAL TRUE TIMEOUT ${ARG_TIMEOUT}
    FAIL_REGULAR_EXPRESSION "Running 0 tests from;(#|ℹ) tests 0[^0-9]"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\] [1-9]"
    # The engine's processes outlive a closed program for a moment; without a shader cache they write
    # nothing into the test's temporary home while it is being removed.
    ENVIRONMENT "VELLORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELLORA_BINARY_DIR=${CMAKE_BINARY_DIR};VELLORA_EXECUTABLE=$<TARGET_FILE:vellora>;VELLORA_UPDATER_ENDPOINT=${VELLORA_NO_UPDATE_ENDPOINT};MESA_SHADER_CACHE_DISABLE=true")
endfunction()

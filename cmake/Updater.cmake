# Project-wide helpers: warnings as errors for our own targets, sanitizers, tests.

function(updater_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

macro(updater_apply_sanitizer)
  if(UPDATER_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif(UPDATER_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT UPDATER_SANITIZER STREQUAL "")
    message(FATAL_ERROR "UPDATER_SANITIZER must be empty, 'address' or 'thread'")
  endif()
endmacro()

# The fuzz build instruments every target, the libraries included, for coverage feedback and
# ASan/UBSan; only the harnesses link libFuzzer's own main.
macro(updater_apply_fuzz_instrumentation)
  if(UPDATER_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endmacro()

# updater_library(NAME SOURCES ... [LIBS ...]): a static library of our own code.
function(updater_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  updater_warnings(${name})
endfunction()

# updater_test(NAME SOURCES ... LIBS ... [LABELS ...] [RUN_SERIAL]): a GoogleTest program run
# by CTest. Labels: "unit" (plain, run again under ASan+UBSan), "threads" (run again under TSan).
# RUN_SERIAL: its tests run alone, for exchanges whose time-outs are the board's real ones.
function(updater_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    UPDATER_SOURCE_DIR="${PROJECT_SOURCE_DIR}" UPDATER_BINARY_DIR="${PROJECT_BINARY_DIR}")
  updater_warnings(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} TEST_LIST ${name}_TESTS
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
  # CMake 3.25's discovery splits a list-valued property however it is escaped, so the labels
  # are set after discovery, on the tests it found.
  set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  set(serial "")
  if(ARG_RUN_SERIAL)
    set(serial " RUN_SERIAL TRUE")
  endif()
  file(WRITE ${labels_script} "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\"${serial})\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
endfunction()

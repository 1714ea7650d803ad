# Warnings are errors for our own code; Qt's and generated code keep theirs.
set(KV_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KV_WARNINGS -Wshadow=local)
endif()

# kv_library(NAME folder-relative sources... DEPENDS libs...)
function(kv_library name)
  cmake_parse_arguments(KV "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${KV_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${KV_DEPENDS})
endfunction()

# kv_test(NAME SOURCES... DEPENDS libs...): one GoogleTest binary, one CTest entry.
function(kv_test name)
  cmake_parse_arguments(KV "" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${KV_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  # GCC 12 at -O3 reports impossible sizes for the tests' growing byte
  # builders (resize, then copy at an offset); the library code keeps them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds -Wno-restrict>)
  endif()
  target_link_libraries(${name} PRIVATE ${KV_DEPENDS} GTest::gtest kv_testmain)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KV_SOURCE_DIR=${PROJECT_SOURCE_DIR};KV_BINARY_DIR=${PROJECT_BINARY_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}-config"
    TIMEOUT 1500)
  if(KV_TSAN)
    # Qt, GLib and GStreamer are not instrumented: what they do inside (Qt's
    # thread pool, its futex mutexes) is outside the check, and the media
    # stack's helper processes start threads after a fork.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=ignore_noninstrumented_modules=1 die_after_fork=0 halt_on_error=0 second_deadlock_stack=1")
  endif()
  if(KV_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${KV_LABELS}")
  endif()
endfunction()

# kv_fuzz_target(NAME SOURCES... DEPENDS libs... CORPUS dir): a libFuzzer binary
# when KV_FUZZ is on, and always (with tests) a replay of the committed corpus
# as an ordinary test, so every crash once found stays a regression test.
function(kv_fuzz_target name)
  cmake_parse_arguments(KV "" "CORPUS" "SOURCES;DEPENDS" ${ARGN})
  # fuzz/run_fuzz.sh finds each target's seeds in the list fuzz/ writes.
  set_property(GLOBAL APPEND PROPERTY KV_FUZZ_CORPORA "fuzz_${name} ${KV_CORPUS}")
  if(KV_FUZZ)
    add_executable(fuzz_${name} ${KV_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE ${KV_WARNINGS} -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${KV_DEPENDS})
  endif()
  if(KV_TESTS)
    # One replay main for all of them, compiled once.
    if(NOT TARGET kv_replay_main)
      add_library(kv_replay_main STATIC ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
      target_compile_options(kv_replay_main PRIVATE ${KV_WARNINGS})
      set_target_properties(kv_replay_main PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
    add_executable(replay_${name} ${KV_SOURCES})
    target_compile_options(replay_${name} PRIVATE ${KV_WARNINGS})
    target_link_libraries(replay_${name} PRIVATE ${KV_DEPENDS} kv_replay_main)
    # Fuzz targets hold no Qt objects or forms: nothing for moc or uic.
    set_target_properties(replay_${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    add_test(NAME replay_${name} COMMAND replay_${name} ${KV_CORPUS})
    set_tests_properties(replay_${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
  endif()
endfunction()

# kv_split_debug(TARGET): moves the executable's debug info into TARGET.debug
# beside it, linked by .gnu_debuglink so gdb still finds it. A cold start then
# reads only the code: page faults read ahead megabytes at a time, and with the
# debug info inside, most of what they read is debug info.
function(kv_split_debug target)
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$" OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  # With split debug info, the units' .dwo files are first packed into
  # TARGET.dwp beside it (gdb looks there), so the staged tree keeps all of it.
  if(KV_SPLIT_DWARF)
    find_program(KV_DWP dwp REQUIRED)
    # From the build folder, where the units' .dwo paths start.
    add_custom_command(TARGET ${target} POST_BUILD
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      COMMAND ${KV_DWP} -e $<TARGET_FILE:${target}> -o $<TARGET_FILE:${target}>.dwp
      VERBATIM)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    VERBATIM)
endfunction()

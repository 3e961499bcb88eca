include(GoogleTest)

# vx_test(<name> LABEL <module> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>]
#         [REALTIME <gtest patterns...>] [SLOW <gtest patterns...>] [FIXTURES <names...>]
#         [REALTIME_ALONE] [ONE_THREAD] [LONG_LOOP] [NO_PCH])
# Builds one GoogleTest program and registers each of its tests with CTest,
# labelled with the module it exercises. Tests that must follow the real clock
# (REALTIME: a deadline or a rate on the wall clock, with generous bounds) also
# carry the label `realtime`, long ones (SLOW) the label `slow`; both still run
# in the test command, and `ctest -LE 'realtime|slow'` leaves them out while
# iterating. FIXTURES names CTest fixtures every test of the program requires.
# REALTIME_ALONE runs the REALTIME tests with no other test beside them, and labels them `alone`:
# tests that hold a whole play-out to the frame on the host's clock, which other tests' load
# would make late (the test command runs them once nothing else runs on the machine).
#
# The test command runs VX_TEST_JOBS_PER_CORE tests a core, since most tests spend their time
# waiting on the card's pauses; a REALTIME test takes that many slots (CTest's PROCESSORS), so it
# has a core to itself.
#
# VX_TEST_SKIP_LABELS (a regular expression, empty for none) leaves out the test programs one of
# whose labels matches: the ThreadSanitizer build of the test command leaves out the programs
# whose only subject is arithmetic, parsing or layout (see scripts/test). ONE_THREAD marks such a
# program in a module that otherwise runs threads: it counts as carrying the label `onethread`.
# LONG_LOOP marks a program whose only subject is a long series of steps one after the other
# (many opens and closes counted for memory and handles, a whole device clocked out bit by bit),
# which other programs run once each under the checker: it counts as carrying the label
# `longloop`. A program left out is still a target, so its CMakeLists can add to it, but nothing
# builds it and no test is registered.
#
# In the sanitizer builds the test programs share one precompiled header (GoogleTest), compiled
# once with their flags (vx_test_pch) and reused by each program's C++ sources: figures in
# docs/build-and-tests.md. It is an addition: every source still includes what it uses, and the
# release build, which compiles the tests without it, shows a missing include. GCC uses a
# precompiled header only where the code-generation flags match (-Winvalid-pch, an error here,
# says when they do not): NO_PCH marks a program built with other ones (the Qt programs, whose
# library asks for -fPIC). VX_TEST_PCH=OFF, or CMake's own CMAKE_DISABLE_PRECOMPILE_HEADERS,
# leaves it out.
set(VX_TEST_SKIP_LABELS "" CACHE STRING "Leave out the test programs one of whose labels matches")
set(VX_TEST_JOBS_PER_CORE 2)
if(VX_SANITIZE)
  set(_vx_test_pch_default ON)
else()
  set(_vx_test_pch_default OFF)
endif()
option(VX_TEST_PCH "Test programs share a precompiled GoogleTest header" ${_vx_test_pch_default})

# vx_not_in_checked_builds(<targets...>): targets the test command needs only through the test
# programs that depend on them, or not at all (the demonstration program, the speed benchmarks,
# tools run by hand, libraries only some tests load). The sanitizer builds exist for the test
# command, so there the default build leaves them out and builds one only for a test program
# that depends on it (a build that skips that program skips it too); they stay targets
# (`cmake --build build/dev --target X` builds one). The release build, where they are used,
# builds them all.
function(vx_not_in_checked_builds)
  if(VX_SANITIZE)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

function(vx_test_selected labels out)
  set(${out} TRUE PARENT_SCOPE)
  if(NOT VX_TEST_SKIP_LABELS)
    return()
  endif()
  foreach(label IN LISTS labels)
    if(label MATCHES "${VX_TEST_SKIP_LABELS}")
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The precompiled header's carrier: an object library with the test programs' flags (-fPIE, as
# an executable's sources get; the test sources' sanitizer options), built only for the programs
# that reuse it.
function(vx_test_pch_target)
  if(TARGET vx_test_pch)
    return()
  endif()
  add_library(vx_test_pch OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VxTestPch.cpp)
  set_target_properties(vx_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF EXCLUDE_FROM_ALL ON)
  target_compile_options(vx_test_pch PRIVATE -fPIE)
  vx_test_source_options(vx_test_pch)
  target_link_libraries(vx_test_pch PRIVATE GTest::gtest Threads::Threads)
  target_precompile_headers(vx_test_pch PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>")
endfunction()

function(vx_test_source_options name)
  if("undefined" IN_LIST VX_SANITIZE)
    # A test program's own sources leave out the undefined behaviour checker's pointer checks,
    # which cost about a quarter of their compile. Side by side with the full set (CPU-s; the
    # first two on a loaded machine): FilterTest 14.3 against 22.1, BoardSupportTest 22.4 against
    # 29.1, MediaControlTest 11.3 against 15.8, OutputThreadTest 6.8 against 9.0, SdkApiLockTest
    # 8.8 against 9.3. FilterTest with the checker wholly left out: 13.0 against 20.5; with only
    # the dynamic-type check (vptr) left out: 18.2 against 18.6; null and alignment: 19.5 against
    # 21.9. About 150 test sources: some five CPU-minutes of the dev build. AddressSanitizer
    # still checks every memory access in them (a null dereference still stops the test), they
    # keep the checks of arithmetic, shifts, array bounds, returns and loaded values, and the
    # product's own sources keep every check. What goes, in the tests' code and in the product's
    # inline code as compiled into a test: a misaligned access, pointer arithmetic that wraps, a
    # member call through a null or wrongly typed pointer that touches no memory, a null
    # argument declared non-null.
    target_compile_options(${name} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=null,alignment,vptr,pointer-overflow,nonnull-attribute,returns-nonnull-attribute>")
  endif()
endfunction()

function(vx_test name)
  cmake_parse_arguments(T "REALTIME_ALONE;ONE_THREAD;LONG_LOOP;NO_PCH" "LABEL;TIMEOUT"
    "SOURCES;LIBS;REALTIME;SLOW;FIXTURES" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "vx_test(${name}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  vx_test_source_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(VX_TEST_PCH AND NOT T_NO_PCH)
    vx_test_pch_target()
    target_precompile_headers(${name} REUSE_FROM vx_test_pch)
    # The header is C++: a C source of a test program compiles without it.
    foreach(source IN LISTS T_SOURCES)
      if(source MATCHES "\\.c$")
        set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endif()
  set(selection_labels ${T_LABEL})
  if(T_ONE_THREAD)
    list(APPEND selection_labels onethread)
  endif()
  if(T_LONG_LOOP)
    list(APPEND selection_labels longloop)
  endif()
  vx_test_selected("${selection_labels}" selected)
  if(NOT selected)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  # The simulated card's parts settle at once: its tests, and the helper processes they start,
  # wait 5 ms where the hardware layer waits for a part to settle (the EEPROM's write cycle, the
  # shortest such wait a part may ask). A test of one of those waits takes the variable away.
  set(properties TIMEOUT ${T_TIMEOUT} ENVIRONMENT VX7000CAST_TEST_PAUSE_MS=5)
  if("realtime" IN_LIST T_LABEL)
    # A program whose every test follows the host's clock: each has a core to itself too.
    list(APPEND properties PROCESSORS ${VX_TEST_JOBS_PER_CORE})
  endif()
  if(T_FIXTURES)
    list(APPEND properties FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(NOT T_REALTIME AND NOT T_SLOW)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABEL}" ${properties})
    return()
  endif()
  # One discovery per group, each with its own filter, so each test gets its labels.
  set(special ${T_REALTIME} ${T_SLOW})
  list(JOIN special ":" special)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "-${special}"
    PROPERTIES LABELS "${T_LABEL}" ${properties})
  # Labels with two entries cannot pass through the discovery's property list, so each group
  # is discovered into a list of its own and labelled by a file CTest reads after the
  # discovery's own files.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file} "")
  foreach(group realtime slow)
    string(TOUPPER ${group} GROUP)
    if(T_${GROUP})
      list(JOIN T_${GROUP} ":" filter)
      gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "${filter}"
        TEST_LIST ${name}_${group}_TESTS
        PROPERTIES LABELS "${T_LABEL}" ${properties})
      set(extra "")
      set(labels "${T_LABEL};${group}")
      if(group STREQUAL "slow")
        # Long tests start first (CTest runs the costliest first when a clone has no timings of
        # its own yet), so that the last minutes of a run are not one of them running alone.
        # Their time grows with the machine's load (twenty card opens and closes take 100-120 s
        # on a quiet machine and over 300 s beside CPU burners and other work), so they get three
        # times the program's timeout, up to 15 minutes (a program that sets a longer one keeps
        # it): the timeout is there to end a test that hangs.
        math(EXPR slow_timeout "${T_TIMEOUT} * 3")
        if(T_TIMEOUT GREATER_EQUAL 900)
          set(slow_timeout ${T_TIMEOUT})
        elseif(slow_timeout GREATER 900)
          set(slow_timeout 900)
        endif()
        set(extra " COST 1000 TIMEOUT ${slow_timeout}")
      endif()
      if(group STREQUAL "realtime")
        set(extra " PROCESSORS ${VX_TEST_JOBS_PER_CORE}")
        if(T_REALTIME_ALONE)
          string(APPEND extra " RUN_SERIAL ON")
          string(APPEND labels ";alone")
        endif()
      endif()
      file(APPEND ${labels_file}
        "foreach(t IN LISTS ${name}_${group}_TESTS)\n"
        "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\"${extra})\n"
        "endforeach()\n")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

include(GoogleTest)

# vx_test(<name> LABEL <module> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>]
#         [REALTIME <gtest patterns...>] [SLOW <gtest patterns...>] [FIXTURES <names...>]
#         [REALTIME_ALONE])
# Builds one GoogleTest program and registers each of its tests with CTest,
# labelled with the module it exercises. Tests that must follow the real clock
# (REALTIME: a deadline or a rate on the wall clock, with generous bounds) also
# carry the label `realtime`, long ones (SLOW) the label `slow`; both still run
# in the test command, and `ctest -LE 'realtime|slow'` leaves them out while
# iterating. FIXTURES names CTest fixtures every test of the program requires.
# REALTIME_ALONE runs the REALTIME tests with no other test beside them: tests that hold a
# whole play-out to the frame on the host's clock, which other tests' load would make late.
function(vx_test name)
  cmake_parse_arguments(T "REALTIME_ALONE" "LABEL;TIMEOUT" "SOURCES;LIBS;REALTIME;SLOW;FIXTURES" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "vx_test(${name}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  # The simulated card's parts settle at once: its tests, and the helper processes they start,
  # wait 5 ms where the hardware layer waits for a part to settle (the EEPROM's write cycle, the
  # shortest such wait a part may ask). A test of one of those waits takes the variable away.
  set(properties TIMEOUT ${T_TIMEOUT} ENVIRONMENT VX7000CAST_TEST_PAUSE_MS=5)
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
      if(group STREQUAL "realtime" AND T_REALTIME_ALONE)
        set(extra " RUN_SERIAL ON")
      endif()
      file(APPEND ${labels_file}
        "foreach(t IN LISTS ${name}_${group}_TESTS)\n"
        "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABEL};${group}\"${extra})\n"
        "endforeach()\n")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# vx_fuzz(<name> LABEL <module> SOURCES <files...> [LIBS <targets...>] CORPUS <folder>)
#
# A libFuzzer target: <name>_fuzz, its sources defining LLVMFuzzerTestOneInput, with a small
# committed seed corpus. In the `fuzz` preset (VX_FUZZ=ON, clang with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) it is built as a fuzzer and its CTest test (label `fuzz`)
# runs it for $VX_FUZZ_SECONDS (default 20) seconds from the seed corpus, keeping what it
# finds in the build tree, never in the committed corpus. In every other preset the same
# sources are built against a small driver that replays each corpus input once, as an
# ordinary test labelled with the module and `corpus`.
option(VX_FUZZ "Build the fuzz targets with libFuzzer (the fuzz preset)" OFF)

if(VX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VX_FUZZ needs clang (the fuzz preset chooses clang-14)")
  endif()
  # Every target the fuzz targets link is built with the fuzzer's coverage instrumentation.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(vx_fuzz_targets)
endif()

set(VX_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vx_fuzz name)
  cmake_parse_arguments(F "" "LABEL;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_LABEL OR NOT F_CORPUS OR NOT F_SOURCES)
    message(FATAL_ERROR "vx_fuzz(${name}): LABEL, SOURCES and CORPUS are required")
  endif()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE)
  if(VX_FUZZ)
    add_executable(${name}_fuzz ${F_SOURCES})
    target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    add_dependencies(vx_fuzz_targets ${name}_fuzz)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz_work)
    add_test(NAME fuzz.${name}
      COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}_fuzz> -DCORPUS=${corpus}
              -DWORK=${work} -P ${VX_FUZZ_DIR}/VxFuzzRun.cmake)
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz" TIMEOUT 600)
  else()
    add_executable(${name}_replay ${F_SOURCES} ${VX_FUZZ_DIR}/FuzzReplay.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    vx_test_selected("${F_LABEL};corpus" selected)
    if(NOT selected)
      set_target_properties(${name}_replay PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
    add_test(NAME ${name}.corpus COMMAND ${name}_replay ${corpus})
    set_tests_properties(${name}.corpus PROPERTIES LABELS "${F_LABEL};corpus" TIMEOUT 120)
  endif()
endfunction()

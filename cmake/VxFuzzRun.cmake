# Runs one fuzz target for $VX_FUZZ_SECONDS (default 20) seconds from its seed corpus.
# New inputs go to a work folder in the build tree (libFuzzer writes into its first corpus
# folder); a crash leaves its input there too, and the test fails.
if(DEFINED ENV{VX_FUZZ_SECONDS})
  set(seconds $ENV{VX_FUZZ_SECONDS})
else()
  set(seconds 20)
endif()
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${seconds} -timeout=10 -rss_limit_mb=4096
          -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${CORPUS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); its input is in ${WORK}")
endif()

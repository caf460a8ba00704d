# Run by CTest (through a test include file) before the tests: lists a GoogleTest program's tests and
# writes one CTest entry per suite, run as --gtest_filter=<suite>.*, so a suite's tests share one process
# start. GoogleTest's own output names each failed test. Disabled tests stay disabled (GoogleTest skips
# them), a suite of disabled tests gets no entry. Called as
#   rora_write_suite_tests(EXE CTEST_FILE WORKDIR LIST_TIMEOUT TEST_TIMEOUT SUITE_TIMEOUT_CAP)

# A suite's time-out: the single test's time-out plus a quarter of it for each further test, at most CAP.
function(rora_suite_timeout count per_test cap out)
  math(EXPR t "${per_test} + (${count} - 1) * ${per_test} / 4")
  if(t GREATER cap)
    set(t ${cap})
  endif()
  set(${out} ${t} PARENT_SCOPE)
endfunction()

function(rora_write_suite_tests exe ctest_file workdir list_timeout per_test cap)
  set(script "")
  execute_process(COMMAND "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${workdir}"
    TIMEOUT ${list_timeout}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  get_filename_component(program "${exe}" NAME)
  if(NOT result EQUAL 0)
    # One failing entry says why, instead of tests that silently vanish.
    string(REPLACE "\n" " " errors "${errors}")
    string(STRIP "${errors}" errors)
    message(WARNING "${program}: listing its tests failed (${result}): ${errors}")
    string(REPLACE "'" "" errors "${errors}")
    file(WRITE "${ctest_file}"
      "add_test([==[${program}.listing]==] sh -c [==[echo '${program}: listing its tests failed (${result}): ${errors}'; exit 1]==])\n")
    # Listed again at the next run.
    file(TOUCH_NOCREATE "${exe}")
    return()
  endif()
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[^ ].*\\.( *#.*)?$")
      string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
      set(count_${suite} 0)
      set(enabled_${suite} 0)
      list(APPEND suites "${suite}")
    elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
      string(STRIP "${line}" test)
      math(EXPR count_${suite} "${count_${suite}} + 1")
      if(NOT suite MATCHES "^DISABLED_" AND NOT test MATCHES "^DISABLED_")
        math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
      endif()
    endif()
  endforeach()
  foreach(suite IN LISTS suites)
    if(enabled_${suite} EQUAL 0)
      continue()
    endif()
    rora_suite_timeout(${enabled_${suite}} ${per_test} ${cap} timeout)
    string(APPEND script
      "add_test([==[${suite}]==] \"${exe}\" [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY \"${workdir}\" TIMEOUT ${timeout})\n")
  endforeach()
  file(WRITE "${ctest_file}" "${script}")
endfunction()

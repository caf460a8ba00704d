# Checks the CTest entries rora_write_suite_tests writes for a program's --gtest_list_tests output.
include(${ROOT}/cmake/gtest_suites.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(expect_contains text what)
  string(FIND "${text}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected\n  ${what}\nin\n${text}")
  endif()
endfunction()
function(expect_lacks text what)
  string(FIND "${text}" "${what}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "did not expect\n  ${what}\nin\n${text}")
  endif()
endfunction()

# A stand-in test program: prints the listing file given beside it, exits with the given status.
function(make_program name listing status)
  file(WRITE ${WORK}/${name}.txt "${listing}")
  file(WRITE ${WORK}/${name}
       "#!/bin/sh\n[ \"$1\" = --gtest_list_tests ] || exit 3\ncat '${WORK}/${name}.txt'\necho oops >&2\nexit ${status}\n")
  file(CHMOD ${WORK}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

make_program(plain
"Running main() from ./googletest/src/gtest_main.cc
ClockTest.
  StartsAtZero
  Advances
Values/CodecTest.
  Decodes/0  # GetParam() = (1, \"a;b\")
  Decodes/1  # GetParam() = (2, \"c\")
TypedQueue/0.  # TypeParam = int
  Pushes
DISABLED_Broken.
  Anything
HalfDisabled.
  DISABLED_Slow
  Fast
AllDisabled.
  DISABLED_One
" 0)
rora_write_suite_tests(${WORK}/plain ${WORK}/plain.cmake ${WORK} 60 120 900)
file(READ ${WORK}/plain.cmake out)
expect_contains("${out}" "add_test([==[ClockTest]==] \"${WORK}/plain\" [==[--gtest_filter=ClockTest.*]==])")
expect_contains("${out}" "set_tests_properties([==[ClockTest]==] PROPERTIES WORKING_DIRECTORY \"${WORK}\" TIMEOUT 150)")
expect_contains("${out}" "add_test([==[Values/CodecTest]==] \"${WORK}/plain\" [==[--gtest_filter=Values/CodecTest.*]==])")
expect_contains("${out}" "add_test([==[TypedQueue/0]==] \"${WORK}/plain\" [==[--gtest_filter=TypedQueue/0.*]==])")
expect_contains("${out}" "set_tests_properties([==[TypedQueue/0]==] PROPERTIES WORKING_DIRECTORY \"${WORK}\" TIMEOUT 120)")
# One enabled test left: the suite runs (GoogleTest itself skips the disabled one) with one test's time-out.
expect_contains("${out}" "set_tests_properties([==[HalfDisabled]==] PROPERTIES WORKING_DIRECTORY \"${WORK}\" TIMEOUT 120)")
expect_lacks("${out}" "DISABLED_Broken")
expect_lacks("${out}" "AllDisabled")
expect_lacks("${out}" "Running main")
expect_lacks("${out}" "GetParam")
# The entries load in CTest's own script language.
file(WRITE ${WORK}/load.cmake "function(add_test)\nendfunction()\nfunction(set_tests_properties)\nendfunction()\ninclude(${WORK}/plain.cmake)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/load.cmake RESULT_VARIABLE loaded)
if(NOT loaded EQUAL 0)
  message(FATAL_ERROR "the written entries do not load: ${loaded}")
endif()

# The time-out grows by a quarter of a test's for each further test, up to the cap.
rora_suite_timeout(1 120 900 t)
rora_suite_timeout(5 120 900 t5)
rora_suite_timeout(100 120 900 tmax)
if(NOT t EQUAL 120 OR NOT t5 EQUAL 240 OR NOT tmax EQUAL 900)
  message(FATAL_ERROR "time-outs ${t} ${t5} ${tmax}, expected 120 240 900")
endif()

# A program that cannot list its tests gets one failing entry naming it, not silence.
make_program(broken "ClockTest.\n  StartsAtZero\n" 1)
rora_write_suite_tests(${WORK}/broken ${WORK}/broken.cmake ${WORK} 60 120 900)
file(READ ${WORK}/broken.cmake out)
expect_contains("${out}" "add_test([==[broken.listing]==] sh -c")
expect_lacks("${out}" "ClockTest")
string(REGEX MATCH "sh -c \\[==\\[([^]]*)\\]==\\]" command "${out}")
set(command "${CMAKE_MATCH_1}")
execute_process(COMMAND sh -c "${command}" RESULT_VARIABLE rc OUTPUT_VARIABLE said)
if(rc EQUAL 0)
  message(FATAL_ERROR "the entry of a program that cannot list its tests passes")
endif()
expect_contains("${said}" "broken: listing its tests failed (1): oops")
message(STATUS "suite listing: all checks hold")

# Shared build helpers.

# Adds every immediate child folder of the current source folder that has a CMakeLists.txt,
# in name order (or only the folders named after ONLY). Each folder's CMakeLists.txt declares its
# own library and calls this again. The glob is re-checked at every build, so a new folder is
# picked up without a manual re-configure.
function(rora_add_subdirs)
  cmake_parse_arguments(ARG "" "" "ONLY" ${ARGN})
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file ${lists})
    get_filename_component(dir ${list_file} DIRECTORY)
    get_filename_component(child ${dir} NAME)
    if(ARG_ONLY AND NOT child IN_LIST ARG_ONLY)
      continue()
    endif()
    add_subdirectory(${child})
  endforeach()
endfunction()

# rora_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose headers are included from the repository root ("rora/common/x.h").
function(rora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Listing a test program's tests (--gtest_list_tests, run by CTest before the tests) starts the whole program,
# Qt and its plugins included; on a small, loaded machine that takes far longer than CMake's 5-second default.
set(RORA_TEST_DISCOVERY_TIMEOUT 120 CACHE STRING "Seconds CTest waits for a test program to list its tests")

# CI form (./dev cmake-args): one CTest entry per GoogleTest suite instead of per test, so a suite's tests
# share one process start; the media programs and those marked ISOLATED keep one entry (process) per test.
option(RORA_TEST_PER_SUITE "One CTest entry per GoogleTest suite" OFF)
# Longest time-out a suite entry gets (each test adds a quarter of the 120 s a single test has).
set(RORA_SUITE_TIMEOUT_CAP 900 CACHE STRING "Longest time-out of a per-suite CTest entry, in seconds")
# CI form: GoogleTest and gmock precompiled once per optimisation level and shared by every test program.
option(RORA_TEST_PCH "Precompile the GoogleTest headers for the test programs" OFF)

# The program a test program takes its precompiled GoogleTest headers from (one per optimisation flag).
function(rora_test_pch_host optimize out)
  string(MAKE_C_IDENTIFIER "rora_test_pch${optimize}" host)
  if(NOT TARGET ${host})
    add_executable(${host} ${PROJECT_SOURCE_DIR}/cmake/test_pch_host.cc)
    target_link_libraries(${host} PRIVATE GTest::gmock GTest::gtest_main Threads::Threads)
    set_target_properties(${host} PROPERTIES UNITY_BUILD OFF)
    # -fPIC as Qt makes its users compile; a precompiled header holds only where it matches.
    target_compile_options(${host} PRIVATE -fPIC)
    if(optimize AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
      target_compile_options(${host} PRIVATE ${optimize})
    endif()
    target_precompile_headers(${host} PRIVATE <gmock/gmock.h> <gtest/gtest.h> <algorithm> <atomic>
      <chrono> <condition_variable> <cstdint> <cstring> <functional> <map> <memory> <mutex> <string>
      <thread> <vector>)
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

# A test's time-out is 120 s times this: the sanitizers slow the code under test (ThreadSanitizer
# several times over), while the media clocks keep real time.
if(RORA_SANITIZE STREQUAL "tsan")
  set(rora_default_timeout_scale 3)
elseif(RORA_SANITIZE STREQUAL "asan")
  set(rora_default_timeout_scale 2)
else()
  set(rora_default_timeout_scale 1)
endif()
set(RORA_TEST_TIMEOUT_SCALE ${rora_default_timeout_scale} CACHE STRING "Factor on the tests' 120 s time-out")
math(EXPR RORA_TEST_TIMEOUT "120 * ${RORA_TEST_TIMEOUT_SCALE}")

# CTest slots (of -j) each media test holds: a machine with the cores runs several at once, one with
# fewer slots than this runs each alone.
set(RORA_MEDIA_TEST_PROCESSORS 3 CACHE STRING "CTest processors each media test claims")

# rora_test(<name> SOURCES ... [LIBS ...] [MEDIA] [ISOLATED] [NET [PROCESSORS n]] [TIMEOUT seconds])
# A GoogleTest program; its tests are discovered by CTest when the tests run. MEDIA: its tests run
# real-time media through the engine's threads, so each holds RORA_MEDIA_TEST_PROCESSORS of CTest's
# slots (a small machine runs them one at a time: beside other tests it starves the media clocks) and
# carries the label "media". ISOLATED: each test gets its own process, also in the per-suite form.
# TIMEOUT: each test's limit (120 s unless given). PROCESSORS: the CTest slots each test of the program
# holds (a network lab case 1, a media test RORA_MEDIA_TEST_PROCESSORS unless given).
function(rora_test name)
  cmake_parse_arguments(ARG "MEDIA;ISOLATED;NET" "TIMEOUT;PROCESSORS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(ARG_MEDIA)
    set(optimize ${RORA_MEDIA_TEST_OPTIMIZE})
  else()
    set(optimize ${RORA_TEST_OPTIMIZE})
  endif()
  if(optimize AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${name} PRIVATE ${optimize})
  endif()
  if(RORA_TEST_PCH)
    rora_test_pch_host("${optimize}" host)
    target_precompile_headers(${name} REUSE_FROM ${host})
    target_compile_options(${name} PRIVATE -fPIC)
  endif()
  if(ARG_TIMEOUT)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${RORA_TEST_TIMEOUT_SCALE}")
  else()
    set(ARG_TIMEOUT ${RORA_TEST_TIMEOUT})
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_MEDIA)
    if(ARG_PROCESSORS)
      list(APPEND properties LABELS media PROCESSORS ${ARG_PROCESSORS})
    else()
      list(APPEND properties LABELS media PROCESSORS ${RORA_MEDIA_TEST_PROCESSORS})
    endif()
  elseif(ARG_NET)
    # Network lab cases (root, namespaces of their own): one entry each, run in a phase of their own.
    list(APPEND properties LABELS net)
    if(ARG_PROCESSORS)
      list(APPEND properties PROCESSORS ${ARG_PROCESSORS})
    endif()
  endif()
  if(RORA_TEST_PER_SUITE AND NOT ARG_MEDIA AND NOT ARG_ISOLATED AND NOT ARG_NET)
    set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
"if(NOT EXISTS [==[$<TARGET_FILE:${name}>]==])
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
  return()
endif()
if(NOT EXISTS [==[${ctest_file}]==] OR [==[$<TARGET_FILE:${name}>]==] IS_NEWER_THAN [==[${ctest_file}]==])
  include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake]==])
  rora_write_suite_tests([==[$<TARGET_FILE:${name}>]==] [==[${ctest_file}]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                         ${RORA_TEST_DISCOVERY_TIMEOUT} ${RORA_TEST_TIMEOUT} ${RORA_SUITE_TIMEOUT_CAP})
endif()
include([==[${ctest_file}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${RORA_TEST_DISCOVERY_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${properties})
endfunction()

# rora_bench(<name> SOURCES ... [LIBS ...]): a benchmark or measuring program, built but not run by tests.
function(rora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# rora_fuzz(<name> SOURCES ... [LIBS ...])
# A fuzz target: its sources define LLVMFuzzerTestOneInput. In the normal build it is linked with the replay driver
# and CTest runs it over every input in tests/fuzz/seeds/<name>/ and tests/fuzz/regressions/<name>/ (label "fuzz";
# under the sanitizers the first finding ends the run). With -DRORA_FUZZ=ON (clang, see ./dev fuzz) it becomes a
# libFuzzer program. Programs go to <build>/fuzz/<name>_fuzz; the target `fuzz_targets` builds all of them.
# A libFuzzer dictionary for a target goes to tests/fuzz/dicts/<name>.dict; ./dev fuzz passes it on.
option(RORA_FUZZ "Build the fuzz targets as libFuzzer programs (clang)" OFF)
# CI form: the replays run in the sanitizer build only (.ci/run), so the main build leaves the targets out.
option(RORA_FUZZ_REPLAY "Build the fuzz targets with the replay driver and register their replays as tests" ON)
if(RORA_FUZZ)
  # Coverage feedback for every library the targets link; the targets themselves add the libFuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()
function(rora_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_fuzz ${ARG_SOURCES})
  target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS} Threads::Threads)
  set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name}_fuzz)
  if(RORA_FUZZ)
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  elseif(NOT RORA_FUZZ_REPLAY)
    target_link_libraries(${name}_fuzz PRIVATE rora_fuzz_replay)
    set_target_properties(${name}_fuzz PROPERTIES EXCLUDE_FROM_ALL ON)
  else()
    target_link_libraries(${name}_fuzz PRIVATE rora_fuzz_replay)
    add_test(NAME fuzz_replay.${name}
             COMMAND ${name}_fuzz ${PROJECT_SOURCE_DIR}/tests/fuzz/seeds/${name}
                     ${PROJECT_SOURCE_DIR}/tests/fuzz/regressions/${name})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300 LABELS fuzz
      ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endif()
endfunction()

# Unity builds: a source that includes the X11 headers is compiled alone, since their macros (Status, None,
# Bool, Always...) break the Qt and standard headers of the sources after it in a batch; so is one that
# includes openh264's headers, whose NAL_* enumerators clash with x264's. Called once at the end of the
# top-level list file; walks every target of the tree.
set(RORA_UNITY_ALONE_REGEX "#[ \t]*include[ \t]*[<\"](X11/|wels/|[^\">]*x11_windows\\.h)")
function(rora_unity_exclusions)
  if(NOT RORA_UNITY)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source ${sources})
        if(NOT source MATCHES "\\.(cc|cpp|cxx|c)$")
          continue()
        endif()
        if(IS_ABSOLUTE ${source})
          set(path ${source})
        else()
          set(path ${source_dir}/${source})
        endif()
        if(NOT EXISTS ${path})
          continue()
        endif()
        file(STRINGS ${path} hits REGEX "${RORA_UNITY_ALONE_REGEX}" LIMIT_COUNT 1)
        if(hits)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

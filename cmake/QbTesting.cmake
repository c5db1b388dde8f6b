find_package(GTest REQUIRED)
include(GoogleTest)

# qb_test_environment(VAR RUNTIME): sets VAR to the environment every test runs in: offscreen,
# with the private runtime folder RUNTIME and a state folder beneath it (so no test touches
# the user's import record), no machine default-user settings store, and the sanitizers'
# options.
function(qb_test_environment var runtime)
  set(${var}
    "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${runtime};XDG_STATE_HOME=${runtime}/state;QUILLBOX_DEFAULT_USER_STORE=${runtime}/no-default-user.db;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
    PARENT_SCOPE)
endfunction()

# qb_add_test_suite(NAME SOURCES a.cpp ... LIBS lib ... [LAUNCHER command ...])
# One GoogleTest executable; every TEST becomes a CTest test that runs offscreen with a
# private runtime and state folder, so GUI tests need no display and touch nothing of the
# user's (nor the machine's default-user settings store, nor the user's import record).
# LAUNCHER runs each test (and the listing of the tests) through a command, e.g. on a private
# session bus.
function(qb_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LAUNCHER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  qb_strict_warnings(${name})
  # GCC 12 at -O3 inlines std::string's insert into "text" + std::string(...) and then warns
  # of an overlapping copy that cannot happen (GCC bug 105651, fixed in GCC 13). Tests build
  # strings that way all over; the library code does not, so only the suites skip the check.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qb_test_support GTest::gtest GTest::gmock
                                         GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QB_TESTDATA_DIR="${QB_SHARED_TESTDATA}")
  set(runtime ${CMAKE_CURRENT_BINARY_DIR}/${name}-runtime)
  file(MAKE_DIRECTORY ${runtime})
  file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests splits list-valued PROPERTIES into words, so an ENVIRONMENT of several
  # variables would keep only the first. Set it from a file CTest reads after the discovered
  # tests, where ${name}_TESTS lists them.
  qb_test_environment(environment ${runtime})
  set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/${name}-environment.cmake)
  file(WRITE ${environment_file}
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
endfunction()

# The project's own headers and sources form layers: no component (a header with its source)
# may include itself through others, anywhere in the tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME include_cycles
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/include-cycles.py
                 ${PROJECT_SOURCE_DIR})

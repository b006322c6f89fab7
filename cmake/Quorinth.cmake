# Shared build helpers: warnings for our own targets and one way to register a test.

function(quorinth_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUORINTH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# quorinth_add_gtest(NAME SOURCES a.cpp b.cpp LIBS extra_lib ...)
# One GoogleTest executable, its cases registered with CTest one by one.
function(quorinth_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  quorinth_warnings(${name})
  # A cross build's program is one CTest entry, run through the emulator (Wine): starting Wine
  # once per case would cost more than all the cases together.
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT 600)
    return()
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()

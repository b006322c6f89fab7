cmake_minimum_required(VERSION 3.25)
# The platform source check against small made-up trees: it must name each kind of gap, and
# find none in a whole tree. cmake -DWORK_DIR=<folder> -P platform_check_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/QuorinthPlatformCheck.cmake)

set(libs "${WORK_DIR}/libs")
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${libs}/platform/speech.h" "#pragma once\n")
file(WRITE "${libs}/platform/macos/port.h" "#pragma once\n")
file(WRITE "${libs}/platform/macos/speech_macos.cpp" "#include \"platform/speech.h\"\n")
file(WRITE "${libs}/platform/macos/port.mm" "#import \"platform/macos/port.h\"\n")
file(WRITE "${libs}/platform/posix/clock_posix.cpp" "  #  include \"core/app/clock.h\"\n")
set(sources "${libs}/platform/macos/speech_macos.cpp" "${libs}/platform/macos/port.mm"
            "${libs}/platform/posix/clock_posix.cpp")
set(QUORINTH_CORE_SYSTEM_INTERFACES core/app/clock.h)
quorinth_platform_interfaces(interfaces "${libs}" "${libs}/platform/macos")

function(expect_gaps name expected)
  quorinth_platform_gaps(gaps LIBS "${libs}" SYSTEM_DIR "${libs}/platform/macos"
                         INTERFACES ${interfaces} SOURCES ${ARGN})
  if(NOT "${gaps}" STREQUAL "${expected}")
    message(FATAL_ERROR "${name}:\n  expected [${expected}]\n  found    [${gaps}]")
  endif()
  message(STATUS "${name}: ok")
endfunction()

expect_gaps("a whole tree" "" ${sources})
expect_gaps("a listed source that is not there"
            "a listed source is missing: ${libs}/platform/macos/gone.cpp"
            ${sources} "${libs}/platform/macos/gone.cpp")
list(REMOVE_ITEM sources "${libs}/platform/posix/clock_posix.cpp")
expect_gaps("an interface of core without a source"
            "no source of this system serves the platform interface core/app/clock.h" ${sources})
list(REMOVE_ITEM sources "${libs}/platform/macos/port.mm")
expect_gaps("a system source left out of the lists"
            "no source of this system serves the platform interface core/app/clock.h;no source of this system serves the platform interface platform/macos/port.h;a source of this system is in no list: ${libs}/platform/macos/port.mm"
            ${sources})

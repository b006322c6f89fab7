# Header-only libraries for a cross build, taken from the build machine's Debian packages.
# Only their own folders are exposed: the machine's /usr/include as a whole would put glibc's
# headers in front of the target's.
set(QUORINTH_HOST_HEADERS ${CMAKE_BINARY_DIR}/host_headers)
file(MAKE_DIRECTORY ${QUORINTH_HOST_HEADERS})
foreach(entry nlohmann asio asio.hpp)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/install_deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${QUORINTH_HOST_HEADERS}/${entry} SYMBOLIC)
endforeach()

add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${QUORINTH_HOST_HEADERS})
set(QUORINTH_ASIO_INCLUDE_DIR ${QUORINTH_HOST_HEADERS} CACHE PATH "" FORCE)

# GoogleTest from Debian's source copy, built by the cross compiler.
if(QUORINTH_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()

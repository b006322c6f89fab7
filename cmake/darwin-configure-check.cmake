# Toolchain of the Darwin configure check: the project is configured as for macOS on a machine
# with neither Apple's compilers nor the libraries. Nothing is compiled; every dependency lookup
# answers with an empty stand-in; what is checked is the project's own lists (the macOS build
# lists, by QuorinthPlatformCheck.cmake, and that every target and source the generator needs
# is there). Run by the test command (ctest entry darwin_configure_check):
#   cmake -S . -B build/darwin-check --toolchain cmake/darwin-configure-check.cmake --fresh
#
# A new dependency needs nothing here as long as it is looked up with find_package,
# pkg_check_modules / pkg_search_module, find_path, find_library, find_file or find_program,
# and used through the variables and imported targets those give.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 23.0.0)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_OSX_ARCHITECTURES arm64)
set(CMAKE_OSX_SYSROOT "")

# The compilers are named only; they are never run.
foreach(lang C CXX OBJC OBJCXX)
  set(CMAKE_${lang}_COMPILER /usr/bin/c++)
  set(CMAKE_${lang}_COMPILER_ID AppleClang)
  set(CMAKE_${lang}_COMPILER_VERSION 15.0.0)
  set(CMAKE_${lang}_COMPILER_ID_RUN TRUE)
  set(CMAKE_${lang}_COMPILER_FORCED TRUE)
  set(CMAKE_${lang}_COMPILER_WORKS TRUE)
  set(CMAKE_${lang}_ABI_COMPILED TRUE)
endforeach()
set(CMAKE_C_COMPILER /usr/bin/cc)
set(CMAKE_OBJC_COMPILER /usr/bin/cc)
set(CMAKE_SIZEOF_VOID_P 8)
set(CMAKE_CXX_COMPILE_FEATURES cxx_std_98 cxx_std_11 cxx_std_14 cxx_std_17 cxx_std_20)
set(CMAKE_OBJCXX_COMPILE_FEATURES cxx_std_98 cxx_std_11 cxx_std_14 cxx_std_17 cxx_std_20)
set(CMAKE_CXX_STANDARD_COMPUTED_DEFAULT 98)
set(CMAKE_OBJCXX_STANDARD_COMPUTED_DEFAULT 98)
set(CMAKE_CXX_EXTENSIONS_COMPUTED_DEFAULT ON)
set(CMAKE_OBJCXX_EXTENSIONS_COMPUTED_DEFAULT ON)

# The stand-in lookups come in after project(), so CMake's own platform files find their
# tools as usual.
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/darwin-configure-check-stubs.cmake")

# Cross build for 64-bit Windows with Debian's mingw-w64. The posix thread model is the one
# whose libstdc++ has std::thread and std::mutex; -static keeps the programs free of the
# toolchain's own DLLs, so only system DLLs are imported and a bare Wine prefix runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORINTH_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QUORINTH_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORINTH_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORINTH_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${QUORINTH_MINGW_PREFIX}-dlltool)

# QUORINTH_WINDOWS_DEPS_PREFIX: where the whole-client build installs the libraries it makes
# for mingw (wxWidgets, SDL2, OpenSSL, ...), searched besides the toolchain's own root.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORINTH_MINGW_PREFIX} ${QUORINTH_WINDOWS_DEPS_PREFIX})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORINTH_WINDOWS_DEPS_PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest runs the test programs under Wine, in a prefix of the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine_emulator.sh)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# pkg-config must see only libraries built for mingw, never the host's.
if(QUORINTH_WINDOWS_DEPS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR}
      "${QUORINTH_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:/usr/${QUORINTH_MINGW_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} /usr/${QUORINTH_MINGW_PREFIX}/lib/pkgconfig)
endif()
set(ENV{PKG_CONFIG_PATH} "")

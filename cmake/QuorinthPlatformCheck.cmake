# The check that keeps a system's build lists whole: every platform interface has a source of
# that system, every listed source exists, and no source of that system's folder is left out of
# the lists. It runs at every configure for macOS (a real one, and the Darwin configure check of
# the test command, which has no Apple compiler), so the Apple link cannot rot unseen.
#
# An interface counts as served when a listed source includes its header.

# The core headers whose functions the system layer defines (one source per system, chosen by
# libs/platform/CMakeLists.txt). Every header directly in libs/platform, and in the system's own
# folder, is an interface as well and needs no entry here.
set(QUORINTH_CORE_SYSTEM_INTERFACES
    core/app/process.h
    core/app/system_basics.h
    core/app/thread_name.h
    core/commands/battery.h
    core/commands/desktop_shortcut.h
    core/commands/system_info.h
    core/net/socket_system.h
    core/reconnect/network_change.h
    core/storage/disk_sync.h)

# quorinth_platform_gaps(<out> LIBS <libs dir> SYSTEM_DIR <folder of the system's sources>
#                        INTERFACES <header relative to LIBS> ... SOURCES <absolute path> ...)
# Sets <out> to one line per gap, empty when there is none.
function(quorinth_platform_gaps out)
  cmake_parse_arguments(ARG "" "LIBS;SYSTEM_DIR" "INTERFACES;SOURCES" ${ARGN})
  set(gaps)
  set(included)
  foreach(source ${ARG_SOURCES})
    if(NOT EXISTS "${source}")
      list(APPEND gaps "a listed source is missing: ${source}")
      continue()
    endif()
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*(include|import)[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      list(APPEND included "${header}")
    endforeach()
  endforeach()
  foreach(interface ${ARG_INTERFACES})
    if(NOT interface IN_LIST included)
      list(APPEND gaps "no source of this system serves the platform interface ${interface}")
    endif()
  endforeach()
  if(ARG_SYSTEM_DIR)
    file(GLOB own "${ARG_SYSTEM_DIR}/*.cpp" "${ARG_SYSTEM_DIR}/*.mm")
    foreach(source ${own})
      if(NOT source IN_LIST ARG_SOURCES)
        list(APPEND gaps "a source of this system is in no list: ${source}")
      endif()
    endforeach()
  endif()
  set(${out} "${gaps}" PARENT_SCOPE)
endfunction()

# The interface headers for the system whose sources live in `system_dir`.
function(quorinth_platform_interfaces out libs_dir system_dir)
  file(GLOB headers RELATIVE "${libs_dir}" "${libs_dir}/platform/*.h" "${system_dir}/*.h")
  set(${out} ${QUORINTH_CORE_SYSTEM_INTERFACES} ${headers} PARENT_SCOPE)
endfunction()

# The absolute paths of the targets' own sources.
function(quorinth_target_sources out)
  set(all)
  foreach(target ${ARGN})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${dir}/${source}")
      endif()
      list(APPEND all "${source}")
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Fails the configure when the targets leave a gap for the system in `system_dir`.
function(quorinth_check_platform_sources system_dir)
  set(libs_dir "${PROJECT_SOURCE_DIR}/libs")
  quorinth_platform_interfaces(interfaces "${libs_dir}" "${system_dir}")
  quorinth_target_sources(sources ${ARGN})
  quorinth_platform_gaps(gaps LIBS "${libs_dir}" SYSTEM_DIR "${system_dir}" INTERFACES ${interfaces}
                         SOURCES ${sources})
  if(gaps)
    list(JOIN gaps "\n  " text)
    message(FATAL_ERROR "The ${CMAKE_SYSTEM_NAME} build lists in libs/platform/CMakeLists.txt have gaps:\n  ${text}")
  endif()
  list(LENGTH interfaces count)
  message(STATUS "Every one of ${count} platform interfaces has a ${CMAKE_SYSTEM_NAME} source")
endfunction()

# Precompiled headers: the Qt, QCoro and JSON headers nearly every file includes are parsed once per
# group of targets whose compile flags agree, not once per file (they were half of a file's compile
# time). The groups: core (src/pch/core_pch.h: wispline_core, wispline_l10n, wispline-cli, tools on the
# core), interface (src/pch/ui_pch.h: wispline_ui, the app, tools on the interface), core tests
# (tests/pch/core_tests_pch.h) and interface tests (tests/pch/ui_tests_pch.h).
# Off: every file is compiled on its own includes, which shows a missing include.
option(WISPLINE_PRECOMPILED_HEADERS "Precompile the headers most files include" ON)
set(WISPLINE_CORE_PCH ${PROJECT_SOURCE_DIR}/src/pch/core_pch.h)
set(WISPLINE_UI_PCH ${PROJECT_SOURCE_DIR}/src/pch/ui_pch.h)
set(WISPLINE_CORE_TESTS_PCH ${PROJECT_SOURCE_DIR}/tests/pch/core_tests_pch.h)
set(WISPLINE_UI_TESTS_PCH ${PROJECT_SOURCE_DIR}/tests/pch/ui_tests_pch.h)

# wispline_precompiled_headers(TARGET HEADER [REUSE_FROM OWNER])
# Gives TARGET the precompiled HEADER; with REUSE_FROM, the one OWNER built (their flags must agree,
# or GCC warns that it ignores it and parses the header). MSVC builds each target's own.
function(wispline_precompiled_headers target header)
  cmake_parse_arguments(arg "" "REUSE_FROM" "" ${ARGN})
  if(NOT WISPLINE_PRECOMPILED_HEADERS)
    return()
  endif()
  if(arg_REUSE_FROM AND NOT MSVC)
    target_precompile_headers(${target} REUSE_FROM ${arg_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${header})
  endif()
endfunction()

# ccache caches a file compiled with a precompiled header only when allowed to trust the header's
# macros and time stamps; without this every such compile misses the cache.
if(WISPLINE_PRECOMPILED_HEADERS)
  set(env_command ${CMAKE_COMMAND} -E env)
  find_program(WISPLINE_ENV env)
  if(WISPLINE_ENV AND NOT CMAKE_HOST_WIN32)
    set(env_command ${WISPLINE_ENV}) # starts in a fifth of the time
  endif()
  foreach(lang C CXX)
    if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "(^|[/\\])ccache(\\.exe)?$")
      set(CMAKE_${lang}_COMPILER_LAUNCHER
        ${env_command} CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_${lang}_COMPILER_LAUNCHER})
    endif()
  endforeach()
endif()

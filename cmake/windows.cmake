# What the Windows cross build needs besides the toolchain file.

# Windows 10 and later: the APIs used here and the UTF-8 code page.
# _POSIX_THREAD_SAFE_FUNCTIONS: mingw's gmtime_r and localtime_r.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
  UNICODE _UNICODE _POSIX_THREAD_SAFE_FUNCTIONS)

# The C++ runtime and winpthreads go inside the executable, so that it needs
# only the DLLs every Windows machine has. No PE time stamp and no build paths:
# two builds of one commit give the same bytes.
add_link_options(-static LINKER:--no-insert-timestamp)
# Sections aligned to pages in the file as in memory: Wine then maps the
# executable as Windows does, touching only the pages used, rather than
# reading all of it into memory first at every start (a 4 MB talvora.exe:
# some 900 page faults, a quarter of a console command's start under Wine;
# bench/README.md). Windows maps either kind; the file grows by under 1%.
add_link_options(LINKER:--file-alignment=0x1000)
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

# The header-only libraries come from the same Debian packages as the Linux
# build's, through a folder holding only them: the host's whole /usr/include
# would shadow mingw's own C headers.
set(TALVORA_HOST_INCLUDE_DIR /usr/include CACHE PATH
  "Where the Debian packages of Asio, CLI11 and nlohmann/json put their headers")
set(TALVORA_HOST_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TALVORA_HOST_HEADERS})
foreach(_entry asio asio.hpp CLI nlohmann)
  if(NOT EXISTS ${TALVORA_HOST_INCLUDE_DIR}/${_entry})
    message(FATAL_ERROR "${TALVORA_HOST_INCLUDE_DIR}/${_entry} is missing: run scripts/setup.sh --windows")
  endif()
  file(CREATE_LINK ${TALVORA_HOST_INCLUDE_DIR}/${_entry} ${TALVORA_HOST_HEADERS}/${_entry} SYMBOLIC)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/delay_load.cmake)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${TALVORA_HOST_HEADERS})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TALVORA_HOST_HEADERS})

# GoogleTest from Debian's sources, built with the cross compiler.
if(BUILD_TESTING)
  set(TALVORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${TALVORA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(_target gtest gtest_main gmock gmock_main)
    # Its own code is not held to this project's warnings.
    target_compile_options(${_target} PRIVATE -w)
    if(NOT TARGET GTest::${_target})
      add_library(GTest::${_target} ALIAS ${_target})
    endif()
  endforeach()
endif()

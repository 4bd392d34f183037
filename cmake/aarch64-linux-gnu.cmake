# Cross build for Linux arm64 (aarch64) with Debian's g++-aarch64-linux-gnu
# and the arm64 libraries of multiarch (scripts/setup.sh --arm64):
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Tests, and the build's own runs of the program (completion scripts), go
# through qemu-user below.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${_triplet}-g++)
set(CMAKE_AR ${_triplet}-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplet}-gcc-ranlib CACHE FILEPATH "")

# The compiler's own C library lives in /usr/aarch64-linux-gnu; the arm64
# packages of multiarch in /usr/lib/aarch64-linux-gnu, which CMake searches
# under / once it knows the architecture. Header-only packages (Asio, CLI11,
# nlohmann/json) are the same on every architecture and come from /usr.
set(CMAKE_LIBRARY_ARCHITECTURE ${_triplet})
set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Never the host's libraries: only the library folders of the arm64 packages.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# pkg-config (FindCURL asks it first) reads the arm64 packages' files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${_triplet}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Debian's dpkg-shlibdeps and CPack name the package's architecture from
# dpkg itself, which says amd64 on the build machine.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)

# qemu-user runs the arm64 programs. The arm64 C library of multiarch has its
# loader in /lib; without it, qemu finds the cross compiler's under -L.
find_program(TALVORA_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(TALVORA_QEMU_AARCH64)
  if(EXISTS /lib/ld-linux-aarch64.so.1)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TALVORA_QEMU_AARCH64})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TALVORA_QEMU_AARCH64} -L /usr/${_triplet})
  endif()
endif()

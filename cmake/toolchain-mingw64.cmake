# The Windows program, cross-built on Debian with mingw-w64 (posix threads, for std::thread):
#   scripts/build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# The runtime of the compiler (libgcc, libstdc++, winpthread) is linked statically, so that the
# program needs no DLL beside the system's own and runs from a disc as it is.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(custodex_mingw x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${custodex_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${custodex_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${custodex_mingw}-windres)
set(CMAKE_AR ${custodex_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${custodex_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers for Windows come from the mingw tree alone; header-only packages
# (nlohmann-json) and the build's own tools (Python) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${custodex_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under wine; one prefix per build folder, made by scripts/test-windows.
find_program(CUSTODEX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(CUSTODEX_WINE64 NAMES wine64)
if(CUSTODEX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CUSTODEX_WINE64})
endif()

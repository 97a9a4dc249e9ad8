# Cross build of the Windows program with Debian's mingw-w64 compiler (posix
# thread model, so std::thread and std::mutex work). Everything is linked
# statically, so the program runs on a bare Windows without the compiler's
# runtime libraries. Programs are run through wine (tests, discovery).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TLX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TLX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TLX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TLX_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TLX_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TLX_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TLX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No compiler runtime DLLs next to the program: libgcc, libstdc++ and
# winpthread go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# wine runs the programs (Debian's front end picks wine64 for 64-bit ones).
find_program(TLX_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TLX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TLX_WINE})
endif()

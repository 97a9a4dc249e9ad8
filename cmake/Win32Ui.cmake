# The Windows program's window (the update dialog with its custom controls,
# the About box, the icon) and our device console program. Included from the
# Windows branch of the top-level CMakeLists.txt; the dialog's code lives in
# views/win32 (library tlx_views).

# The window resources go wherever the payload resources go (the program and
# the Windows backend's test program).
set(dialogRc ${CMAKE_SOURCE_DIR}/resources/dialog.rc)
set_source_files_properties(${dialogRc} PROPERTIES
  OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/resources/program.ico
  COMPILE_OPTIONS "-I${CMAKE_SOURCE_DIR}/resources")
list(APPEND programResources ${dialogRc})
target_link_libraries(tlx_views PUBLIC gdi32)  # common controls: loaded from System32 (system_library.h)

# Our device console program ("devcon Restart <hardware id>"), 64-bit with
# the project's compiler and 32-bit with Debian's i686 cross compiler. The
# tool carries them as resources EXE 152 (64-bit) and 158 (32-bit): the
# payload resource script reads devconAmd64 and devconI386.
set(devconSource ${CMAKE_SOURCE_DIR}/tools/devcon/devcon.cpp)
add_executable(devcon_amd64 ${devconSource})
set_target_properties(devcon_amd64 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(devcon_amd64 PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(devcon_amd64 PRIVATE -municode)
target_link_options(devcon_amd64 PRIVATE -municode)
target_link_libraries(devcon_amd64 PRIVATE setupapi)
set(devconAmd64 ${CMAKE_BINARY_DIR}/devcon_amd64.exe)

find_program(TLX_MINGW_I686_CXX i686-w64-mingw32-g++-posix REQUIRED)
set(devconI386 ${CMAKE_BINARY_DIR}/devcon_i386.exe)
add_custom_command(
  OUTPUT ${devconI386}
  COMMAND ${TLX_MINGW_I686_CXX} -std=c++20 -O2 -Wall -Wextra -municode -static -static-libgcc -static-libstdc++
          -I${CMAKE_SOURCE_DIR} ${devconSource} -o ${devconI386} -lsetupapi
  DEPENDS ${devconSource} ${CMAKE_SOURCE_DIR}/os/win32/device_state_change.h
          ${CMAKE_SOURCE_DIR}/os/win32/win_handles.h ${CMAKE_SOURCE_DIR}/os/win32/win_api.h
  COMMENT "Building the 32-bit device console program")
add_custom_target(devcon_i386 ALL DEPENDS ${devconI386})

# Generates the Windows resource script of the program's payloads from a
# manifest ("TYPE NUMBER FILE" per line, '#' starts a comment): every payload
# becomes a PE resource with its type name and number, language 1028
# (Chinese, Traditional), as the program finds them with FindResourceW.
#
# The filter driver package (the driver files SYS, the signed catalogue CAT
# and the installation file INF 157) comes from the chip maker's package
# folder DRIVER_PACKAGE (vudovezovire.inf, vudovezovire.cat,
# i386/vudovezovire.sys, amd64/vudovezovire.sys). Without it these payloads
# are left out: the manifest's stand-ins contain no driver, and registered as
# a USB class filter on a real Windows they would stop every USB device. The
# program then reports the installation as failed.
#
# The device console program (EXE 152 for 64-bit Windows, EXE 158 for 32-bit)
# is our own tools/devcon, built by this build: DEVCON_AMD64 and DEVCON_I386
# name the built files and replace the manifest's stand-ins, which only the
# simulated PC runs.
#
# Usage: cmake -DMANIFEST=... -DSOURCE_DIR=... -DOUTPUT=... -DDEVCON_AMD64=... -DDEVCON_I386=...
#              [-DDRIVER_PACKAGE=...] -P ResourceScript.cmake
foreach(program IN ITEMS DEVCON_AMD64 DEVCON_I386)
  if(NOT ${program})
    message(FATAL_ERROR "${program}: the built device console program is not given")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/PayloadManifest.cmake)
tlx_read_payload_manifest("${MANIFEST}" payload)
set(script "// Generated from resources/payloads.txt; do not edit.\n\nLANGUAGE 4, 1  // 1028\n\n")
foreach(type number name IN ZIP_LISTS payload_TYPES payload_NUMBERS payload_FILES)
  set(path "${SOURCE_DIR}/${name}")
  if(type STREQUAL "SYS" OR type STREQUAL "CAT" OR (type STREQUAL "INF" AND number STREQUAL "157"))
    if(NOT DRIVER_PACKAGE)
      string(APPEND script "// ${type} ${number}: no driver package given\n")
      continue()
    endif()
    if(type STREQUAL "CAT")
      set(path "${DRIVER_PACKAGE}/vudovezovire.cat")
    elseif(type STREQUAL "INF")
      set(path "${DRIVER_PACKAGE}/vudovezovire.inf")
    elseif(number STREQUAL "154")
      set(path "${DRIVER_PACKAGE}/i386/vudovezovire.sys")
    else()
      set(path "${DRIVER_PACKAGE}/amd64/vudovezovire.sys")
    endif()
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "driver package: ${path} is missing")
    endif()
  endif()
  if(type STREQUAL "EXE" AND number STREQUAL "152")
    set(path "${DEVCON_AMD64}")
  elseif(type STREQUAL "EXE" AND number STREQUAL "158")
    set(path "${DEVCON_I386}")
  endif()
  string(APPEND script "${number} ${type} \"${path}\"\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${script}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)

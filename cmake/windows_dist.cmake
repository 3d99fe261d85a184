# The distributable Windows program and the Windows half of the distribution folder.
#
# Given CUSTODEX_LINUX_DIST, the Linux build's distribution folder (PROGRAM/CUSTODEX-Linux.run,
# TOOLS/age-linux, LICENSES), the target custodex_windows_dist of the Windows build:
#   1. strips the plain program (CUSTODEX-Windows.exe without a bundle) and our age.exe, and puts
#      them into that folder as PROGRAM/CUSTODEX-Windows.exe and TOOLS/age.exe, with the licences of
#      what they carry (the compiler's runtime, mingw-w64, libgcrypt, libgpg-error, zlib) in
#      LICENSES/windows: the folder is then complete, and a disc prepared on either system carries
#      the same files;
#   2. assembles the recovery bundle from that folder;
#   3. links the distributable program with the bundle in its image, strips it and puts it beside
#      the Linux program (build/CUSTODEX-Windows.exe): the one file a Windows user is given.
set(CUSTODEX_LINUX_DIST "" CACHE PATH "The Linux build's distribution folder that the Windows build completes")
if(NOT WIN32 OR NOT CUSTODEX_LINUX_DIST)
  return()
endif()

set(dist ${CUSTODEX_LINUX_DIST})
set(work ${CMAKE_BINARY_DIR}/dist-work)
set(plain_program ${work}/plain/CUSTODEX-Windows.exe)
set(plain_age ${work}/plain/age.exe)
foreach(pair "custodex;${plain_program}" "custodex-age;${plain_age}")
  list(GET pair 0 target)
  list(GET pair 1 output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}/plain
    COMMAND ${CMAKE_STRIP} -o ${output} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "Stripping ${output}"
    VERBATIM)
endforeach()

# The licences, from the Debian packages that the Windows build links in.
set(windows_licence_packages gcc-mingw-w64-base mingw-w64-common libgcrypt-mingw-w64-dev
                             libgpg-error-mingw-w64-dev libz-mingw-w64-dev)
set(windows_licences)
foreach(package IN LISTS windows_licence_packages)
  set(source /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "The licence of ${package} is missing (${source}); scripts/setup installs it")
  endif()
  set(output ${dist}/LICENSES/windows/${package}.txt)
  add_custom_command(OUTPUT ${output} COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output} DEPENDS ${source} VERBATIM)
  list(APPEND windows_licences ${output})
endforeach()

set(dist_program ${dist}/PROGRAM/CUSTODEX-Windows.exe)
set(dist_age ${dist}/TOOLS/age.exe)
foreach(pair "${plain_program};${dist_program}" "${plain_age};${dist_age}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${output} COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output} DEPENDS ${source} VERBATIM)
endforeach()

set(bundle ${work}/recovery.zip)
set(linux_program ${dist}/PROGRAM/CUSTODEX-Linux.run)
set(linux_age ${dist}/TOOLS/age-linux)
foreach(required ${linux_program} ${linux_age} ${dist}/LICENSES/runtime-files.json)
  if(NOT EXISTS ${required})
    message(FATAL_ERROR "${required} is missing: build the Linux distribution folder first (scripts/build build)")
  endif()
endforeach()
custodex_recovery_bundle(custodex_windows_bundle OUTPUT ${bundle}
  MEMBERS PROGRAM=${dist}/PROGRAM TOOLS=${dist}/TOOLS LICENSES=${dist}/LICENSES
  DEPENDS ${dist_program} ${dist_age} ${linux_program} ${linux_age} ${dist}/LICENSES/runtime-files.json
          ${windows_licences})

add_executable(custodex_distributable WIN32 ${CMAKE_SOURCE_DIR}/src/main/custodex_main.cpp)
target_link_libraries(custodex_distributable PRIVATE custodex_app)
custodex_windows_resources(custodex_distributable)
set_target_properties(custodex_distributable PROPERTIES OUTPUT_NAME CUSTODEX-Windows
                      RUNTIME_OUTPUT_DIRECTORY ${work}/bundled)
custodex_embed_recovery_bundle(custodex_distributable ${bundle} DEPENDS custodex_windows_bundle)

set(deliverable ${dist}/../CUSTODEX-Windows.exe)
cmake_path(NORMAL_PATH deliverable)
add_custom_command(
  OUTPUT ${deliverable}
  COMMAND ${CMAKE_STRIP} -o ${deliverable} $<TARGET_FILE:custodex_distributable>
  DEPENDS custodex_distributable
  COMMENT "Placing ${deliverable}"
  VERBATIM)
add_custom_target(custodex_windows_dist DEPENDS ${deliverable} ${dist_program} ${dist_age} ${windows_licences})

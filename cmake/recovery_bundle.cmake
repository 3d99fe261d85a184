# custodex_recovery_bundle(<target> OUTPUT <recovery.zip> MEMBERS <name>=<path>... [DEPENDS <target or file>...])
#
# Assembles the recovery bundle that the distributable Windows program embeds, with
# tools/recovery_bundle.py: every member under its name (a <path> that is a folder adds every file
# below it as <name>/<relative path>), sorted, fixed times, deflated, the same bytes for the same
# files. Paths may be generator expressions ($<TARGET_FILE:...>); list the targets and files that
# make the members in DEPENDS, a folder's contents among them, since a folder itself is not watched.
# The distributable build calls it with
#   PROGRAM/CUSTODEX-Windows.exe=<the Windows program built without a bundle>
#   PROGRAM/CUSTODEX-Linux.run=<dist>/PROGRAM/CUSTODEX-Linux.run
#   TOOLS/age-linux=<dist>/TOOLS/age-linux  TOOLS/age.exe=<the Windows age tool>
#   LICENSES=<dist>/LICENSES
function(custodex_recovery_bundle target)
  cmake_parse_arguments(B "" "OUTPUT" "MEMBERS;DEPENDS" ${ARGN})
  if(NOT B_OUTPUT OR NOT B_MEMBERS)
    message(FATAL_ERROR "custodex_recovery_bundle(${target}) needs OUTPUT and MEMBERS")
  endif()
  set(script ${CMAKE_SOURCE_DIR}/tools/recovery_bundle.py)
  add_custom_command(
    OUTPUT ${B_OUTPUT}
    COMMAND ${Python3_EXECUTABLE} ${script} ${B_OUTPUT} ${B_MEMBERS}
    DEPENDS ${script} ${B_DEPENDS}
    COMMENT "Assembling the recovery bundle ${B_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${B_OUTPUT})
endfunction()

# custodex_embed_recovery_bundle(<executable target> <recovery.zip> [DEPENDS <target making it>])
#
# Places the bundle into the program's read-only data (an .incbin, for ELF and for PE alike) and
# links the unit that serves it as builtInBundle(), in place of the media library's "no bundle".
# Call it in the folder that defines the target; the program is linked again when the bundle
# changes.
enable_language(ASM)
function(custodex_embed_recovery_bundle target zip)
  cmake_parse_arguments(E "" "" "DEPENDS" ${ARGN})
  if(zip MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "custodex_embed_recovery_bundle(${target}): the bundle path must not hold quotes or backslashes")
  endif()
  set(BUNDLE_TARGET ${target})
  set(BUNDLE_ZIP ${zip})
  set(assembly ${CMAKE_CURRENT_BINARY_DIR}/${target}_recovery_bundle.S)
  configure_file(${CMAKE_SOURCE_DIR}/src/bundle/recovery_bundle_image.S.in ${assembly} @ONLY)
  # The assembler's dependency list does not see .incbin: name the bundle here.
  set_source_files_properties(${assembly} PROPERTIES OBJECT_DEPENDS ${zip})
  target_sources(${target} PRIVATE ${assembly} ${CMAKE_SOURCE_DIR}/src/bundle/recovery_bundle_image.cpp)
  target_link_libraries(${target} PRIVATE custodex_media)
  if(E_DEPENDS)
    add_dependencies(${target} ${E_DEPENDS})
  endif()
endfunction()

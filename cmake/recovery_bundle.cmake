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

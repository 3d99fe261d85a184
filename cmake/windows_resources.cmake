# The resources of the Windows program (src/app/windows): its icon, its application manifest and its
# version, compiled by windres through CMake's RC language. Included by any project that builds for
# Windows (the mingw toolchain names windres); elsewhere it defines the function and does nothing.
#
#   custodex_windows_resources(<target> [FLAVOUR <flavour>])
#
# adds custodex.rc to the target's sources, with the version numbers of the enclosing project() and
# the build flavour (default CUSTODEX_FLAVOUR) as defines: any flavour but "production" marks the
# version text "<version> TEST", as in the program's title. The manifest is made from
# custodex.manifest.in with the same version numbers. It is the executable's only one:
# the target must not get another from elsewhere. The subsystem stays the target owner's choice:
# the program is a GUI program, so its target links with -mwindows (WIN32 executable).
if(WIN32)
  enable_language(RC)
endif()
set(custodex_windows_resources_dir ${CMAKE_CURRENT_LIST_DIR}/../src/app/windows)
cmake_path(NORMAL_PATH custodex_windows_resources_dir)

function(custodex_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FLAVOUR" "")
  if(NOT WIN32)
    message(FATAL_ERROR "custodex_windows_resources(${target}): resources belong to the Windows build")
  endif()
  if(arg_FLAVOUR)
    set(flavour "${arg_FLAVOUR}")
  else()
    set(flavour "${CUSTODEX_FLAVOUR}")
  endif()
  if(flavour STREQUAL "production")
    set(test_build 0)
  else()
    set(test_build 1)
  endif()
  if(PROJECT_VERSION_MAJOR STREQUAL "" OR PROJECT_VERSION_MINOR STREQUAL "" OR PROJECT_VERSION_PATCH STREQUAL "")
    message(FATAL_ERROR "custodex_windows_resources(${target}): project() sets no VERSION x.y.z")
  endif()
  set(dir ${custodex_windows_resources_dir})
  # The manifest names the version too, as four numbers.
  set(generated ${CMAKE_BINARY_DIR}/generated/windows_resources)
  set(CUSTODEX_MANIFEST_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  configure_file(${dir}/custodex.manifest.in ${generated}/custodex.manifest @ONLY)
  target_sources(${target} PRIVATE ${dir}/custodex.rc)
  # Numbers rather than quoted texts: windres hands defines to the preprocessor through a shell,
  # where quotes and spaces get lost. custodex.rc builds the texts from them.
  target_compile_definitions(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:CUSTODEX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}>
    $<$<COMPILE_LANGUAGE:RC>:CUSTODEX_VERSION_MINOR=${PROJECT_VERSION_MINOR}>
    $<$<COMPILE_LANGUAGE:RC>:CUSTODEX_VERSION_PATCH=${PROJECT_VERSION_PATCH}>
    $<$<COMPILE_LANGUAGE:RC>:CUSTODEX_TEST_BUILD=${test_build}>)
  # windres looks for the icon and the manifest along the include path; it reports no
  # dependencies, so the build is told of them.
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${dir}> $<$<COMPILE_LANGUAGE:RC>:${generated}>)
  set_property(SOURCE ${dir}/custodex.rc TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
               ${dir}/custodex.ico ${generated}/custodex.manifest)
endfunction()

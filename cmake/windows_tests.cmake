# Which test units the Windows build runs under wine, by name.
#
# A unit is Linux-only when its name says so: *_display_test.cpp (an X server and the Linux
# presentation), *_linux_test.cpp or *_linux_<slow kind>_test.cpp (what only Linux has: permission
# bits, symbolic links and named pipes, fork and signals, /proc and the mount table, Linux programs
# such as GNU tar, age, sha256sum and python3, LD_PRELOAD shims), or when it stands in the short list
# below with its reason. Every other unit runs under wine and is named in
# custodex_windows_test_units: the Windows configuration stops when a unit is in neither place, and
# the test WindowsTestList.NamesEveryUnit (tests/windows_test_list.cmake) says so on Linux too.
# Nothing else decides: a unit of the Windows list that reaches for a POSIX header breaks the
# Windows build, loudly.

set(custodex_linux_only_test_pattern "(_display_test\\.cpp|_linux(_[a-z0-9]+)?_test\\.cpp)$")

# Linux-only units that keep their plain name, each with its reason (none at present: every
# Linux-only case has moved into a unit whose name says so).
set(custodex_linux_only_test_units
)

set(custodex_windows_test_units
  tests/app/home_create_test.cpp
  tests/app/home_loop_test.cpp
  tests/base/bytes_time_test.cpp
  tests/base/error_test.cpp
  tests/base/format_bytes_test.cpp
  tests/base/format_test.cpp
  tests/base/last_resort_test.cpp
  tests/base/operation_reader_test.cpp
  tests/base/progress_rate_limit_test.cpp
  tests/base/secret_test.cpp
  tests/base/system_text_test.cpp
  tests/base/unicode_test.cpp
  tests/bundle/embedded_bundle_test.cpp
  tests/create/checkpoint_test.cpp
  tests/create/creation_job_test.cpp
  tests/create/unfinished_jobs_test.cpp
  tests/create/work_folder_test.cpp
  tests/flows/check_flow_test.cpp
  tests/flows/create_flow_test.cpp
  tests/flows/restore_flow_test.cpp
  tests/flows/screen_requests_test.cpp
  tests/formats/age/age_test.cpp
  tests/formats/age/base64_test.cpp
  tests/formats/age/payload_salvage_test.cpp
  tests/formats/crypto/crypto_test.cpp
  tests/formats/crypto/scrypt_core_test.cpp
  tests/formats/json/optional_list_test.cpp
  tests/formats/json/strict_test.cpp
  tests/formats/json/unique_test.cpp
  tests/formats/tar/tar_reader_test.cpp
  tests/formats/tar/tar_writer_test.cpp
  tests/formats/zip/zip_archive_test.cpp
  tests/media/embedded_programs_test.cpp
  tests/media/media_test.cpp
  tests/media/recovery_test.cpp
  tests/media/verified_write_test.cpp
  tests/media/web_export_test.cpp
  tests/names/clean_path_test.cpp
  tests/names/path_registry_test.cpp
  tests/names/paths_test.cpp
  tests/names/portable_component_test.cpp
  tests/package/job_manifest_test.cpp
  tests/package/medium_copy_test.cpp
  tests/package/options_test.cpp
  tests/package/package_manifest_test.cpp
  tests/package/package_read_back_test.cpp
  tests/package/package_reader_crafted_test.cpp
  tests/package/package_reader_file_test.cpp
  tests/package/package_reader_test.cpp
  tests/package/package_salvage_test.cpp
  tests/package/package_writer_test.cpp
  tests/package/plan_write_random_test.cpp
  tests/package/planning_test.cpp
  tests/platform/arguments_test.cpp
  tests/platform/remove_test.cpp
  tests/platform/temp_test.cpp
  tests/platform/walk_test.cpp
  tests/platform/windows/confined_test.cpp
  tests/platform/windows/files_test.cpp
  tests/platform/windows/lock_test.cpp
  tests/platform/windows/process_test.cpp
  tests/restore/job_restore_crafted_test.cpp
  tests/restore/job_restore_test.cpp
  tests/restore/restore_parts_test.cpp
  tests/restore/single_restore_test.cpp
  tests/screen/window_layout_test.cpp
  tests/tools/age_console/command_line_test.cpp
  tests/ui/form_rules_test.cpp
  tests/ui/password_forms_test.cpp
  tests/ui/plural_test.cpp
  tests/ui/progress_view_test.cpp
  tests/ui/screen_test.cpp
  tests/ui/with_progress_test.cpp
  tests/verify/diagnostic_files_test.cpp
  tests/verify/verification_session_test.cpp
  tests/verify/verification_text_test.cpp
)

# TRUE in `out` when the unit (a path under the source folder) runs on Linux alone.
function(custodex_linux_only_test unit out)
  set(answer FALSE)
  if(unit MATCHES "${custodex_linux_only_test_pattern}" OR unit IN_LIST custodex_linux_only_test_units)
    set(answer TRUE)
  endif()
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# The problems of the lists against the units in `units` (paths under the source folder), one text
# per problem, in `out`.
function(custodex_windows_test_list_problems units out)
  set(problems)
  foreach(unit IN LISTS units)
    custodex_linux_only_test(${unit} linux_only)
    if(NOT linux_only AND NOT unit IN_LIST custodex_windows_test_units)
      list(APPEND problems "${unit} is in no list: add it to custodex_windows_test_units, or name it *_linux_test.cpp")
    endif()
  endforeach()
  foreach(unit IN LISTS custodex_windows_test_units custodex_linux_only_test_units)
    if(NOT unit IN_LIST units)
      list(APPEND problems "${unit} is listed but no such unit exists")
    endif()
  endforeach()
  foreach(unit IN LISTS custodex_windows_test_units)
    if(unit MATCHES "${custodex_linux_only_test_pattern}" OR unit IN_LIST custodex_linux_only_test_units)
      list(APPEND problems "${unit} is in the Windows list but Linux-only")
    endif()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# Every test unit of the tree, as paths under `source_dir`: the launcher's (Linux alone) and the
# Linux screen's aside.
function(custodex_all_test_units source_dir out)
  file(GLOB_RECURSE found RELATIVE ${source_dir} ${source_dir}/tests/*_test.cpp)
  list(FILTER found EXCLUDE REGEX "^tests/(launcher|screen/linux)/")
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

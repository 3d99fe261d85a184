/*
 * Opens, inspects, lists and deletes Windows files through handles, and turns Windows and NT
 * errors into errors with a Slovak text and a POSIX code. A relative path is first split and
 * checked by components, then openBeneath walks it one name at a time, each step opened by
 * openRelative against the handle of the folder before it. openParentBeneath uses the same walk
 * but stops one name short, for callers that act on an entry through its parent. No state is kept
 * between calls: what was reached lives in the handles returned.
 */
#include "platform/windows/sys.hpp"

#include <algorithm>
#include <cerrno>
#include <cwctype>

#include "base/system_text.hpp"

namespace custodex::windows_sys {

namespace {

// ERROR_DEVICE_HARDWARE_ERROR, which not every set of headers names.
constexpr DWORD kDeviceHardwareError = 483;

// What a Windows error means in the POSIX terms that the rest of the program tests for.
int posixCode(DWORD code) {
  // Many codes fold into one errno value here, while systemCause keeps their wording apart:
  // ERROR_SHARING_VIOLATION becomes EACCES, yet its text says that another program uses the file.
  // A code added to one switch may need a place in the other.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE:
      return ELOOP;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    // A drive without its disc, a disc taken out, a device gone: nothing of the medium is damaged,
    // so a read that works around unreadable sectors must not take these for holes.
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_MEDIA_CHANGED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
      return ENODEV;
    case ERROR_OPERATION_ABORTED:
      return ECANCELED;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    // Sectors that do not read (the CRC and sector errors of a scratched disc, the faults its drive
    // reports), and whatever else a device fails with: an I/O error.
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_IO_DEVICE:
    case kDeviceHardwareError:
    default:
      return EIO;
  }
}

// Tells whether one path component may go to NtCreateFile as a single name. A separator inside it
// would make the system walk several folders in one step, and a colon would select a stream of a
// file ("b:c"). An empty name and ".." pass, so callers deal with those themselves.
bool isPlainName(std::wstring_view name) {
  for (const wchar_t c : name)
    if (c < 0x20 || c == L'\\' || c == L':' || c == L'/') return false;
  return true;
}

}  // namespace

// The system's own text for the code, as a detail in parentheses after the Slovak cause:
// "Otvorenie C:\x: súbor alebo priečinok neexistuje (The system cannot find the file specified)".
std::string systemText(DWORD code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address here,
  // which is why the pointer's own address is passed under a cast below. The buffer has to go back
  // through LocalFree, even after the text was copied.
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  // Reached when the system has no text for the code, or when trimming left nothing: the number is
  // shown instead, so the parentheses of the message are never empty.
  if (text.empty()) return "kód " + std::to_string(code);
  return narrow(text);
}

// Why Windows refused, where its code says more than the POSIX meaning it maps to.
std::string_view systemCause(unsigned long code) {
  // Codes listed here get a wording of their own; the rest take the general text of their errno
  // value. ERROR_WRITE_PROTECT, for one, maps to EIO in posixCode, but here it names the write
  // protection.
  switch (code) {
    case ERROR_PATH_NOT_FOUND:
      return "cesta neexistuje";
    case ERROR_INVALID_DRIVE:
      return "jednotka neexistuje";
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return "sieťová cesta nie je dostupná";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return "neplatný názov";
    case ERROR_FILENAME_EXCED_RANGE:
      return "názov alebo cesta je príliš dlhá";
    case ERROR_SHARING_VIOLATION:
      return "súbor používa iný program";
    case ERROR_LOCK_VIOLATION:
      return "súbor je uzamknutý iným programom";
    case ERROR_WRITE_PROTECT:
      return "médium je chránené proti zápisu";
    case ERROR_NOT_READY:
      return "zariadenie nie je pripravené, vložte médium";
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
      return "údaje na médiu sa nedajú prečítať";
    case ERROR_WRITE_FAULT:
      return "zápis na zariadenie zlyhal";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "nedostatok pamäte";
    case ERROR_DEV_NOT_EXIST:
      return "zariadenie nie je dostupné";
    case ERROR_NO_MEDIA_IN_DRIVE:
      return "v mechanike nie je médium";
    case ERROR_MEDIA_CHANGED:
      return "médium v mechanike sa vymenilo";
    case ERROR_OPERATION_ABORTED:
      return "operácia bola prerušená";
    default:
      return systemCauseText(posixCode(code));
  }
}

// Converts in two calls, the first only to measure. The explicit length means that no terminating
// null is counted or written. Empty input returns early because the system call treats a length of
// 0 as an error.
std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The reverse of widen, for text that may lose something: an unpaired surrogate, which NTFS allows
// in names, comes out as a replacement character. Where the result must lead back to the same
// file, use narrowExact.
std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

// Like narrow, but WC_ERR_INVALID_CHARS makes the conversion fail on an unpaired surrogate, and
// the caller gets nullopt. An empty name converts exactly, so it gives an empty string and not
// nullopt.
std::optional<std::string> narrowExact(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                          nullptr, nullptr) != n)
    return std::nullopt;
  return text;
}

// Builds both halves of an error: the text for people from systemCause and systemText, and the
// payload whose errno value callers test. The code comes in as a value because the FormatMessageW
// call made on the way may change what GetLastError returns.
Error systemFailure(std::string_view op, std::string_view path, DWORD code) {
  return Error::withPayload(systemErrorText(op, path, systemCause(code), systemText(code)),
                            systemError{std::string(op), std::string(path), posixCode(code)});
}

// Goes through the matching Win32 code so that both kinds of failure share the same tables:
// STATUS_OBJECT_NAME_NOT_FOUND becomes ERROR_FILE_NOT_FOUND and then ENOENT.
Error ntFailure(std::string_view op, std::string_view path, NTSTATUS status) {
  return systemFailure(op, path, RtlNtStatusToDosError(status));
}

// The error for a path that leaves its folder. Its EXDEV is also a signal: openParentBeneath looks
// for it to report the escape again under the full path.
Error escapeFailure(std::string_view op, std::string_view path) {
  return Error::withPayload(systemErrorText(op, path, "cesta vedie mimo svojho priečinka", ""),
                            systemError{std::string(op), std::string(path), EXDEV});
}

// For failures that this code finds by itself, where there is no Windows code to explain.
Error posixFailure(std::string_view op, std::string_view path, int code) {
  return makeSystemError(std::string(op), std::string(path), code);
}

// Gives a path that may exceed the classic length limit. It has to be absolute with backslashes
// first, because the "\\?\" prefix turns off the system's own handling of relative parts and
// forward slashes. If it cannot be made absolute, the path is used as given.
std::wstring systemPath(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  std::wstring text = absolute.make_preferred().native();
  if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return text;
  // The classic limit counts the terminating null and leaves room for an 8.3 name in CreateDirectory.
  if (text.size() < MAX_PATH - 12) return text;
  // A network path takes another prefix in place of its two leading backslashes:
  // "\\server\share\x" becomes "\\?\UNC\server\share\x".
  if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

Result<fileInfo> infoOf(HANDLE handle, std::string_view op, std::string_view path) {
  BY_HANDLE_FILE_INFORMATION data{};
  if (!GetFileInformationByHandle(handle, &data)) return systemFailure(op, path, GetLastError());
  fileInfo info;
  const bool readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Tested before the folder attribute because a junction carries both. Taken as a directory, it
  // would look like a folder that can be descended into.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.Type = fileType::symlink;
    info.Mode = 0777;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.Type = fileType::directory;
    info.Mode = readOnly ? 0500 : 0700;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    info.Type = fileType::other;
  } else {
    // A handle that is neither a link nor a folder may still be a pipe or a console, so only one
    // on a disk counts as a regular file.
    info.Type = GetFileType(handle) == FILE_TYPE_DISK ? fileType::regular : fileType::other;
    info.Mode = readOnly ? 0400 : 0600;
  }
  info.Size = info.Type == fileType::directory
                  ? 0
                  : static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
  // FILETIME counts 100 ns since 1601-01-01; 11,644,473,600 seconds lie between 1601 and 1970.
  const std::int64_t ticks = static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                                       data.ftLastWriteTime.dwLowDateTime);
  // The constant is those seconds in 100 ns ticks: 11,644,473,600 times 10,000,000.
  const std::int64_t since1970 = ticks - 116444736000000000LL;
  std::int64_t seconds = since1970 / 10'000'000;
  std::int64_t rest = since1970 % 10'000'000;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest. One tick before
  // 1970 gives 0 seconds and rest -1, corrected to -1 seconds and 9,999,999 ticks, or 999,999,900
  // ns. The nanoseconds thus stay between 0 and 999,999,900.
  if (rest < 0) {
    rest += 10'000'000;
    --seconds;
  }
  info.ModifiedSeconds = seconds;
  info.ModifiedNanoseconds = static_cast<std::int32_t>(rest * 100);
  // Volume serial number and file index together tell whether two handles show the same file; hard
  // links to one file share them.
  info.Identity = {data.dwVolumeSerialNumber, (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow};
  return info;
}

// Splits a relative path into names and refuses one that starts at a drive or a root. Empty parts
// and "." are dropped, so "a//./b" gives "a" and "b", and "" or "." gives an empty list. ".." is
// kept, since only the walk in openBeneath can tell whether it leaves the folder.
Result<std::vector<std::wstring>> components(const std::filesystem::path& relative, std::string_view op,
                                             std::string_view path) {
  const std::wstring& text = relative.native();
  if (relative.has_root_name() || relative.has_root_directory() || text.starts_with(L"/") || text.starts_with(L"\\"))
    return escapeFailure(op, path);
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  // Both separators split: a "\" inside a name could otherwise reach a folder the check never saw.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring part = text.substr(start, end - start);
    if (!part.empty() && part != L".") {
      if (!isPlainName(part)) return posixFailure(op, path, EINVAL);
      parts.push_back(std::move(part));
    }
    // Steps past the separator. When the last part ended at the end of the text, this makes start
    // one larger than its size, which ends the loop.
    start = end + 1;
  }
  return parts;
}

// Opens one name relative to an open folder's handle, so a rename of the folders above it does not
// change what is found. The name must be a single component: FILE_OPEN_REPARSE_POINT stops the
// system from following a link only at the last one. An empty name opens the folder itself again.
Result<fileDescriptor> openRelative(HANDLE folder, std::wstring_view name, const openRequest& request,
                                    std::string_view op, std::string_view path) {
  UNICODE_STRING unicodeName;
  unicodeName.Buffer = const_cast<wchar_t*>(name.data());
  // The length is counted in bytes, and the name needs no terminating null, so a view into a
  // longer text will do.
  unicodeName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicodeName.MaximumLength = unicodeName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  // SYNCHRONIZE is added to every request because FILE_SYNCHRONOUS_IO_NONALERT requires it;
  // without it the call is refused.
  const NTSTATUS status = NtCreateFile(
      &handle, request.Access | SYNCHRONIZE, &attributes, &io, nullptr, request.Attributes, kShareAll,
      request.Disposition, request.Options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) return ntFailure(op, path, status);
  fileDescriptor opened(handle);
  // The link was opened as itself, so its attributes can be read from the very object that the
  // handle holds, rather than from a name that may since mean something else.
  if (!request.AllowReparsePoint) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
      return systemFailure(op, path, GetLastError());
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return escapeFailure(op, path);
  }
  return opened;
}

Result<fileDescriptor> openBeneath(const dirHandle& dir, const std::filesystem::path& relative,
                                   const openRequest& request, std::string_view op) {
  const std::string message = joinForMessage(dir, relative);
  if (!dir.isOpen()) return posixFailure(op, message, EBADF);
  const std::vector<std::wstring> parts = TRY(components(relative, op, message));
  // The folders opened on the way, so that ".." steps back to one of them and never above the handle.
  std::vector<fileDescriptor> trail;
  // The folder that the next name is opened in: the last one on the trail, or the starting handle
  // while the trail is empty.
  const auto current = [&]() -> HANDLE { return trail.empty() ? dir.native() : trail.back().get(); };
  std::size_t last = parts.size();
  while (last > 0 && parts[last - 1] == L"..") --last;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::wstring& part = parts[i];
    if (part == L"..") {
      // ".." with nothing on the trail would step above the starting folder. "a/../b" opens a,
      // drops it and opens b from the start; "a/../../b" fails here.
      if (trail.empty()) return escapeFailure(op, message);
      trail.pop_back();
      continue;
    }
    const bool final = i + 1 == parts.size();
    // Folders on the way are opened with this request; the caller's access, options and
    // disposition apply to the final entry alone. A file in the middle of the path fails because
    // of FILE_DIRECTORY_FILE.
    openRequest step{.Access = kFolderAccess, .Options = FILE_DIRECTORY_FILE};
    trail.push_back(TRY(openRelative(current(), part, final ? request : step, op, message)));
    if (final) return std::move(trail.back());
  }
  // Nothing left to open by name ("." or "a/.."): the folder reached is opened again as itself.
  return openRelative(current(), L"", request, op, message);
}

// Opens the folder that holds an entry and returns it with the entry's name. The entry itself is
// not opened, so it need not exist.
Result<parentEntry> openParentBeneath(const dirHandle& dir, const std::filesystem::path& relative,
                                      std::string_view op) {
  const std::string message = joinForMessage(dir, relative);
  std::wstring rel = relative.native();
  while (rel.size() > 1 && (rel.ends_with(L'/') || rel.ends_with(L'\\'))) rel.pop_back();
  // Trailing separators are gone by now, so "a/b/" splits into parent "a" and name "b". A lone
  // name gets "." as its parent, which openBeneath answers with the starting folder opened again.
  const std::size_t slash = rel.find_last_of(L"/\\");
  std::wstring parent = slash == std::wstring::npos ? L"." : rel.substr(0, slash);
  std::wstring name = slash == std::wstring::npos ? rel : rel.substr(slash + 1);
  if (parent.empty()) return escapeFailure(op, message);  // "/name"
  (void)TRY(components(relative, op, message));
  // The name has to mean an entry inside the parent; "a/.." or an empty path has none to act on.
  if (name.empty() || name == L"." || name == L"..") return posixFailure(op, message, EINVAL);
  auto folder = openBeneath(dir, std::filesystem::path(parent),
                            openRequest{.Access = kFolderAccess, .Options = FILE_DIRECTORY_FILE}, op);
  if (!folder) {
    const systemError* cause = as<systemError>(folder.error());
    // openBeneath saw only the parent's path; the error is made anew so that its message shows the
    // path the caller gave. Other errors pass through unchanged.
    if (cause != nullptr && cause->Code == EXDEV) return escapeFailure(op, message);
    return folder.error();
  }
  return parentEntry{std::move(*folder), std::move(name)};
}

}  // namespace custodex::windows_sys

// NtQueryDirectoryFile is exported by ntdll but not declared by mingw's winternl.h.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                                               PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation, ULONG Length,
                                               FILE_INFORMATION_CLASS FileInformationClass, BOOLEAN ReturnSingleEntry,
                                               PUNICODE_STRING FileName, BOOLEAN RestartScan);

namespace custodex::windows_sys {

Result<std::vector<std::string>> readNames(HANDLE folder, std::string_view path) {
  // A listing moves the handle's own position: the folder is listed through a handle of its own.
  fileDescriptor listing = TRY(openRelative(
      folder, L"", openRequest{.Access = kFolderAccess, .Options = FILE_DIRECTORY_FILE, .AllowReparsePoint = true},
      "readdir", path));
  std::vector<std::string> names;
  // Elements of 8 bytes give the alignment that the directory records need, which a plain byte
  // buffer would not promise.
  std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  // The first call starts the listing from its beginning, and later ones go on where the last
  // stopped. Each fills the buffer with as many entries as fit.
  for (bool first = true;; first = false) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io, buffer.data(),
                                                 static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)),
                                                 FileDirectoryInformation, FALSE, nullptr, first ? TRUE : FALSE);
    // This status is negative as well, so it has to be tested before the general failure check, or
    // every listing would end in an error.
    if (status == static_cast<NTSTATUS>(0x80000006L)) break;  // STATUS_NO_MORE_FILES
    if (status < 0) return ntFailure("readdir", path, status);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(bytes + at);
      // FileNameLength counts bytes and the name has no terminating null, so the view takes its
      // length from there.
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        // A name without a UTF-8 form would come back changed (or empty, which opens the folder
        // itself): the listing stops rather than walk into the wrong entry.
        std::optional<std::string> exact = narrowExact(name);
        if (!exact) return posixFailure("readdir", path, EILSEQ);
        names.push_back(std::move(*exact));
      }
      if (entry->NextEntryOffset == 0) break;
      // Records vary in length and are chained by byte offsets from the start of each; an offset
      // of 0 marks the last one in the buffer.
      at += entry->NextEntryOffset;
    }
  }
  // The order in which entries arrive depends on the file system; sorting gives callers the same
  // order each time.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the attributes and writes them back without the read-only bit. The handle needs the right
// to read and to write attributes, which openForRemoval asks for.
Result<> clearReadOnly(HANDLE handle, std::string_view path) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return systemFailure("chmod", path, GetLastError());
  if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return {};
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // An attribute value of 0 means "leave unchanged" to the system, so a file whose only attribute
  // was read-only would keep it. FILE_ATTRIBUTE_NORMAL stands for "none" instead.
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic))
    return systemFailure("chmod", path, GetLastError());
  return {};
}

// Only marks the entry for deletion, through a handle opened with DELETE access. A folder that
// still has entries is refused with ERROR_DIR_NOT_EMPTY, which callers see as ENOTEMPTY, so its
// contents must go first.
Result<> deleteOpen(HANDLE handle, std::string_view op, std::string_view path) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
    return systemFailure(op, path, GetLastError());
  return {};
}

}  // namespace custodex::windows_sys

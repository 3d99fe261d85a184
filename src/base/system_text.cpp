/*
 * Builds the Slovak sentence for a failed system call and finds refusals of access inside nested
 * errors. Two constant tables, one keyed by operation name and one by error code, are scanned from
 * the top, and each lookup has a fallback, so an unknown name or code still yields text.
 * systemErrorText translates the operation itself but takes the cause as ready text.
 * isAccessDenied searches an error together with its causes, and withReadAsOwnerAdvice uses that
 * answer to decide whether to wrap the error with advice.
 */
#include "base/system_text.hpp"

#include <cerrno>

namespace custodex {
namespace {

// Both views point at string literals, so a Text handed out by a lookup stays valid for the whole
// run.
struct textEntry {
  std::string_view Key;
  std::string_view Text;
};

// Every operation name the platform layers of both systems give their errors. The phrase is
// followed by the path, so each reads as "<phrase> <path>".
constexpr textEntry kOperations[] = {
    {"open", "Otvorenie"},
    {"openat", "Otvorenie"},
    {"read", "Čítanie"},
    {"write", "Zápis do"},
    {"sync", "Dokončenie zápisu"},
    {"fsync", "Dokončenie zápisu"},
    {"close", "Zatvorenie"},
    {"seek", "Posun v súbore"},
    {"stat", "Zistenie údajov o"},
    {"lstat", "Zistenie údajov o"},
    {"fstatat", "Zistenie údajov o"},
    {"mkdir", "Vytvorenie priečinka"},
    {"mkdirat", "Vytvorenie priečinka"},
    {"rename", "Premenovanie"},
    {"renameat", "Premenovanie"},
    {"linkat", "Zverejnenie súboru"},
    {"unlinkat", "Odstránenie"},
    {"remove", "Odstránenie"},
    {"readdir", "Čítanie priečinka"},
    {"chmod", "Zmena oprávnení"},
    {"realpath", "Zistenie skutočnej cesty"},
    {"abs", "Zistenie úplnej cesty"},
    {"readlink", "Čítanie odkazu"},
    {"symlink", "Vytvorenie odkazu"},
    {"junction", "Vytvorenie prepojenia priečinka"},
    {"flock", "Uzamknutie"},
    {"fcntl", "Nastavenie"},
    {"pipe", "Prepojenie s programom"},
    {"start", "Spustenie programu"},
    {"getrandom", "Získanie náhodných údajov"},
    {"random", "Získanie náhodných údajov"},
    {"GetModuleFileName", "Zistenie cesty programu"},
    {"CoInitializeEx", "Príprava dialógového okna"},
    {"CoCreateInstance", "Príprava dialógového okna"},
    {"TaskDialogIndirect", "Zobrazenie dialógového okna"},
    {"MessageBoxW", "Zobrazenie dialógového okna"},
    {"CreateWindowExW", "Vytvorenie okna"},
    {"RegisterClassExW", "Vytvorenie okna"},
    {"AddFontMemResourceEx", "Načítanie písma"},
};

struct causeEntry {
  int Code;
  std::string_view Text;
};

// The scan takes the first row that matches, so two names that share one number may both stand
// here; the later row is then simply never reached. Rows under #ifdef are for codes that not every
// platform defines.
constexpr causeEntry kCauses[] = {
    {ENOENT, "súbor alebo priečinok neexistuje"},
    {EEXIST, "súbor alebo priečinok už existuje"},
    {EACCES, "prístup odmietnutý"},
    {EPERM, "operácia nie je povolená"},
    {ENOSPC, "na disku nie je dosť miesta"},
#ifdef EDQUOT
    {EDQUOT, "prekročená kvóta na disku"},
#endif
    {EFBIG, "súbor je príliš veľký pre toto úložisko"},
    {EROFS, "úložisko je iba na čítanie"},
    {EIO, "chyba vstupu/výstupu zariadenia"},
    {ENOTDIR, "nie je to priečinok"},
    {EISDIR, "je to priečinok"},
    {ENOTEMPTY, "priečinok nie je prázdny"},
    {EXDEV, "presun na iné úložisko nie je možný"},
    {EINVAL, "neplatný názov alebo údaj"},
    {ENAMETOOLONG, "názov alebo cesta je príliš dlhá"},
    {ELOOP, "symbolický odkaz tu nie je povolený alebo je ich príliš veľa"},
    {EBADF, "súbor nie je otvorený"},
    {EAGAIN, "je dočasne obsadený, napríklad iným programom"},
    {EWOULDBLOCK, "je dočasne obsadený, napríklad iným programom"},
    {EBUSY, "zariadenie alebo súbor je obsadený"},
    {ETXTBSY, "súbor sa práve používa"},
    {EMFILE, "príliš veľa otvorených súborov"},
    {ENFILE, "príliš veľa otvorených súborov"},
    {ENOMEM, "nedostatok pamäte"},
    {ENOTSUP, "operácia nie je podporovaná"},
    {EPIPE, "program prestal prijímať údaje"},
    {ENXIO, "zariadenie nie je dostupné"},
    {ENODEV, "zariadenie nie je dostupné"},
    {ENOEXEC, "súbor nie je spustiteľný program"},
    {EOVERFLOW, "hodnota je príliš veľká"},
    {EILSEQ, "názov nie je platný text Unicode"},
    {EMLINK, "príliš veľa odkazov"},
    {EINTR, "operácia bola prerušená"},
#ifdef ENOMEDIUM
    {ENOMEDIUM, "v mechanike nie je médium"},
#endif
#ifdef ESTALE
    {ESTALE, "súbor na sieťovom úložisku už neplatí"},
#endif
};

}  // namespace

std::string_view systemOperationText(std::string_view op) {
  // The comparison is exact and case-sensitive: "open" is found, "Open" is not.
  for (const textEntry& entry : kOperations)
    if (entry.Key == op) return entry.Text;
  // Here the result is the caller's own view, valid only as long as the text behind op; a
  // translated phrase has no such limit.
  return op;
}

std::string_view systemCauseText(int code) {
  // EAGAIN and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP are one code on some systems and two on others.
  for (const causeEntry& entry : kCauses)
    if (entry.Code == code) return entry.Text;
#if defined(EOPNOTSUPP)
  // Reached only when EOPNOTSUPP has a number of its own, since an equal one would have matched in
  // the loop. The recursion ends after one step because ENOTSUP is in the table.
  if (code == EOPNOTSUPP) return systemCauseText(ENOTSUP);
#endif
  return "systémová chyba";
}

std::string systemErrorText(std::string_view op, std::string_view path, std::string_view cause,
                            std::string_view detail) {
  // For "open", "/a" and the cause of ENOENT with no detail, the steps below give "Otvorenie /a:
  // súbor alebo priečinok neexistuje".
  std::string message(systemOperationText(op));
  if (!path.empty()) {
    // A copy is needed because the view cannot be written to, and on Windows the separators are
    // changed in place.
    std::string shown(path);
#ifdef _WIN32
    // Paths are joined with "/" inside the program; a person on Windows reads "\" throughout.
    for (char& c : shown)
      if (c == '/') c = '\\';
#endif
    message.append(" ").append(shown);
  }
  // The colon follows the operation directly when there is no path, as in "Čítanie: ...".
  message.append(": ").append(cause);
  if (!detail.empty()) message.append(" (").append(detail).append(")");
  return message;
}

// Looks at the error's own system code first, then descends into its causes depth first and stops
// at the first refusal. An error without a systemError payload is not a refusal by itself but may
// still contain one.
bool isAccessDenied(const Error& err) {
  if (const systemError* failure = err.payload<systemError>();
      failure != nullptr && (failure->Code == EACCES || failure->Code == EPERM))
    return true;
  for (const Error& cause : err.causes())
    if (isAccessDenied(cause)) return true;
  return false;
}

Error withReadAsOwnerAdvice(const Error& err) {
  // Any other failure comes back with its text and causes unchanged, so callers can pass every
  // read error through here.
  if (!isAccessDenied(err)) return err;
  std::string text = err.message();
  // The advice is a sentence of its own, so the message before it must end with a full stop, but
  // not with two.
  if (!text.ends_with('.')) text += '.';
  text.append(" ").append(kReadAsOwnerAdvice);
  // The original error becomes the cause, which keeps its code within reach of isAccessDenied. The
  // result therefore still counts as a refusal, and a second call would add the advice again.
  return Error::wrapping(std::move(text), {err});
}

}  // namespace custodex

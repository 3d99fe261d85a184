/*
 * Picks the Slovak advice shown under a failure by searching the failure's text. linuxHelp lowers
 * the text once and tries its rules from the most certain to the most general, returning at the
 * first match. Ended-by-signal rules compare the whole text, the temporary folder rule its
 * beginning, and the later ones look for a key anywhere. Rule order is therefore part of the
 * behaviour, and new keys must be lower case to match.
 */
#include "core/help_text.hpp"

#include <signal.h>

#include <algorithm>
#include <array>

#include "core/child_process.hpp"
#include "core/runtime_folder.hpp"

namespace custodex::launcher {

namespace {

// Key is searched in the lowered error text; Packages is put as it stands after "apt install",
// separated by spaces.
struct missingPart {
  std::string_view Key;
  std::string_view Packages;
};

// Checked in this order: the more specific names come before "python" and "zenity".
constexpr std::array<missingPart, 10> kMissingParts = {{
    {"no module named 'gi'", "python3-gi python3-gi-cairo gir1.2-gtk-3.0"},
    {"no module named 'cairo'", "python3-cairo python3-gi-cairo"},
    {"namespace gtk", "gir1.2-gtk-3.0"},
    {"libgtk-3.so", "libgtk-3-0t64 gir1.2-gtk-3.0"},
    {"libx11.so", "libx11-6"},
    {"libegl.so", "libegl1"},
    {"libgl.so", "libgl1"},
    {"libwayland-client.so", "libwayland-client0"},
    {"python", "python3 python3-gi python3-gi-cairo gir1.2-gtk-3.0"},
    {"zenity", "zenity"},
}};

// Opens the advice on missing parts and also the general advice at the end of linuxHelp.
constexpr std::string_view kOwnLibraries =
    "Prenosná verzia programu obsahuje vlastné knižnice. Ak v rozbalenom runtime chýba niektorý súbor, "
    "stiahnite program znova a overte jeho SHA-256. Ak používate --runtime-dir, použite čerstvo rozbalený "
    "runtime vytvorený pomocou --extract-runtime.";

// Changes only A to Z, so the bytes of accented UTF-8 letters stay as they are and the result does
// not depend on the locale.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys)
    if (text.find(key) != std::string_view::npos) return true;
  return false;
}

std::string packagesAdvice(std::string_view packages) {
  std::string out(kOwnLibraries);
  out += "\nPre chýbajúce systémové súčasti v Linux Mint 22 / Ubuntu 24.04 použite:\n";
  out += "sudo apt update\n";
  out += "sudo apt install ";
  out += packages;
  out += "\nInštalácia môže potrebovať pripojenie na internet; iná distribúcia používa vlastného správcu balíkov.";
  return out;
}

// The path as one word of a shell command line: as it is when nothing in it is special to a shell,
// else in single quotes (a single quote inside written as '\'').
std::string shellWord(std::string_view text) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
  };
  // An empty text is not plain, because it has to appear as '' to remain a word at all.
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
  // quote added and the quoting reopened: a'b becomes 'a'\''b'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Two lines for a terminal that start the program again with a temporary folder in the person's
// home; `program` is the launcher as it was started.
std::string ownTemporaryFolder(std::string_view program) {
  // $HOME stands in double quotes, so the person's shell expands it, even when the folder's name
  // has a space.
  return "mkdir -p \"$HOME/.cache/custodex-tmp\"\n"
         "TMPDIR=\"$HOME/.cache/custodex-tmp\" " +
         shellWord(program);
}

// Compares with describeExit's own wording, the same text that an end by a signal produces in the
// launcher. The match is on the whole text, so a check program's failure that merely ends in
// "signal: killed" goes on to the later rules.
bool endedBy(std::string_view text, std::initializer_list<int> signals) {
  for (const int sig : signals)
    if (text == lowerAscii(describeExit({.Signal = sig}))) return true;
  return false;
}

// Shared by the two advices for an end by a signal, where nothing is wrong with the download.
constexpr std::string_view kNotDamaged =
    "Prenosná verzia nie je poškodená a netreba ju sťahovať znova. Prerušenú prípravu archívu možno dokončiť "
    "voľbou „Pokračovať v rozpracovanej príprave“.";

}  // namespace

std::string linuxHelp(std::string_view errorText, std::string_view program) {
  const std::string text = lowerAscii(errorText);
  // The launcher's own words come first: a path in them may hold any of the keys below.
  if (endedBy(text, {SIGINT, SIGTERM, SIGHUP})) {
    return "Program bol ukončený na žiadosť: klávesmi Ctrl+C, zatvorením terminálu, odhlásením alebo príkazom na "
           "ukončenie. " +
           std::string(kNotDamaged);
  }
  if (endedBy(text, {SIGKILL})) {
    return "Program ukončil systém alebo iný program (signál KILL), napríklad pri nedostatku pamäte. Zatvorte iné "
           "programy a spustite ho znova. " +
           std::string(kNotDamaged);
  }
  // The constant is lowered too, since `text` already is.
  if (text.starts_with(lowerAscii(kMissingTemporaryFolder))) {
    return "Premenná TMPDIR (bez nej /tmp) určuje priečinok, ktorý neexistuje. Nastavte TMPDIR na existujúci "
           "priečinok, do ktorého môžete zapisovať. V termináli môžete spustiť:\n" +
           ownTemporaryFolder(program);
  }
  // Both messages of checkGraphics match here. The key "grafick" stops before the accented letter,
  // so it is plain ASCII.
  if (containsAny(text, {"display", "grafick"})) {
    return "Prihláste sa do grafického prostredia Linuxu (X11 alebo Wayland) a spustite program v ňom ako bežný "
           "používateľ, bez sudo. Samotné pripojenie cez SSH alebo textová konzola nestačí.";
  }
  if (containsAny(text, {"no space left"})) {
    return "V dočasnom úložisku nie je dosť miesta. Uvoľnite miesto alebo nastavte premennú TMPDIR na zapisovateľný "
           "disk, na ktorom je voľných aspoň 500 MB.";
  }
  if (containsAny(text, {"permission denied", "read-only"})) {
    return "Skontrolujte, či máte v dočasnom priečinku právo zapisovať a spúšťať programy (priečinok nesmie byť "
           "pripojený s voľbou noexec). V termináli môžete spustiť:\n" +
           ownTemporaryFolder(program);
  }
  // The first hit wins. A failed import of gi reads "python/gtk: ... no module named 'gi'" and
  // would also match "python", but the earlier entry gives the narrower package list.
  for (const missingPart& part : kMissingParts)
    if (text.find(part.Key) != std::string::npos) return packagesAdvice(part.Packages);
  return std::string(kOwnLibraries) +
         "\nNázov problému je uvedený vyššie. Spustite program z terminálu s voľbou --diagnose a jeho výstup "
         "odovzdajte podpore NORVEX. Pre neznámu knižnicu názov balíka neodhadujeme.";
}

}  // namespace custodex::launcher

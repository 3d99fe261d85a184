// Hand-made TAR entries that attack a reader: pax records that contradict their header, names that
// leave the folder, links, names that differ only in letter case, Windows device names, a folder
// and a file under one name, and sizes far beyond what follows. Each row says what the strict
// package reader and the lenient reader of the older single archives make of it, so that the package
// tests and the restore tests hold all readers to one table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "package/reader_testkit.hpp"

namespace custodex::craftedtar {

using readertest::dirElement;
using readertest::dirItem;
using readertest::fileElement;
using readertest::fileItem;
using readertest::paxItem;
using readertest::rawItem;
using readertest::sizedItem;
using readertest::tarItem;

struct craftedRow {
  std::string Name;
  std::vector<tarItem> Items;                // the entries, before a package's record
  std::vector<contentEntry> Listed;          // what a package's record says of them
  std::string PackageRefusal;                // a fragment of the strict reader's refusal; empty: accepted
  std::string LegacyRefusal;                 // the same for the single archive's reader
  std::map<std::string, std::string> Files;  // every file an accepting reader leaves, with its content
};

// A name as a quoted message shows it: every backslash (of a Windows path) doubled.
inline std::string quotedBackslashes(std::string name) {
  for (std::size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 2))
    name.insert(at, 1, '\\');
  return name;
}

inline std::string unsupportedName(const std::string& name) { return "Nepodporovaný názov \"" + name + "\""; }

inline std::string nameConflict(const std::string& first, const std::string& second) {
  return "Konflikt názvov \"" + first + "\" a \"" + second + "\"";
}

inline std::string refusedType(const std::string& name) { return "Nepodporovaný typ TAR: \"" + name + "\""; }
inline std::string refusedLegacyType(const std::string& name) {
  return "Nepodporovaná položka v archíve: \"" + name + "\"";
}

inline const std::string& innocent() {
  static const std::string data = readertest::contentOf(700, 61);
  return data;
}

// A pax extended header of close to its 1 MiB limit, made of the shortest records there are.
inline tarItem crowdedPax() {
  std::vector<std::pair<std::string, std::string>> records(200'000, {"a", ""});
  return paxItem(records);
}

// outside: an absolute folder outside every folder a reader writes to.
inline std::vector<craftedRow> craftedRows(const std::string& outside) {
  const std::string& data = innocent();
  const std::string escaped = outside + "/uniknutý.txt";
  const std::string deviceReason = ": rezervovaný názov zariadenia Windows";
  const std::string truncated = "Neočakávaný koniec archívu TAR";
  const std::int64_t overOneMiB = (std::int64_t{1} << 20) + 1;
  // A header claiming the most an octal size field holds, with nothing after it.
  const std::int64_t octalMaximum = maxOctal(tarField::kSize.Width);

  std::vector<craftedRow> rows = {
      // pax sizes govern, as the standard says; what another tool might take from the ustar field
      // never reaches the record unchecked.
      {"a pax size larger than the ustar size, the data as pax says",
       {paxItem({{"size", "700"}}), {readertest::rawHeader("správa.txt", '0', 0), data}},
       {fileElement("správa.txt", data)},
       "",
       "",
       {{"správa.txt", data}}},
      {"a pax size of 0 over data that hides a header of an escaping file",
       {paxItem({{"size", "0"}}),
        sizedItem("nevinný.txt", '0', 1024, readertest::rawHeader("../uniknutý.txt", '0', 5) + "ahoj\n")},
       {},
       unsupportedName("../uniknutý.txt"),
       unsupportedName("../uniknutý.txt"),
       {}},
      {"a pax size beyond the end of the stream",
       {paxItem({{"size", "100000"}}), {readertest::rawHeader("správa.txt", '0', 0), data}},
       {},
       truncated,
       truncated,
       {}},
      {"a pax size that is not a number",
       {paxItem({{"size", "7OO"}}), rawItem("správa.txt", '0', data)},
       {},
       "neplatná hodnota size",
       "neplatná hodnota size",
       {}},
      {"a negative pax size",
       {paxItem({{"size", "-1"}}), rawItem("správa.txt", '0', data)},
       {},
       "neplatná hodnota size",
       "neplatná hodnota size",
       {}},

      // pax paths replace a harmless ustar name.
      {"a pax path to the parent folder",
       {paxItem({{"path", "../x"}}), rawItem("nevinný.txt", '0', data)},
       {},
       unsupportedName("../x"),
       unsupportedName("../x"),
       {}},
      {"an absolute pax path",
       {paxItem({{"path", escaped}}), rawItem("nevinný.txt", '0', data)},
       {},
       unsupportedName(quotedBackslashes(escaped)),
       unsupportedName(quotedBackslashes(escaped)),
       {}},
      {"a pax path that climbs out through a folder",
       {paxItem({{"path", "a/../../x"}}), rawItem("nevinný.txt", '0', data)},
       {},
       unsupportedName("a/../../x"),
       unsupportedName("a/../../x"),
       {}},
      {"a pax path with a NUL byte",
       {paxItem({{"path", std::string("a\0/../x", 7)}}), fileItem("a", data)},
       {},
       "neplatná hodnota path",
       "neplatná hodnota path",
       {}},
      {"an empty pax path leaves the escaping ustar name",
       {paxItem({{"path", ""}}), rawItem("../x", '0', data)},
       {},
       unsupportedName("../x"),
       unsupportedName("../x"),
       {}},

      // Links of every kind, whatever they point at.
      {"a symbolic link out and a file written through it",
       {rawItem("odkaz", '2', "", outside), fileItem("odkaz/uniknutý.txt", data)},
       {},
       refusedType("odkaz"),
       refusedLegacyType("odkaz"),
       {}},
      {"a chain of symbolic links that ends outside",
       {rawItem("a", '2', "", "b"), rawItem("b", '2', "", "c"), rawItem("c", '2', "", outside),
        fileItem("a/uniknutý.txt", data)},
       {},
       refusedType("a"),
       refusedLegacyType("a"),
       {}},
      {"a symbolic link whose pax target leaves",
       {paxItem({{"linkpath", "../../.."}}), rawItem("odkaz", '2', "", "Foto"), fileItem("odkaz/x.txt", data)},
       {},
       refusedType("odkaz"),
       refusedLegacyType("odkaz"),
       {}},
      {"a hard link to a file outside",
       {rawItem("tvrdý", '1', "", escaped)},
       {},
       refusedType("tvrdý"),
       refusedLegacyType("tvrdý"),
       {}},
      {"a hard link to an earlier file, then data written through it",
       {fileItem("správa.txt", data), rawItem("tvrdý", '1', "", "správa.txt"), fileItem("tvrdý", "prepísané")},
       {},
       refusedType("tvrdý"),
       refusedLegacyType("tvrdý"),
       {}},

      // Names that one file system keeps apart and another folds together.
      {"names differing only in ASCII letter case",
       {fileItem("Foto/a.txt", data), fileItem("foto/b.txt", data)},
       {},
       nameConflict("Foto", "foto"),
       nameConflict("Foto", "foto"),
       {}},
      {"a title-case and a lower-case digraph",
       {fileItem("\u01C5.txt", data), fileItem("\u01C6.txt", data)},
       {},
       nameConflict("\u01C5.txt", "\u01C6.txt"),
       nameConflict("\u01C5.txt", "\u01C6.txt"),
       {}},
      {"the Kelvin sign and a small k",
       {fileItem("\u212A.txt", data), fileItem("k.txt", data)},
       {},
       nameConflict("\u212A.txt", "k.txt"),
       nameConflict("\u212A.txt", "k.txt"),
       {}},
      {"sharp s against SS, which simple folding keeps apart",
       {fileItem("Straße.txt", data), fileItem("STRASSE.TXT", "iný obsah")},
       {fileElement("Straße.txt", data), fileElement("STRASSE.TXT", "iný obsah")},
       "",
       "",
       {{"Straße.txt", data}, {"STRASSE.TXT", "iný obsah"}}},

      // Windows device names, which no Windows restore could create.
      {"CON",
       {fileItem("CON", data)},
       {},
       unsupportedName("CON") + deviceReason,
       unsupportedName("CON") + deviceReason,
       {}},
      {"aux.txt",
       {fileItem("aux.txt", data)},
       {},
       unsupportedName("aux.txt") + deviceReason,
       unsupportedName("aux.txt") + deviceReason,
       {}},
      {"NUL.tar in a folder",
       {dirItem("Foto"), fileItem("Foto/NUL.tar", data)},
       {},
       unsupportedName("Foto/NUL.tar") + deviceReason,
       unsupportedName("Foto/NUL.tar") + deviceReason,
       {}},
      {"a folder COM1",
       {dirItem("COM1")},
       {},
       unsupportedName("COM1") + deviceReason,
       unsupportedName("COM1") + deviceReason,
       {}},

      // One name, two meanings.
      {"a folder replaced by a file",
       {dirItem("d"), fileItem("d", data)},
       {},
       nameConflict("d", "d"),
       nameConflict("d", "d"),
       {}},
      {"a file replaced by a folder",
       {fileItem("d", data), dirItem("d")},
       {},
       nameConflict("d", "d"),
       nameConflict("d", "d"),
       {}},
      {"a folder, a file in it, and the folder again",
       {dirItem("d"), fileItem("d/x.txt", data), dirItem("d")},
       {},
       nameConflict("d", "d"),
       nameConflict("d", "d"),
       {}},
      {"the same file twice",
       {fileItem("správa.txt", data), fileItem("správa.txt", data)},
       {},
       nameConflict("správa.txt", "správa.txt"),
       nameConflict("správa.txt", "správa.txt"),
       {}},

      // Sizes and counts far beyond the stream: refused before anything of that size is held, or
      // streamed until the stream runs out.
      {"a ustar size of 8 GiB with no data",
       {sizedItem("obrovský.bin", '0', octalMaximum, "")},
       {},
       "Neplatná veľkosť TAR položky",
       truncated,
       {}},
      {"a pax size of 10^18 with no data",
       {paxItem({{"size", "999999999999999999"}}), rawItem("obrovský.bin", '0', "")},
       {},
       "Neplatná veľkosť TAR položky",
       truncated,
       {}},
      {"a package record declared beyond its limit",
       {sizedItem(".custodex/package.json", '0', 67'108'865, "")},
       {},
       "Neplatný vnútorný manifest",
       "Neplatná alebo duplicitná rezervovaná položka \".custodex/package.json\"",
       {}},
      {"an old manifest declared beyond its limit",
       {sizedItem(".custodex/manifest.json", '0', 67'108'865, "")},
       {},
       "Neplatná rezervovaná cesta",
       "Manifest prekročil limit 64 MiB",
       {}},
      {"a pax header declared beyond its limit",
       {sizedItem("PaxHeaders/x", 'x', overOneMiB, "")},
       {},
       "Rozšírená hlavička pax je príliš veľká",
       "Rozšírená hlavička pax je príliš veľká",
       {}},
      {"a GNU long name declared beyond its limit",
       {sizedItem("LongLink", 'L', overOneMiB, "")},
       {},
       refusedType("LongLink"),
       "Dlhý názov GNU je príliš veľký",
       {}},
      {"a pax header of 200,000 records before a file",
       {crowdedPax(), rawItem("správa.txt", '0', data)},
       {fileElement("správa.txt", data)},
       "",
       "",
       {{"správa.txt", data}}},
      {"two pax headers in a row",
       {paxItem({{"path", "a.txt"}}), paxItem({{"path", "b.txt"}}), fileItem("c", data)},
       {},
       "nasleduje ďalšia rozšírená hlavička",
       "nasleduje ďalšia rozšírená hlavička",
       {}},
      {"a global pax header",
       {rawItem("pax_global_header", 'g', formatPaxRecord("path", "../x"))},
       {},
       refusedType("pax_global_header"),
       refusedLegacyType("pax_global_header"),
       {}},

      // Folders whose size field claims data. Other readers read the next header right after a
      // folder's, so the entries behind it are restored (or the archive refused), never skipped.
      {"a folder whose size field claims data, then files",
       {sizedItem("Dokumenty", '5', 1536, ""), fileItem("Dokumenty/a.txt", data), fileItem("b.txt", "beta\n")},
       {},
       "Priečinok obsahuje dáta",
       "",
       {{"Dokumenty/a.txt", data}, {"b.txt", "beta\n"}}},
      {"an old-style entry named with a slash that claims data, then a file",
       {sizedItem("Staré/", '0', 1024, ""), fileItem("Staré/c.txt", data)},
       {},
       unsupportedName("Staré/"),
       "",
       {{"Staré/c.txt", data}}},
      // A sparse file stores only its data; its declared size could fill any disk. Our packages
      // never hold one; an older archive's is refused when the target cannot hold its size.
      {"a sparse file declaring a petabyte",
       {paxItem({{"GNU.sparse.major", "1"},
                 {"GNU.sparse.minor", "0"},
                 {"GNU.sparse.name", "riedky.bin"},
                 {"GNU.sparse.realsize", "1125899906842624"}}),
        rawItem("GNUSparseFile.0/riedky.bin", '0', std::string("1\n0\n5\n").append(506, '\0') + "alfa\n")},
       {},
       refusedType("GNUSparseFile.0/riedky.bin"),
       "Súbor \"riedky.bin\" má 1125.90 TB (1125899906842624 bajtov), ale na cieľovom disku zostáva voľných len",
       {}},
      {"a folder whose claimed data are zeros, with entries after them",
       {sizedItem("Prázdny", '5', 1024, std::string(1024, '\0')), fileItem("d.txt", data)},
       {},
       "Priečinok obsahuje dáta",
       "Neplatné údaje za koncom TAR",
       {}},
  };
  return rows;
}

}  // namespace custodex::craftedtar

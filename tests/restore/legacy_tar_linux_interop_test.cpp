// Older single archives as other tools write them: GNU tar's own formats with long names and link
// targets, v7 headers, sparse files in GNU's own form and in all three pax versions (restored with
// their holes kept), bsdtar's gnutar, and shapes that no tool writes on request but that GNU tar
// reads (another ustar version, no end marker, zero-padded pax numbers). Each is restored and compared byte for byte;
// the entries we still do not restore are refused with the message for an unsupported entry, and names that only appear
// after a long-name or sparse record still obey the path rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "formats/tar/pax.hpp"
#include "restore/single_restore.hpp"
#include "restore/single_restore_linux_testkit.hpp"

namespace custodex {
namespace {

using namespace singletest;

// One scratch folder per case: the source tree, the plain TAR, the archive and the target.
class caseFolder {
 public:
  // Only the target is made here. Each Make creates the source tree it needs, and cases that write
  // their TAR bytes by hand have no source at all.
  caseFolder() { fs::create_directory(target()); }
  fs::path source() const { return dir_.path() / "zdroj"; }
  fs::path plain() const { return dir_.path() / u8"archív.tar"; }
  fs::path archive() const { return dir_.path() / u8"archív.tar.age"; }
  fs::path target() const { return dir_.path() / u8"cieľ"; }

  // Encrypts plain() first, so Make must have finished writing it. A refusal therefore concerns
  // the TAR inside a well-formed encrypted file.
  Result<restoreResult> restore() const {
    encryptCheaply(plain(), archive());
    return restoreWithVerification(Context(), archive(), target(), kPassphrase, {});
  }

 private:
  tempDir dir_ = scratch();
};

std::string outcomeText(const Result<restoreResult>& r) { return r ? "<success>" : r.error().message(); }

// --- sources for the tools ---

const std::string kLongFolder = "Dlhé názvy účtovných dokladov";
// The name field of a TAR header holds 100 bytes and the run of x alone takes 120, so the gnu
// formats have to store this name in a record of its own.
const std::string kLongFile = kLongFolder + "/faktúra-" + std::string(120, 'x') + ".txt";  // over 100 bytes
// 3000 bytes fill five blocks of 512 and part of a sixth, so the reader must also skip 72 bytes of
// padding to find the next header.
const tree kLongNames = {{kLongFolder, "<folder>"}, {kLongFile, contentOf(3000, 1)}, {"krátky.txt", "krátky\n"}};
// The v7 header has neither a prefix field nor long-name records, so these names stay well below
// 100 bytes.
const tree kShortNames = {{"Doklady", "<folder>"}, {"Doklady/zmluva.txt", contentOf(700, 2)}, {"prázdny", "<folder>"}};

// A file with holes at its start and in its middle, written so that the file system keeps them.
const std::string kSparseName = "riedky.bin";
// What the sparse file reads as: 1 MiB of zeros, 9 bytes of text (č takes two), 2 MiB of zeros and
// 6 more bytes, 3145743 in all. It must match what makeSparse builds step by step.
const std::string kSparseContent = std::string(1 << 20, '\0') + "začiatok" + std::string(2 << 20, '\0') + "koniec";

void makeSparse(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path file = folder / kSparseName;
  writeFile(file, "");
  // Growing a file this way writes no data, so the new megabyte is a hole wherever the file system
  // supports them. Writing zeros instead would fill it with real blocks.
  fs::resize_file(file, 1 << 20);
  // Append mode keeps the hole and writes behind it; opening with "wb" would cut the file back to
  // nothing.
  std::FILE* out = std::fopen(file.c_str(), "ab");
  ASSERT_NE(out, nullptr);
  std::fputs("začiatok", out);
  // Closing flushes the buffered text. Otherwise file_size below could miss it, and the second
  // hole would begin in the wrong place.
  std::fclose(out);
  fs::resize_file(file, fs::file_size(file) + (2 << 20));
  out = std::fopen(file.c_str(), "ab");
  ASSERT_NE(out, nullptr);
  std::fputs("koniec", out);
  std::fclose(out);
  // Reads the file back, so that a mistake in the steps above is not blamed on the restore later.
  ASSERT_EQ(readFile(file), kSparseContent);
}

void tarFolder(const std::string& program, const std::vector<std::string>& options, const fs::path& folder,
               const fs::path& out) {
  std::vector<std::string> args = options;
  // The folder must come before ".", since -C applies to the names after it. Packing "." makes the
  // member names start with "./", which is why the expected messages for links below contain it.
  for (const std::string& a : {std::string("-C"), folder.string(), std::string("-cf"), out.string(), std::string(".")})
    args.push_back(a);
  runTool(program, args);
}

// GNU tar writes sparse records only where the file system reports holes; without them a sparse row
// would test nothing.
void expectSparseRecords(const fs::path& plain, std::string_view marker) {
  // A fatal failure leaves only this helper. The test loops ask HasFatalFailure() after Make to
  // stop there too.
  ASSERT_NE(readFile(plain).find(marker), std::string::npos) << "no " << marker << " in " << plain;
}

// GNU's own sparse entry: a header of type "S" in GNU's "ustar  " form.
void expectOldGnuSparse(const fs::path& plain) {
  const std::string bytes = readFile(plain);
  bool found = false;
  // Headers start on 512-byte boundaries, so checking each block start is enough. File data is
  // walked over as well, hence the test of both the type at 156 and the magic at 257. The explicit
  // length 8 keeps the closing NUL in the comparison.
  for (std::size_t at = 0; at + 512 <= bytes.size() && !found; at += 512)
    found = bytes[at + 156] == 'S' && bytes.compare(at + 257, 8, std::string("ustar  \0", 8)) == 0;
  ASSERT_TRUE(found) << "no GNU sparse header in " << plain;
}

// The holes of a restored sparse file stay holes: it takes far less room than its size.
void expectHoles(const fs::path& file) {
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
  // st_blocks counts units of 512 bytes whatever the block size of the file system. For 3145743
  // bytes the limit is 393217, far above what two short pieces of text need and far below a file
  // written out in full.
  EXPECT_LT(st.st_blocks * 512, st.st_size / 8) << file << " takes " << st.st_blocks * 512 << " bytes";
}

// --- hand-made bytes, for shapes no tool writes on request ---

constexpr std::string_view kUstar00{
    "ustar\0"
    "00",
    8};

// The width includes the closing NUL: octal(0644, 8) gives "0000644" and NUL. The value must fit
// into width - 1 digits, because further digits would be cut off at the right.
std::string octal(std::int64_t value, std::size_t width) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
  return std::string(digits, width - 1) + '\0';
}

// Puts each field at its fixed ustar offset. The name may take at most 100 bytes, or the mode
// written next would overwrite its end. The size is whatever the caller claims; it is not compared
// with any data, which lets cases build headers that promise more or less than follows.
std::string headerBlock(std::string_view name, char type, std::int64_t size, std::string_view magic = kUstar00,
                        std::string_view prefix = {}) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 8, octal(0644, 8));
  h.replace(108, 8, octal(0, 8));
  h.replace(116, 8, octal(0, 8));
  h.replace(124, 12, octal(size, 12));
  h.replace(136, 12, octal(1600000000, 12));
  h[156] = type;
  // The eight bytes cover magic and version together, so one argument selects ustar or GNU's own
  // form.
  h.replace(257, magic.size(), magic);
  h.replace(345, prefix.size(), prefix);
  // The checksum is defined with its own field read as eight spaces, so they must be in place
  // before adding up. It comes last because a later change to any field would make it wrong.
  h.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  // Bytes are added as unsigned; as signed char, accented letters in a name would lower the sum.
  for (unsigned char c : h) sum += c;
  // Six digits, NUL and a space fill the eight bytes. Six octal digits reach 262143, and the
  // largest possible sum is 512 * 255 = 130560.
  h.replace(148, 8, octal(sum, 7) + ' ');
  return h;
}

// Rounds up to whole blocks: 5 bytes become 512, 512 stay 512, and empty data stays empty with no
// block added.
std::string padded(std::string data) {
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

std::string member(std::string_view name, char type, const std::string& data, std::string_view magic = kUstar00) {
  return headerBlock(name, type, static_cast<std::int64_t>(data.size()), magic) + padded(data);
}

// An 'x' entry describes the entry right after it, so this must be placed directly before the
// header it is meant to change.
std::string paxMember(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string text;
  for (const auto& [key, value] : records) text += formatPaxRecord(key, value);
  return member("PaxHeaders/položka", 'x', text);
}

// Two blocks of zeros, 2 * 512 bytes, close a TAR archive.
const std::string kEndMarker(1024, '\0');

// --- archives that must restore ---

struct restoredCase {
  std::string Label;
  // Has to leave a finished TAR at plain(). It may use fatal assertions, which the loop checks
  // for.
  std::function<void(const caseFolder&)> Make;
  tree Expected;
};

TEST(LegacyTarDialects, ArchivesOtherReadersTakeAreRestoredExactly) {
  // With these zeros "5" has 21 digits, more than any 64-bit number needs, so a reader that judges
  // overflow by the count of digits would refuse a value that is simply 5.
  const std::string zeros20(20, '0');
  const std::vector<restoredCase> cases = {
      {"GNU tar, gnu format, long names",
       [](const caseFolder& c) {
         makeTree(c.source(), kLongNames);
         tarFolder("tar", {"--format=gnu"}, c.source(), c.plain());
       },
       kLongNames},
      {"GNU tar, oldgnu format, long names",
       [](const caseFolder& c) {
         makeTree(c.source(), kLongNames);
         tarFolder("tar", {"--format=oldgnu"}, c.source(), c.plain());
       },
       kLongNames},
      {"bsdtar, gnutar format, long names",
       [](const caseFolder& c) {
         makeTree(c.source(), kLongNames);
         tarFolder("bsdtar", {"--format=gnutar"}, c.source(), c.plain());
       },
       kLongNames},
      {"GNU tar, v7 format",
       [](const caseFolder& c) {
         makeTree(c.source(), kShortNames);
         tarFolder("tar", {"--format=v7"}, c.source(), c.plain());
       },
       kShortNames},
      {"GNU tar, gnu format, a time before 1970 in base-256",
       [](const caseFolder& c) {
         makeTree(c.source(), kShortNames);
         // Must run between making the tree and packing it. A time before 1970 is negative, which
         // the octal field cannot express, so GNU tar falls back to its binary form.
         runTool("touch", {"-d", "1960-01-01", (c.source() / "Doklady/zmluva.txt").string()});
         tarFolder("tar", {"--format=gnu"}, c.source(), c.plain());
       },
       kShortNames},
      {"GNU tar, pax sparse 0.0",
       [](const caseFolder& c) {
         makeSparse(c.source());
         tarFolder("tar", {"--format=posix", "--sparse", "--sparse-version=0.0"}, c.source(), c.plain());
         // Version 0.0 repeats this key for each piece of data, 0.1 puts the map into one record,
         // and 1.0 moves it to the front of the file's data. Each row looks for a key of its own
         // version.
         expectSparseRecords(c.plain(), "GNU.sparse.offset=");
       },
       {{kSparseName, kSparseContent}}},
      {"GNU tar, pax sparse 0.1",
       [](const caseFolder& c) {
         makeSparse(c.source());
         tarFolder("tar", {"--format=posix", "--sparse", "--sparse-version=0.1"}, c.source(), c.plain());
         expectSparseRecords(c.plain(), "GNU.sparse.map=");
       },
       {{kSparseName, kSparseContent}}},
      {"GNU tar, gnu format, an old GNU sparse entry",
       [](const caseFolder& c) {
         makeSparse(c.source());
         tarFolder("tar", {"--format=gnu", "--sparse"}, c.source(), c.plain());
         // The gnu format has no pax records to search for, so the header type is checked instead.
         expectOldGnuSparse(c.plain());
       },
       {{kSparseName, kSparseContent}}},
      {"GNU tar, pax sparse 1.0",
       [](const caseFolder& c) {
         makeSparse(c.source());
         tarFolder("tar", {"--format=posix", "--sparse", "--sparse-version=1.0"}, c.source(), c.plain());
         expectSparseRecords(c.plain(), "GNU.sparse.major=1");
       },
       {{kSparseName, kSparseContent}}},
      {"ustar magic with version NUL NUL, name in the prefix",
       [](const caseFolder& c) {
         // The reader has to join prefix, "/" and name. The folder has no entry of its own and
         // must be made from the path.
         writeFile(c.plain(),
                   headerBlock("zmluva.txt", '0', 5, {"ustar\0\0\0", 8}, kLongFolder) + padded("alfa\n") + kEndMarker);
       },
       {{kLongFolder, "<folder>"}, {kLongFolder + "/zmluva.txt", "alfa\n"}}},
      {"no end marker",
       [](const caseFolder& c) {
         writeFile(c.plain(), member("a.txt", '0', "alfa\n") + member("b.txt", '0', "beta\n"));
       },
       {{"a.txt", "alfa\n"}, {"b.txt", "beta\n"}}},
      {"pax size and mtime with 20 leading zeros",
       [&](const caseFolder& c) {
         // The header claims 0 bytes and the pax record 5. The record must win, or the block with
         // "alfa" would be taken for the next header.
         writeFile(c.plain(), paxMember({{"size", zeros20 + "5"}, {"mtime", zeros20 + "1600000000"}}) +
                                  headerBlock("a.txt", '0', 0) + padded("alfa\n") + kEndMarker);
       },
       {{"a.txt", "alfa\n"}}},
  };
  for (const restoredCase& c : cases) {
    SCOPED_TRACE(c.Label);
    caseFolder folder;
    c.Make(folder);
    // Without this, the loop would go on to restore an archive that was never finished.
    if (::testing::Test::HasFatalFailure()) return;
    runTool("tar", {"-tf", folder.plain().string()});  // the archive is one GNU tar reads as it stands
    const Result<restoreResult> result = folder.restore();
    if (!result) {
      ADD_FAILURE() << result.error().message();
      // A refusal is recorded and the remaining dialects still run; the lines below need a result
      // with a value.
      continue;
    }
    EXPECT_EQ(treeOf(result->Output), listingOf(c.Expected));
    // The comparison above cannot tell a hole from written zeros, so the space on disk is checked
    // separately.
    if (c.Expected.contains(kSparseName)) expectHoles(fs::path(result->Output) / kSparseName);
    const auto files =
        std::count_if(c.Expected.begin(), c.Expected.end(), [](const auto& i) { return i.second != "<folder>"; });
    EXPECT_EQ(result->Files, files);
  }
}

// --- archives that must be refused ---

struct refusedCase {
  std::string Label;
  // Make has the same duty as in the cases above: a finished TAR at plain(), here one that must
  // not restore.
  std::function<void(const caseFolder&)> Make;
  std::string Message;
};

TEST(LegacyTarDialects, EntriesWeDoNotRestoreAreRefusedForWhatTheyAre) {
  const std::string linkName = kLongFolder + "/odkaz-" + std::string(110, 'y');
  // Returns the Make step for one tool. The inner lambda copies its captures, because it is called
  // after program and format have gone out of scope.
  const auto longLink = [linkName](const std::string& program, const std::string& format) {
    return [=](const caseFolder& c) {
      makeTree(c.source(), {{kLongFolder, "<folder>"}});
      // The target does not exist and need not. At 130 bytes it exceeds the 100-byte link field,
      // so both name and target need long records before the link's own header.
      fs::create_symlink(std::string(130, 't'), c.source() / linkName);
      tarFolder(program, {format}, c.source(), c.plain());
    };
  };
  const std::string unsupported = "Obnova zlyhala: Nepodporovaná položka v archíve: ";
  // A version 1.0 map is a list of decimal lines, starting with the number of pieces. This one
  // promises 99999999 and grows past 1200 KiB, so it crosses the 1 MiB limit long before the
  // promised count is reached.
  std::string bigMap = "99999999\n";
  while (bigMap.size() < (1200 << 10)) bigMap += "1\n";
  const std::vector<refusedCase> cases = {
      {"GNU tar: a symbolic link with a long name and a long target", longLink("tar", "--format=gnu"),
       unsupported + "\"./" + linkName + "\""},
      {"bsdtar gnutar: the same link", longLink("bsdtar", "--format=gnutar"), unsupported + "\"./" + linkName + "\""},
      {"GNU tar: a volume label",
       [](const caseFolder& c) {
         makeTree(c.source(), kShortNames);
         tarFolder("tar", {"--format=gnu", "-V", "Záloha 2019"}, c.source(), c.plain());
       },
       unsupported + "\"Záloha 2019\""},
      {"GNU tar: the second volume of a multi-volume archive",
       [](const caseFolder& c) {
         writeFile(c.source() / u8"veľký", contentOf(30000, 3));
         const fs::path first = c.source().parent_path() / u8"zväzok1.tar";
         // -L 20 limits a volume to 20 * 1024 = 20480 bytes, so the 30000-byte file runs over into
         // the second -f, which is plain(). That archive begins in the middle of the file.
         runTool("tar", {"--format=gnu", "-c", "-M", "-L", "20", "-f", first.string(), "-f", c.plain().string(), "-C",
                         c.source().string(), "veľký"});
       },
       unsupported + "\"veľký\""},
      {"a long name leaving the target",
       [](const caseFolder& c) {
         // The name in the record replaces the harmless one in the header after it, so the path
         // rules must be applied to the joined result. The data is 11 characters and a NUL, hence
         // 12.
         writeFile(c.plain(), member("././@LongLink", 'L', std::string("../mimo.txt\0", 12), {"ustar  \0", 8}) +
                                  member("neškodný.txt", '0', "alfa\n", {"ustar  \0", 8}) + kEndMarker);
       },
       "Obnova zlyhala: Nepodporovaný názov \"../mimo.txt\": nebezpečná časť cesty"},
      {"a sparse file's real name leaving the target",
       [](const caseFolder& c) {
         // The map "1, 0, 5" means one piece at offset 0 of length 5 and fills a block before the
         // data. It is valid, so the real name in the record is the only reason to refuse.
         writeFile(c.plain(), paxMember({{"GNU.sparse.major", "1"},
                                         {"GNU.sparse.minor", "0"},
                                         {"GNU.sparse.name", "../mimo.txt"},
                                         {"GNU.sparse.realsize", "5"}}) +
                                  member("GNUSparseFile.1/neškodný.txt", '0', padded("1\n0\n5\n") + "alfa\n") +
                                  kEndMarker);
       },
       "Obnova zlyhala: Nepodporovaný názov \"../mimo.txt\": nebezpečná časť cesty"},
      {"a long name over 1 MiB",
       [](const caseFolder& c) {
         // No data follows the header, so this message can come only from the claimed size of
         // 1048577, before any name is read.
         writeFile(c.plain(), headerBlock("././@LongLink", 'L', (1 << 20) + 1, {"ustar  \0", 8}));
       },
       "Obnova zlyhala: Dlhý názov GNU je príliš veľký"},
      {"a sparse map reaching past the real size",
       [](const caseFolder& c) {
         // The map asks for 10 bytes at offset 0 and 10 bytes are stored, but the real size is 5.
         // Only the comparison with the real size can find the fault.
         writeFile(c.plain(),
                   paxMember({{"GNU.sparse.size", "5"}, {"GNU.sparse.numblocks", "1"}, {"GNU.sparse.map", "0,10"}}) +
                       member("a.bin", '0', "alfa\nbeta\n") + kEndMarker);
       },
       "Obnova zlyhala: Poškodený riedky súbor v archíve TAR: úsek presahuje veľkosť súboru"},
      {"a sparse map over 1 MiB",
       [&](const caseFolder& c) {
         writeFile(c.plain(),
                   paxMember({{"GNU.sparse.major", "1"}, {"GNU.sparse.minor", "0"}, {"GNU.sparse.realsize", "5"}}) +
                       member("a.bin", '0', bigMap) + kEndMarker);
       },
       "Obnova zlyhala: Poškodený riedky súbor v archíve TAR: mapa je príliš veľká"},
  };
  for (const refusedCase& c : cases) {
    SCOPED_TRACE(c.Label);
    caseFolder folder;
    c.Make(folder);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(outcomeText(folder.restore()), c.Message);
    // Some faults appear only after extraction has a header or a map in hand, and even then
    // nothing may stay in the target.
    EXPECT_TRUE(namesIn(folder.target()).empty());
  }
}

}  // namespace
}  // namespace custodex

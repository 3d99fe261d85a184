#include "base/system_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/format.hpp"
#include "testing/slovak_text.hpp"

namespace custodex {
namespace {

// Every system error reads "<Slovak operation> <path>: <Slovak cause> (<the system's own text>)",
// for the operations and codes that the platform layers meet, and keeps what the program tests by.
TEST(SystemText, SystemErrorsReadInSlovakWithTheSystemsTextInParentheses) {
  const struct {
    std::string_view Op;
    int Code;
    std::string_view Slovak;  // without the system's text
  } cases[] = {
      {"write", ENOSPC, "Zápis do cieľ.txt: na disku nie je dosť miesta"},
#ifdef EDQUOT
      {"write", EDQUOT, "Zápis do cieľ.txt: prekročená kvóta na disku"},
#endif
      {"write", EFBIG, "Zápis do cieľ.txt: súbor je príliš veľký pre toto úložisko"},
      {"sync", EIO, "Dokončenie zápisu cieľ.txt: chyba vstupu/výstupu zariadenia"},
      {"read", EIO, "Čítanie cieľ.txt: chyba vstupu/výstupu zariadenia"},
      {"open", ENOENT, "Otvorenie cieľ.txt: súbor alebo priečinok neexistuje"},
      {"openat", EACCES, "Otvorenie cieľ.txt: prístup odmietnutý"},
      {"unlinkat", EPERM, "Odstránenie cieľ.txt: operácia nie je povolená"},
      {"mkdir", EEXIST, "Vytvorenie priečinka cieľ.txt: súbor alebo priečinok už existuje"},
      {"mkdirat", EROFS, "Vytvorenie priečinka cieľ.txt: úložisko je iba na čítanie"},
      {"fstatat", EINVAL, "Zistenie údajov o cieľ.txt: neplatný názov alebo údaj"},
      {"stat", ENOTDIR, "Zistenie údajov o cieľ.txt: nie je to priečinok"},
      {"lstat", ENAMETOOLONG, "Zistenie údajov o cieľ.txt: názov alebo cesta je príliš dlhá"},
      {"rename", EXDEV, "Premenovanie cieľ.txt: presun na iné úložisko nie je možný"},
      {"renameat", ENOTEMPTY, "Premenovanie cieľ.txt: priečinok nie je prázdny"},
      {"readdir", EMFILE, "Čítanie priečinka cieľ.txt: príliš veľa otvorených súborov"},
      {"close", EBADF, "Zatvorenie cieľ.txt: súbor nie je otvorený"},
      {"realpath", ELOOP,
       "Zistenie skutočnej cesty cieľ.txt: symbolický odkaz tu nie je povolený alebo je ich príliš veľa"},
      {"flock", EWOULDBLOCK, "Uzamknutie cieľ.txt: je dočasne obsadený, napríklad iným programom"},
      {"start", ENOEXEC, "Spustenie programu cieľ.txt: súbor nie je spustiteľný program"},
      {"pipe", EPIPE, "Prepojenie s programom cieľ.txt: program prestal prijímať údaje"},
      {"seek", EOVERFLOW, "Posun v súbore cieľ.txt: hodnota je príliš veľká"},
      // A code the table does not know still says what was done, and the system's words tell the rest.
      {"chmod", ECHILD, "Zmena oprávnení cieľ.txt: systémová chyba"},
      // A text that is already the program's own stays as it is.
      {"Načítanie ikony", ENOMEM, "Načítanie ikony cieľ.txt: nedostatok pamäte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Op) + " " + std::to_string(c.Code));
    const Error err = errorf("Príprava zlyhala: %w", makeSystemError(std::string(c.Op), "cieľ.txt", c.Code));
    EXPECT_EQ(err.message(), "Príprava zlyhala: " + std::string(c.Slovak) + " (" + std::strerror(c.Code) + ")");
    EXPECT_EQ(testing::englishOutsideParentheses(err.message()), std::vector<std::string>{});
    const systemError* kept = as<systemError>(err);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Op, c.Op);
    EXPECT_EQ(kept->Path, "cieľ.txt");
    EXPECT_EQ(kept->Code, c.Code);
  }
  EXPECT_TRUE(isNotExist(makeSystemError("open", "a", ENOENT)));
  EXPECT_TRUE(isExist(makeSystemError("mkdir", "a", EEXIST)));
  // Without a path, no double space.
  EXPECT_EQ(makeSystemError("write", "", EPIPE).message(),
            std::string("Zápis do: program prestal prijímať údaje (") + std::strerror(EPIPE) + ")");
}

// A path is shown with the separator of the system it is read on, throughout.
TEST(SystemText, PathsUseThePlatformsSeparator) {
#ifdef _WIN32
  const std::string shown = "Z:\\Zmluvy\\2024\\nájom.txt";
#else
  const std::string shown = "Z:\\Zmluvy/2024/nájom.txt";
#endif
  EXPECT_EQ(makeSystemError("open", "Z:\\Zmluvy/2024/nájom.txt", ENOENT).message(),
            "Otvorenie " + shown + ": súbor alebo priečinok neexistuje (" + std::strerror(ENOENT) + ")");
}

TEST(SystemText, RefusedAccessGetsTheAdviceAndStaysRecognisable) {
  const Error denied = errorf("Balík: %w", makeSystemError("open", "archive-000000001.tar", EACCES));
  const Error advised = withReadAsOwnerAdvice(denied);
  EXPECT_EQ(advised.message(), std::string("Balík: Otvorenie archive-000000001.tar: prístup odmietnutý (") +
                                   std::strerror(EACCES) + "). Disk čítajte ako jeho vlastník alebo ako správca.");
  EXPECT_TRUE(isAccessDenied(advised));
  EXPECT_EQ(as<systemError>(advised)->Code, EACCES);
  EXPECT_TRUE(isAccessDenied(makeSystemError("unlinkat", "x", EPERM)));

  // Anything else passes unchanged, identity and all.
  for (const Error& other : {makeSystemError("read", "/media/disk/a.tar", EIO), Error("Balík je poškodený"),
                             errorf("Čítanie: %w", errContextCanceled)}) {
    SCOPED_TRACE(other.message());
    EXPECT_FALSE(isAccessDenied(other));
    EXPECT_TRUE(withReadAsOwnerAdvice(other).sameAs(other));
  }
}

// The cancellation of a long operation is a text a person may see inside another message.
TEST(SystemText, CancellationReadsInSlovak) {
  EXPECT_EQ(errContextCanceled.message(), "Operácia bola zrušená");
  EXPECT_EQ(testing::englishOutsideParentheses(errContextCanceled.message()), std::vector<std::string>{});
  // The helper itself catches what it is there for.
  EXPECT_EQ(testing::englishOutsideParentheses("Obnova: write /x: No space left on device (detail)"),
            (std::vector<std::string>{"write", "space", "left", "device"}));
  EXPECT_EQ(testing::englishOutsideParentheses("Zápis do /x: na disku nie je dosť miesta (No space left on device)"),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace custodex

// The age interoperability vectors of the C2SP CCTV collection (tests/data/age-cctv, see its README.md), every one.
//
// What we accept, and why:
// - Vectors with a passphrase (scrypt) and no armor: our decryptor must give exactly the expected
//   result: success with the payload, "no match", "HMAC failure", "header failure", or "payload
//   failure" after releasing exactly the expected plaintext.
// - Vectors for X25519 and the hybrid post-quantum recipients: we decrypt only with a passphrase, so
//   opening them must fail, never succeed. Their header, MAC and payload layers still test ours: with
//   the vector's file key the header MAC and the payload are checked directly.
// - Armored (PEM) vectors: we read binary age only; every one of them must be refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "formats/age/age.hpp"
#include "formats/age/age_testing.hpp"
#include "formats/age/header.hpp"
#include "formats/crypto/crypto.hpp"
#include "testing/locations.hpp"
#include "testing/process.hpp"

namespace custodex::age {
namespace {

using namespace testkit;

struct cctvVector {
  std::string Name;
  std::string Expect;
  std::string Payload;  // hex SHA-256 of all plaintext released, when given
  std::optional<fileKey> Key;
  std::vector<std::string> Passphrases;
  bool Identity = false;  // needs an X25519 or hybrid identity
  bool Armored = false;
  bool Compressed = false;  // File is still a zlib stream
  Bytes File;
};

std::filesystem::path vectorFolder() { return custodex::testing::testData("age-cctv"); }

// Inflates zlib streams in place, all in one Python process: each goes in and comes back as its
// length in decimal, a line feed and its bytes.
void inflateAll(const std::vector<Bytes*>& streams) {
  std::string input;
  for (const Bytes* s : streams) input += std::to_string(s->size()) + "\n" + std::string(asText(*s));
  const auto result =
      custodex::testing::runProcess("python3",
                                    {"-c",
                                     "import sys, zlib\n"
                                     "data, at = sys.stdin.buffer.read(), 0\n"
                                     "while at < len(data):\n"
                                     "    end = data.index(b'\\n', at); n = int(data[at:end]); at = end + 1 + n\n"
                                     "    out = zlib.decompress(data[end + 1:at])\n"
                                     "    sys.stdout.buffer.write(b'%d\\n' % len(out) + out)\n"},
                                    input);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string_view out = result.out;
  for (Bytes* s : streams) {
    const std::size_t end = out.find('\n');
    ASSERT_NE(end, std::string_view::npos);
    const std::size_t n = std::stoul(std::string(out.substr(0, end)));
    const std::string_view bytes = out.substr(end + 1, n);
    s->assign(bytes.begin(), bytes.end());
    out = out.substr(end + 1 + n);
  }
}

cctvVector parseVector(const std::filesystem::path& path) {
  const Bytes raw = readFile(path);
  const std::string_view text = asText(raw);
  const std::size_t blank = text.find("\n\n");
  EXPECT_NE(blank, std::string_view::npos) << path;
  cctvVector v;
  v.Name = path.filename().string();
  std::string_view headerText = text.substr(0, blank + 1);
  while (!headerText.empty()) {
    const std::size_t end = headerText.find('\n');
    const std::string_view line = headerText.substr(0, end);
    headerText = headerText.substr(end + 1);
    const std::size_t colon = line.find(": ");
    EXPECT_NE(colon, std::string_view::npos) << v.Name << ": " << line;
    const std::string_view key = line.substr(0, colon);
    const std::string value(line.substr(colon + 2));
    if (key == "expect") {
      v.Expect = value;
    } else if (key == "payload") {
      v.Payload = value;
    } else if (key == "file key") {
      const Bytes k = hexDecode(value).value();
      v.Key.emplace();
      std::copy_n(k.begin(), v.Key->size(), v.Key->begin());
    } else if (key == "passphrase") {
      v.Passphrases.push_back(value);
    } else if (key == "identity") {
      v.Identity = true;
    } else if (key == "armored") {
      v.Armored = value == "yes";
    } else if (key == "compressed") {
      EXPECT_EQ(value, "zlib") << v.Name;
      v.Compressed = true;
    } else {
      EXPECT_EQ(key, "comment") << v.Name << ": a key we do not know";
    }
  }
  v.File.assign(raw.begin() + static_cast<std::ptrdiff_t>(blank + 2), raw.end());
  return v;
}

const std::vector<cctvVector>& vectors() {
  static const std::vector<cctvVector> all = [] {
    std::vector<cctvVector> out;
    for (const auto& entry : std::filesystem::directory_iterator(vectorFolder())) {
      const std::string name = entry.path().filename().string();
      if (name == "LICENSE" || name == "README.md") continue;
      out.push_back(parseVector(entry.path()));
    }
    std::sort(out.begin(), out.end(), [](const cctvVector& a, const cctvVector& b) { return a.Name < b.Name; });
    std::vector<Bytes*> compressed;
    for (cctvVector& v : out)
      if (v.Compressed) compressed.push_back(&v.File);
    inflateAll(compressed);
    return out;
  }();
  return all;
}

// What our decryptor made of a file, in the vectors' words, and the plaintext it released.
struct verdict {
  std::string Result;
  std::string Reason;  // our message, for the failure output
  Bytes Released;
};

std::string categoryOfOpenFailure(const Error& err) {
  const std::string prefix = errWrongPassword.message() + ": ";
  if (!is(err, errWrongPassword) || !err.message().starts_with(prefix)) return "unwrapped failure";
  const std::string reason = err.message().substr(prefix.size());
  if (reason == "nesprávne heslo" || reason.starts_with("súbor nie je zašifrovaný heslom")) return "no match";
  if (reason == "hlavička age: kontrolný kód (MAC) nesúhlasí") return "HMAC failure";
  if (reason.starts_with("hlavička age: ")) return "header failure";
  return "unexpected failure";
}

verdict judge(Result<decryptor> opened) {
  if (!opened) return {categoryOfOpenFailure(opened.error()), opened.error().message(), {}};
  readOutcome got = readToEnd(*opened, 1000);
  if (got.Failure) return {"payload failure", got.Failure->message(), std::move(got.Plain)};
  return {"success", "", std::move(got.Plain)};
}

void expectVerdict(const cctvVector& v, const verdict& got, const std::string& expected) {
  EXPECT_EQ(got.Result, expected) << v.Name << ": " << got.Reason;
  if (!v.Payload.empty() && (expected == "success" || expected == "payload failure")) {
    EXPECT_EQ(hexEncode(crypto::sha256(got.Released)), v.Payload) << v.Name;
  }
}

TEST(CctvVectors, AllAreReadAndKnown) {
  ASSERT_EQ(vectors().size(), 143u);
  std::map<std::string, int> kinds;
  for (const cctvVector& v : vectors()) {
    ++kinds[v.Expect];
    EXPECT_TRUE(!v.Passphrases.empty() || v.Identity || v.Name == "armor_empty" || v.Name == "empty") << v.Name;
  }
  EXPECT_EQ(kinds.size(), 6u);
  for (const char* kind : {"success", "no match", "HMAC failure", "header failure", "payload failure", "armor failure"})
    EXPECT_GT(kinds[kind], 0) << kind;
}

TEST(CctvVectors, PassphraseVectorsGiveExactlyTheExpectedResult) {
  int checked = 0;
  for (const cctvVector& v : vectors()) {
    if (v.Passphrases.empty() || v.Armored) continue;
    for (const std::string& passphrase : v.Passphrases) {
      SCOPED_TRACE(v.Name + " with " + passphrase);
      MemoryReader in(v.File);
      expectVerdict(v, judge(decryptor::open(in, passphrase)), v.Expect);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 26);  // 25 vectors; scrypt_double has two passphrases
}

// Mixed with a passphrase or not, a file for another kind of recipient does not open with one.
TEST(CctvVectors, OtherRecipientsNeverOpenWithAPassphrase) {
  for (const cctvVector& v : vectors()) {
    if (!v.Identity || v.Armored) continue;
    SCOPED_TRACE(v.Name);
    for (const std::string& passphrase : {std::string("password"), std::string("hunter2")}) {
      MemoryReader in(v.File);
      const verdict got = judge(decryptor::open(in, passphrase));
      EXPECT_TRUE(got.Result == "no match" || got.Result == "header failure") << got.Result << ": " << got.Reason;
    }
  }
}

TEST(CctvVectors, ArmoredFilesAreRefused) {
  int checked = 0;
  for (const cctvVector& v : vectors()) {
    if (!v.Armored) continue;
    SCOPED_TRACE(v.Name);
    MemoryReader in(v.File);
    const verdict got = judge(decryptor::open(in, v.Passphrases.empty() ? "password" : v.Passphrases.front()));
    EXPECT_EQ(got.Result, "header failure") << got.Reason;
    ++checked;
  }
  EXPECT_EQ(checked, 33);
}

// Header failures of these vectors lie in the X25519 or ML-KEM arguments or body, which only those
// identities read; to our generic header parser they are well formed.
bool failsInsideItsRecipient(const cctvVector& v) {
  return v.Expect == "header failure" && (v.Name.starts_with("x25519_") || v.Name.starts_with("hybrid_"));
}

TEST(CctvVectors, OtherRecipientsCheckOurHeaderMacAndPayloadWithTheFileKey) {
  int checked = 0;
  for (const cctvVector& v : vectors()) {
    // Those with a passphrase as well are judged whole, with it, above.
    if (!v.Identity || !v.Passphrases.empty() || v.Armored || failsInsideItsRecipient(v)) continue;
    SCOPED_TRACE(v.Name);
    ASSERT_TRUE(v.Key.has_value());
    if (v.Expect == "no match") {
      // The stanza does not unwrap for its identity; the header itself is sound.
      EXPECT_TRUE(parseHeader(v.File, true).has_value());
    } else {
      MemoryReader in(v.File);
      expectVerdict(v, judge(decryptor::openWithFileKey(in, *v.Key)), v.Expect);
    }
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace custodex::age

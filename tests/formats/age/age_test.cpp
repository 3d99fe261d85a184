/*
 * Checks the age encryptor and decryptor in memory, from header layout and file size to the
 * plaintext released before damage is met. The tests write through a `MemoryWriter`, alter or cut
 * the bytes where needed, and read them back through a `MemoryReader` with `decryptor::open` or
 * `openWithFileKey`. Opening failures must read as `errWrongPassword`, while source errors and
 * damaged payloads must not. Two small doubles, `failingWriter` and `failingReader`, supply I/O
 * errors. An encryptor has to be closed before its output is a complete file, because the final
 * chunk carries a mark of its own.
 */
#include "formats/age/age.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/format.hpp"
#include "formats/age/age_testing.hpp"
#include "formats/age/base64.hpp"
#include "formats/age/header.hpp"
#include "formats/age/scrypt_stanza.hpp"

namespace custodex::age {
namespace {

using namespace testkit;

constexpr std::string_view kPassphrase = "správne heslo";

// The product's settings: one scrypt stanza at work factor 18, the 150-byte header, and the size
// 150 + 16 + L + 16 * ceil(L / 65536).
TEST(Encryptor, WritesTheFixedHeaderAtWorkFactor18) {
  // One byte over a chunk gives a full chunk and a final chunk of one byte, hence two 16-byte tags
  // below: 150 + 16 + 65537 + 32 = 65735.
  const Bytes plain = pattern(kChunkSize + 1);
  MemoryWriter out;
  auto enc = encryptor::open(out, kPassphrase);
  // The streamed message is evaluated only when the assertion fails, so `error()` is not touched
  // on a result that holds a value.
  ASSERT_TRUE(enc.has_value()) << enc.error().message();
  ASSERT_TRUE(enc->write(plain).has_value());
  ASSERT_TRUE(enc->close().has_value());

  ASSERT_EQ(out.data.size(), 150 + 16 + plain.size() + 16 * 2);
  auto h = parseHeader(out.data, true);
  ASSERT_TRUE(h.has_value()) << h.error().message();
  EXPECT_EQ(h->Size, 150u);
  ASSERT_EQ(h->Stanzas.size(), 1u);
  // The arguments are the stanza type, the salt in base64 and the work factor as decimal text.
  ASSERT_EQ(h->Stanzas[0].Args.size(), 3u);
  EXPECT_EQ(h->Stanzas[0].Args[0], "scrypt");
  EXPECT_EQ(h->Stanzas[0].Args[2], "18");
  // Looks at the raw text as well, so that a mistake shared by the writer and `parseHeader` would
  // still show.
  EXPECT_TRUE(asText(out.data).starts_with("age-encryption.org/v1\n-> scrypt "));

  MemoryReader in(out.data);
  auto dec = decryptor::open(in, kPassphrase);
  ASSERT_TRUE(dec.has_value()) << dec.error().message();
  const readOutcome got = readToEnd(*dec);
  EXPECT_FALSE(got.Failure.has_value());
  EXPECT_EQ(got.Plain, plain);
}

// Each case must round trip whatever the sizes of the writes and reads, since neither needs to
// line up with the 65536-byte chunks.
TEST(Encryptor, RoundTripsAtChunkBoundaries) {
  struct testCase {
    std::size_t Size;
    std::size_t WritePiece;  // the encryptor sees the payload in writes of this size
    std::size_t ReadSize;    // and the decryptor is read with buffers of this size
  };
  // Sizes lie just below, on and just above a chunk boundary. Pieces of 65535 bytes fall one byte
  // further out of step with every chunk, and 1 << 20 is exactly 16 chunks.
  const testCase cases[] = {
      {0, 1, 1 << 20},
      {1, 1, 7},
      {65535, 4096, 1 << 20},
      {65536, 65536, 65536},
      {65536, 1 << 20, 1000},
      {65537, 1 << 20, 65536},
      {65537, 65537, 65535},
      {3 * 65536, 1 << 20, 1 << 20},
      {3 * 65536, 65535, 3},
      // More than one block of 16 chunks on both sides.
      {17 * 65536 + 5, 1 << 20, 1 << 20},
      {33 * 65536, 100000, 70000},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(sprintf("size %d, writes of %d, reads of %d", c.Size, c.WritePiece, c.ReadSize));
    const Bytes plain = pattern(c.Size);
    auto file = encryptCheaply(plain, kPassphrase, nullptr, c.WritePiece);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    // The size formula is also written out below, so the helper `expectedSize` is not the sole
    // witness.
    EXPECT_EQ(file->size(), expectedSize(c.Size));
    // An empty payload is left out because the rounding gives it 0 chunks, while its file still
    // holds an empty final chunk with a tag. For 65536 the division gives 1, for 65537 it gives 2.
    // The fixed 150 also relies on the cheap work factor having two digits, like 18.
    if (c.Size > 0) {
      EXPECT_EQ(file->size(), 150 + 16 + c.Size + 16 * ((c.Size + 65535) / 65536));
    }

    MemoryReader in(*file);
    auto dec = decryptor::open(in, kPassphrase);
    ASSERT_TRUE(dec.has_value()) << dec.error().message();
    const readOutcome got = readToEnd(*dec, c.ReadSize);
    EXPECT_FALSE(got.Failure.has_value()) << got.Failure->message();
    EXPECT_EQ(got.Plain, plain);
    // The end stays the end.
    Bytes more(10);
    // `readToEnd` has already met the end; a further read must report 0 bytes again, not an error.
    auto again = dec->read(more);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0u);
  }
}

TEST(Encryptor, RefusesAnEmptyPassphraseAndWritesAfterClose) {
  MemoryWriter out;
  auto enc = encryptor::open(out, "");
  ASSERT_FALSE(enc.has_value());
  EXPECT_EQ(enc.error().message(), "passphrase can't be empty");
  // The refusal has to come before any header byte is written.
  EXPECT_TRUE(out.data.empty());

  // The input is empty too, so this message shows that the passphrase is checked before the header
  // is read; otherwise the error would be an unexpected end of the file.
  MemoryReader in(out.data);
  auto dec = decryptor::open(in, "");
  ASSERT_FALSE(dec.has_value());
  EXPECT_EQ(dec.error().message(), "passphrase can't be empty");
  // An empty passphrase is a mistake of the caller, so it must not read as a wrong password.
  EXPECT_FALSE(is(dec.error(), errWrongPassword));

  fileKey key{};
  // Work factor 1 keeps the derivation cheap; what is tested here does not depend on its cost.
  const stanza s = scryptStanza(key, "x", 1).value();
  auto cheap = encryptor::openWithStanzas(out, key, std::span(&s, 1));
  ASSERT_TRUE(cheap.has_value());
  ASSERT_TRUE(cheap->close().has_value());
  EXPECT_FALSE(cheap->write(asBytes("late")).has_value());
}

// A writer that fails after a number of bytes, as a full disk would.
class failingWriter final : public Writer {
 public:
  explicit failingWriter(std::size_t room) : room_(room) {}
  Result<> write(ByteView bytes) override {
    // A write that does not fit is refused whole and leaves `room_` as it was, so a smaller write
    // afterwards could still succeed.
    if (bytes.size() > room_) return Error("disk full");
    room_ -= bytes.size();
    return {};
  }

 private:
  std::size_t room_;
};

// The error must stick in the encryptor itself. The writer would still have room for a tiny sealed
// chunk after the failure, so a later `close` could otherwise succeed and leave a file with a gap.
TEST(Encryptor, UnderlyingWriteFailureIsReturnedAndSticks) {
  fileKey key{};
  const stanza s = scryptStanza(key, "x", 1).value();
  // Enough for the header and nonce, about 166 bytes, but not for one sealed chunk of 65552.
  failingWriter out(1000);
  auto enc = encryptor::openWithStanzas(out, key, std::span(&s, 1));
  ASSERT_TRUE(enc.has_value());
  // More than one block of 16 chunks, so `write` has to pass data on, and meet the error, before
  // `close`.
  const Bytes plain = pattern(20 * kChunkSize);
  auto written = enc->write(plain);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "disk full");
  EXPECT_FALSE(enc->write(asBytes("x")).has_value());
  EXPECT_FALSE(enc->close().has_value());
}

// Every way of not opening a file reads as errWrongPassword followed by the reason.
TEST(Decryptor, OpeningFailuresWrapWrongPassword) {
  const Bytes plain = pattern(1000);
  const Bytes good = encryptCheaply(plain, kPassphrase).value();

  // Builds a file whose work factor text is replaced before the header is written, so the MAC
  // covers the altered text. The refusal then comes from the factor and not from a broken MAC. The
  // stanza itself is still derived at the cheap factor.
  const auto withWorkFactor = [&](const std::string& factor) {
    fileKey key{};
    stanza s = scryptStanza(key, kPassphrase, kCheapWorkFactor).value();
    s.Args[2] = factor;
    MemoryWriter out;
    auto enc = encryptor::openWithStanzas(out, key, std::span(&s, 1)).value();
    EXPECT_TRUE(enc.close().has_value());
    return out.data;
  };
  Bytes badMac = good;
  // Swapping one base64 letter for another keeps the MAC line well formed, and the choice between
  // A and B guarantees a change.
  badMac[120] = badMac[120] == 'A' ? 'B' : 'A';  // the MAC is bytes 106 to 148
  // A TAR header block begins with the file name, so this looks like the start of an unencrypted
  // archive.
  Bytes tar(1024, 0);
  std::copy_n("notes.txt", 9, tar.begin());

  struct testCase {
    const char* Name;
    Bytes File;
    std::string Passphrase;
    std::string Reason;
  };
  // "018" is within the limit as a number and is refused for its leading zero. The cut at 120
  // falls inside the MAC line, and 150 + 15 leaves the 16-byte nonce one byte short.
  const testCase cases[] = {
      {"wrong passphrase", good, "iné heslo", "nesprávne heslo"},
      {"altered header MAC", badMac, std::string(kPassphrase), "hlavička age: kontrolný kód (MAC) nesúhlasí"},
      // Refused before any key derivation: cost 2^30 would need 128 GiB.
      {"work factor 21", withWorkFactor("21"), std::string(kPassphrase),
       "hlavička age: pracovný faktor scrypt 21 prekračuje limit 20"},
      {"work factor 30", withWorkFactor("30"), std::string(kPassphrase),
       "hlavička age: pracovný faktor scrypt 30 prekračuje limit 20"},
      {"work factor 018", withWorkFactor("018"), std::string(kPassphrase), "hlavička age: neplatný záznam scrypt"},
      {"plain TAR", tar, std::string(kPassphrase), "hlavička age: nie je to súbor vo formáte age"},
      {"empty file", Bytes{}, std::string(kPassphrase), "hlavička age: neočakávaný koniec súboru"},
      {"header cut short", Bytes(good.begin(), good.begin() + 120), std::string(kPassphrase),
       "hlavička age: neočakávaný koniec súboru"},
      {"no payload nonce", Bytes(good.begin(), good.begin() + 150 + 15), std::string(kPassphrase),
       "hlavička age: chýba úvodný údaj šifrovaného obsahu (nonce) alebo je skrátený"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryReader in(c.File);
    auto dec = decryptor::open(in, c.Passphrase);
    ASSERT_FALSE(dec.has_value());
    EXPECT_TRUE(is(dec.error(), errWrongPassword));
    // Compares the whole message, so the reason must follow the general text directly and nothing
    // may be added after it.
    EXPECT_EQ(dec.error().message(), errWrongPassword.message() + ": " + c.Reason);
  }
  // The cases above build their expectation from `errWrongPassword.message()` and would follow any
  // change of it; the wording itself is pinned here.
  EXPECT_EQ(errWrongPassword.message(),
            "Zadané heslo nie je správne alebo archív nie je možné dešifrovať. Ani spoločnosť NORVEX, s.r.o., "
            "ani program CUSTODEX neuchovávajú vaše heslo a nedokážu ho obnoviť. Bez správneho hesla nie je "
            "možné dešifrovať údaje");
}

// A reader that fails after a number of bytes, as a damaged disc would.
class failingReader final : public Reader {
 public:
  // `goodBytes` must not exceed the size of `bytes`, as `first` requires. The bytes are viewed, so
  // the file has to outlive the reader.
  failingReader(ByteView bytes, std::size_t goodBytes, Error failure)
      : inner_(bytes.first(goodBytes)), failure_(std::move(failure)) {}
  Result<std::size_t> read(MutableByteView buffer) override {
    const std::size_t n = TRY(inner_.read(buffer));
    // The end of the good part becomes the failure. Bytes before it are delivered first, and every
    // later read fails again.
    if (n == 0) return failure_;
    return n;
  }

 private:
  MemoryReader inner_;
  Error failure_;
};

TEST(Decryptor, ReadErrorsOfTheSourceAreNotWrongPasswords) {
  const Bytes file = encryptCheaply(pattern(5 * kChunkSize), kPassphrase).value();
  const Error ioError("read /media/disc/archive-000000001.tar.age: input/output error");
  // 100 bytes end inside the header, so `open` itself fails. The second length ends 7 bytes into
  // the fourth sealed chunk, so opening succeeds and the error appears while reading.
  for (const std::size_t goodBytes : {std::size_t{100}, std::size_t{150 + 16 + 3 * kSealedChunkSize + 7}}) {
    SCOPED_TRACE(goodBytes);
    failingReader in(file, goodBytes, ioError);
    auto dec = decryptor::open(in, kPassphrase);
    // Collects the error from whichever step met it, so both lengths share the checks below.
    std::optional<Error> failure;
    if (!dec)
      failure = dec.error();
    else
      failure = readToEnd(*dec).Failure;
    ASSERT_TRUE(failure.has_value());
    // The source's own error must stay recognisable, since a bad disc calls for something other
    // than retyping the passphrase.
    EXPECT_TRUE(is(*failure, ioError));
    EXPECT_FALSE(is(*failure, errWrongPassword));
  }
}

// The nonce of payload chunk n, built independently of the code under test.
crypto::Nonce nonceOf(std::uint64_t n, bool last) {
  crypto::Nonce nonce{};
  // The counter is big-endian and ends at byte 10; bytes 0 to 2 stay zero. For n = 258 byte 10 is
  // 2 and byte 9 is 1. Byte 11 marks the final chunk.
  for (int i = 0; i < 8; ++i) nonce[10 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  nonce[11] = last ? 1 : 0;
  return nonce;
}

// Damaged payloads fail while reading, after exactly the plaintext that authenticated before the
// damage, and never as wrong passwords.
TEST(Decryptor, DamagedPayloadsFailAfterTheAuthenticPart) {
  // A known file key lets the test derive the payload key and seal chunks by hand below.
  const fileKey key{1, 2, 3};
  const Bytes plain = pattern(3 * kChunkSize + 100);  // three full chunks and a short final one
  const Bytes file = encryptCheaply(plain, kPassphrase, &key).value();
  const std::size_t payload = 150 + 16;
  // Offset of sealed chunk n, each one 65536 bytes of ciphertext and a 16-byte tag: chunk 2 starts
  // at 166 + 2 * 65552 = 131270.
  const auto chunkAt = [&](std::size_t n) { return payload + n * kSealedChunkSize; };
  const auto prefix = [&](std::size_t n) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)); };
  const Bytes fullFinal = encryptCheaply(pattern(2 * kChunkSize), kPassphrase, &key).value();

  // A full chunk that is not final, then an empty final chunk: our writer never makes this.
  Bytes emptyLast(fullFinal.begin(), fullFinal.begin() + static_cast<std::ptrdiff_t>(payload));
  {
    payloadNonce nonce{};
    std::copy_n(fullFinal.begin() + 150, 16, nonce.begin());
    crypto::ChaCha20Poly1305 aead(payloadKey(key, nonce).value());
    const Bytes first = pattern(kChunkSize);
    Bytes sealed(kSealedChunkSize);
    ASSERT_TRUE(aead.seal(nonceOf(0, false), first, {}, sealed).has_value());
    emptyLast.insert(emptyLast.end(), sealed.begin(), sealed.end());
    Bytes tagOnly(crypto::kTagSize);
    // Both hand-made chunks authenticate, so the refusal must come from the rule against an empty
    // final chunk and not from a bad tag.
    ASSERT_TRUE(aead.seal(nonceOf(1, true), {}, {}, tagOnly).has_value());
    emptyLast.insert(emptyLast.end(), tagOnly.begin(), tagOnly.end());
  }

  Bytes swapped = file;
  // Both chunks stay intact, but each is now opened with the other's counter in its nonce, so
  // chunk 0 already fails.
  std::swap_ranges(swapped.begin() + static_cast<std::ptrdiff_t>(chunkAt(0)),
                   swapped.begin() + static_cast<std::ptrdiff_t>(chunkAt(1)),
                   swapped.begin() + static_cast<std::ptrdiff_t>(chunkAt(1)));
  Bytes flipped = file;
  flipped[chunkAt(2) + 5] ^= 1;
  Bytes trailingAfterShort = file;
  // The extra byte joins the short final chunk, 100 + 16 + 1 = 117 bytes, and spoils its tag.
  // After a full final chunk it stands apart, which gives a different message.
  trailingAfterShort.push_back(0);
  Bytes trailingAfterFull = fullFinal;
  trailingAfterFull.push_back(0);

  struct testCase {
    const char* Name;
    Bytes File;
    std::size_t Released;  // plaintext bytes given out before the failure
    std::string Failure;
  };
  // A remainder of 1000 bytes is tried as a short chunk and fails its tag, whereas 10 bytes cannot
  // even hold a tag and count as truncated. A cut exactly at a chunk boundary leaves chunks that
  // all authenticate, and the absence of the final mark alone reveals it.
  const testCase cases[] = {
      {"cut inside a chunk", prefix(chunkAt(2) + 1000), 2 * kChunkSize,
       "šifrované údaje age: blok 2 neprešiel overením pravosti (súbor je poškodený)"},
      {"final chunk missing", prefix(chunkAt(3)), 3 * kChunkSize,
       "šifrované údaje age: chýba posledný blok (súbor je skrátený)"},
      {"cut inside the final tag", prefix(file.size() - 1), 3 * kChunkSize,
       "šifrované údaje age: blok 3 neprešiel overením pravosti (súbor je poškodený)"},
      {"no chunk at all", prefix(payload), 0, "šifrované údaje age: chýba posledný blok (súbor je skrátený)"},
      {"truncated chunk", prefix(chunkAt(3) + 10), 3 * kChunkSize, "šifrované údaje age: skrátený blok"},
      {"chunks swapped", swapped, 0, "šifrované údaje age: blok 0 neprešiel overením pravosti (súbor je poškodený)"},
      {"bit flipped", flipped, 2 * kChunkSize,
       "šifrované údaje age: blok 2 neprešiel overením pravosti (súbor je poškodený)"},
      {"byte after a short final chunk", trailingAfterShort, 3 * kChunkSize,
       "šifrované údaje age: blok 3 neprešiel overením pravosti (súbor je poškodený)"},
      {"byte after a full final chunk", trailingAfterFull, 2 * kChunkSize,
       "šifrované údaje age: údaje za posledným blokom"},
      {"empty final chunk after a full one", emptyLast, kChunkSize, "šifrované údaje age: prázdny posledný blok"},
  };
  for (const testCase& c : cases) {
    // The small reads split chunks; the large buffer exceeds every file here, so a single read can
    // meet good and damaged chunks together and must still hand out the good ones.
    for (const std::size_t readSize : {std::size_t{1000}, std::size_t{1} << 20}) {
      SCOPED_TRACE(sprintf("%s, reads of %d", c.Name, readSize));
      MemoryReader in(c.File);
      auto dec = decryptor::open(in, kPassphrase);
      ASSERT_TRUE(dec.has_value()) << dec.error().message();
      const readOutcome got = readToEnd(*dec, readSize);
      ASSERT_TRUE(got.Failure.has_value());
      EXPECT_EQ(got.Failure->message(), c.Failure);
      EXPECT_FALSE(is(*got.Failure, errWrongPassword));
      // Has to stop the test on a mismatch: the comparison below reads as many bytes from `plain`,
      // which is longer than the largest expected count.
      ASSERT_EQ(got.Plain.size(), c.Released);
      // Every file here starts with the same plaintext (pattern() is one stream).
      EXPECT_TRUE(std::equal(got.Plain.begin(), got.Plain.end(), plain.begin()));
      // The failure is final.
      Bytes buffer(10);
      EXPECT_FALSE(dec->read(buffer).has_value());
    }
  }
}

TEST(Decryptor, FileKeyOpensWithoutThePassphraseAndChecksTheMac) {
  const fileKey key{9, 8, 7};
  // Spans two chunks, 65536 and 4464 bytes.
  const Bytes plain = pattern(70000);
  const Bytes file = encryptCheaply(plain, kPassphrase, &key).value();
  {
    MemoryReader in(file);
    auto dec = decryptor::openWithFileKey(in, key);
    ASSERT_TRUE(dec.has_value()) << dec.error().message();
    EXPECT_EQ(readToEnd(*dec).Plain, plain);
  }
  fileKey other = key;
  // The header MAC is keyed from the file key, so one changed bit is noticed on opening, before
  // any payload is read.
  other[0] ^= 1;
  MemoryReader in(file);
  auto dec = decryptor::openWithFileKey(in, other);
  ASSERT_FALSE(dec.has_value());
  EXPECT_TRUE(is(dec.error(), errWrongPassword));
  EXPECT_TRUE(dec.error().message().ends_with(": hlavička age: kontrolný kód (MAC) nesúhlasí"));
}

// A package read back right after it was written opens with the key derived to write it: only the
// same passphrase, salt and work factor find it, and the stanza is still opened with it.
TEST(ScryptMemo, ReadBackUsesTheWritingKeyOnlyForTheSameInputsAndStillOpensTheStanza) {
  constexpr unsigned kCheapFactor = 10;
  const fileKey key{1, 2, 3};
  scryptMemo memo;
  // Deriving the stanza's key also leaves it in `memo`.
  const stanza written = scryptStanza(key, kPassphrase, kCheapFactor, &memo).value();
  // The header holds the salt as base64, while `find` takes its raw bytes.
  const Bytes salt = base64Decode(written.Args[1]).value();
  Bytes otherSalt = salt;
  otherSalt[0] ^= 1;

  const std::optional<crypto::Key> remembered = memo.find(kPassphrase, salt, kCheapFactor);
  ASSERT_TRUE(remembered.has_value());
  struct lookup {
    std::string_view Passphrase;
    ByteView Salt;
    unsigned WorkFactor;
  };
  // Each lookup differs from the stored inputs in one place, so ignoring any of the three would
  // make a case fail.
  for (const lookup& other : {lookup{"iné heslo", salt, kCheapFactor}, lookup{kPassphrase, otherSalt, kCheapFactor},
                              lookup{kPassphrase, salt, kCheapFactor + 1}})
    EXPECT_FALSE(memo.find(other.Passphrase, other.Salt, other.WorkFactor).has_value());

  // What is remembered is exactly what a fresh derivation gives.
  scryptMemo fresh;
  // `fresh` starts empty, so this call has to derive the key itself and leaves it behind for the
  // comparison.
  EXPECT_EQ(unwrapScrypt(std::span(&written, 1), kPassphrase, kMaxWorkFactor, &fresh).value(), key);
  EXPECT_EQ(fresh.find(kPassphrase, salt, kCheapFactor), remembered);

  EXPECT_EQ(unwrapScrypt(std::span(&written, 1), kPassphrase, kMaxWorkFactor, &memo).value(), key);
  stanza damaged = written;
  // Passphrase, salt and factor still match the memo, so the remembered key applies; the altered
  // body must fail authentication all the same.
  damaged.Body[0] ^= 1;
  const auto refused = unwrapScrypt(std::span(&damaged, 1), kPassphrase, kMaxWorkFactor, &memo);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "nesprávne heslo");
  // A memo holding the right key must not open the stanza for another passphrase.
  EXPECT_FALSE(unwrapScrypt(std::span(&written, 1), "iné heslo", kMaxWorkFactor, &memo).has_value());
}

}  // namespace
}  // namespace custodex::age

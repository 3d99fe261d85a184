/*
 * Checks the hash, MAC, key derivation, cipher and random functions, mostly against published test
 * vectors written as hex. Small helpers build the byte strings, and aeadVector holds one sealed
 * message that several cipher tests share. Beyond the known answers, the tests fix what callers
 * may rely on: input may come in pieces of uneven size, hash and MAC objects can be used again
 * after finish(), the ciphers work in place, and bad sizes or parameters come back as errors.
 */
#include "formats/crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "formats/crypto/rfc7914_vectors.hpp"

namespace custodex::crypto {
namespace {

// A mistyped vector is reported here, and the test goes on with empty bytes instead of reading a
// result that is not there.
Bytes hex(std::string_view text) {
  auto bytes = hexDecode(text);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(Bytes{});
}

Bytes repeated(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// The end is exclusive and the bounds are int, so range(0xb0, 0x100) can include 0xff. A
// byte-sized counter could never reach 0x100 to stop.
Bytes range(int from, int to) {
  Bytes out;
  for (int v = from; v < to; ++v) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// FIPS 180-2 examples.
TEST(Sha256, KnownAnswers) {
  EXPECT_EQ(hexEncode(sha256(asBytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexEncode(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // The streaming object restarts after finish().
  Sha256 h;
  h.update(asBytes("ab"));
  // An empty piece must leave the running hash as it was.
  h.update({});
  h.update(asBytes("c"));
  EXPECT_EQ(hexEncode(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // With nothing added since the last finish(), the result is the digest of the empty message,
  // which shows that no state was left over.
  EXPECT_EQ(hexEncode(h.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, MillionAsStreamedInUnevenPieces) {
  const Bytes a(1'000'000, 'a');
  // SHA-256 works on 64-byte blocks, so the sizes fall just below, on and just above one block and
  // also span many. 1 and 63 fill a block together, while 65 leaves a byte waiting for the next
  // piece.
  const std::size_t pieces[] = {1, 63, 64, 65, 4093, 65537, 131072, 7};
  Sha256 h;
  std::size_t done = 0;
  for (std::size_t i = 0; done < a.size(); ++i) {
    // The sizes repeat in a cycle of 200902 bytes, and the minimum cuts the last piece to what is
    // left: after four cycles and six more pieces, 126569 bytes instead of 131072.
    const std::size_t n = std::min(pieces[i % std::size(pieces)], a.size() - done);
    h.update(ByteView(a).subspan(done, n));
    done += n;
  }
  EXPECT_EQ(hexEncode(h.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// RFC 4231, test cases 1 to 7 (case 5 compares the first 128 bits, as the RFC does).
TEST(HmacSha256, Rfc4231) {
  struct testCase {
    Bytes Key;
    std::string Data;
    std::string Mac;
  };
  const testCase cases[] = {
      {repeated(0x0b, 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {repeated(0xaa, 20), std::string(50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {range(1, 26), std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {repeated(0x0c, 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {repeated(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {repeated(0xaa, 131),
       "This is a test using a larger than block-size key and a larger than block-size data. The key "
       "needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.Data);
    // The comparison is cut to the length of the expected text, so the 32 hex digits of case 5
    // check 128 bits and the others the full 256.
    EXPECT_EQ(hexEncode(hmacSha256(c.Key, asBytes(c.Data))).substr(0, c.Mac.size()), c.Mac);

    // Streamed in two pieces, twice with one object: finish() keeps the key for the next message.
    HmacSha256 mac(c.Key);
    for (int round = 0; round < 2; ++round) {
      const std::size_t half = c.Data.size() / 2;
      mac.update(asBytes(c.Data).first(half));
      mac.update(asBytes(c.Data).subspan(half));
      EXPECT_EQ(hexEncode(mac.finish()).substr(0, c.Mac.size()), c.Mac);
    }
  }
}

TEST(ConstantTimeEqual, ComparesContentAndLength) {
  const Bytes a = hex("00112233");
  EXPECT_TRUE(constantTimeEqual(a, hex("00112233")));
  EXPECT_FALSE(constantTimeEqual(a, hex("00112234")));
  // A shorter value that matches as far as it goes is still unequal.
  EXPECT_FALSE(constantTimeEqual(a, hex("001122")));
  EXPECT_TRUE(constantTimeEqual({}, {}));
}

// RFC 5869, test cases 1 to 3 (SHA-256).
TEST(HkdfSha256, Rfc5869) {
  struct testCase {
    Bytes Ikm, Salt, Info;
    std::string Okm;
  };
  const testCase cases[] = {
      {repeated(0x0b, 22), range(0x00, 0x0d), range(0xf0, 0xfa),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0x00, 0x50), range(0x60, 0xb0), range(0xb0, 0x100),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da"
       "3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {repeated(0x0b, 22),
       {},
       {},
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.Okm);
    // The expected text sets the length asked for, two hex digits to a byte: 84 digits ask for 42
    // bytes. HKDF produces 32 bytes at a time, so the cases need two or three blocks, the last one
    // cut short.
    auto okm = hkdfSha256(c.Ikm, c.Salt, c.Info, c.Okm.size() / 2);
    ASSERT_TRUE(okm.has_value()) << okm.error().message();
    EXPECT_EQ(hexEncode(*okm), c.Okm);
  }
  // HKDF numbers its blocks with a single byte, which limits the output to 255 * 32 = 8160 bytes.
  // One byte more must be refused.
  EXPECT_FALSE(hkdfSha256(repeated(1, 16), {}, {}, 255 * 32 + 1).has_value());
}

// RFC 8439, section 2.8.2.
struct aeadVector {
  Key key{};
  Nonce nonce{};
  Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.";
  std::string sealed =
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
      "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
      "3ff4def08e4b7a9de576d26586cec64b6116"
      "1ae10b594f09e26a7e902ecbd0600691";  // the tag
  aeadVector() {
    // The key is the 32 bytes 0x80 to 0x9f.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x80 + i);
    const Bytes n = hex("070000004041424344454647");
    std::copy(n.begin(), n.end(), nonce.begin());
  }
};

TEST(ChaCha20Poly1305, Rfc8439SealAndOpen) {
  const aeadVector v;
  ChaCha20Poly1305 aead(v.key);
  Bytes out(v.plaintext.size() + kTagSize);
  ASSERT_TRUE(aead.seal(v.nonce, asBytes(v.plaintext), v.aad, out).has_value());
  EXPECT_EQ(hexEncode(out), v.sealed);

  // One object serves both directions, many times, and works in place.
  for (int round = 0; round < 2; ++round) {
    Bytes buffer = hex(v.sealed);
    // This view covers the start of the buffer, so open() writes the plaintext over the ciphertext
    // and leaves the 16 tag bytes behind it. seal() then reads from that same view and fills the
    // whole buffer again, which must give the original bytes.
    MutableByteView plain = MutableByteView(buffer).first(v.plaintext.size());
    auto opened = aead.open(v.nonce, buffer, v.aad, plain);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(asText(plain), v.plaintext);

    ASSERT_TRUE(aead.seal(v.nonce, plain, v.aad, buffer).has_value());
    EXPECT_EQ(hexEncode(buffer), v.sealed);
  }
}

TEST(ChaCha20Poly1305, TamperingIsRefused) {
  const aeadVector v;
  ChaCha20Poly1305 aead(v.key);
  const Bytes sealed = hex(v.sealed);
  struct tamper {
    const char* Name;
    std::size_t FlipByte;  // index into sealed, or SIZE_MAX for the aad
  };
  // The sealed message is 114 bytes of ciphertext and a 16-byte tag, so the first two cases change
  // bytes 114 and 129. Both ends of the tag are tried because a comparison that stops early would
  // miss the last byte.
  const tamper cases[] = {
      {"tag first byte", sealed.size() - kTagSize},
      {"tag last byte", sealed.size() - 1},
      {"ciphertext", 10},
      {"aad", SIZE_MAX},
  };
  for (const tamper& t : cases) {
    SCOPED_TRACE(t.Name);
    Bytes input = sealed;
    Bytes aad = v.aad;
    if (t.FlipByte == SIZE_MAX)
      aad[0] ^= 1;
    else
      input[t.FlipByte] ^= 0x80;
    Bytes out(input.size() - kTagSize);
    auto opened = aead.open(v.nonce, input, aad, out);
    ASSERT_FALSE(opened.has_value());
    // The text is the same for every case, so it does not tell which part failed to match.
    EXPECT_EQ(opened.error().message(), "chacha20poly1305: overenie pravosti údajov zlyhalo");
  }
  // A refused message leaves the object usable.
  Bytes out(sealed.size() - kTagSize);
  EXPECT_TRUE(aead.open(v.nonce, sealed, v.aad, out).has_value());
  // Another nonce does not authenticate either.
  Nonce other = v.nonce;
  other[11] ^= 1;
  EXPECT_FALSE(aead.open(other, sealed, v.aad, out).has_value());
}

TEST(ChaCha20Poly1305, EmptyMessageHasOnlyATag) {
  const aeadVector v;
  ChaCha20Poly1305 aead(v.key);
  Bytes sealed(kTagSize);
  ASSERT_TRUE(aead.seal(v.nonce, {}, {}, sealed).has_value());
  MutableByteView none;
  EXPECT_TRUE(aead.open(v.nonce, sealed, {}, none).has_value());
  sealed[3] ^= 1;
  EXPECT_FALSE(aead.open(v.nonce, sealed, {}, none).has_value());
  // 15 bytes cannot hold a tag. The length has to be checked before the tag size is subtracted,
  // since 15 - 16 would wrap round in an unsigned size.
  EXPECT_FALSE(aead.open(v.nonce, ByteView(sealed).first(kTagSize - 1), {}, none).has_value());
}

// RFC 8439, section 2.4.2; then the stream at block 1 is what the AEAD of section 2.8.2 encrypts with,
// so it recovers that plaintext from the sealed bytes without their tag.
TEST(ChaCha20, Rfc8439StreamFromAnyBlock) {
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  Nonce nonce{};
  nonce[7] = 0x4a;
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.";
  const std::string ciphertext =
      "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd62b357"
      "1639d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
      "5af90bbf74a35be6b40b8eedf2785e42874d";
  Bytes out(plaintext.size());
  ASSERT_TRUE(chacha20Xor(key, nonce, 1, asBytes(plaintext), out).has_value());
  EXPECT_EQ(hexEncode(out), ciphertext);
  // In place, back again.
  ASSERT_TRUE(chacha20Xor(key, nonce, 1, out, out).has_value());
  EXPECT_EQ(asText(out), plaintext);
  // Block 2 onwards is the same stream 64 bytes later.
  Bytes later(plaintext.size() - 64);
  ASSERT_TRUE(chacha20Xor(key, nonce, 2, asBytes(plaintext).subspan(64), later).has_value());
  EXPECT_EQ(hexEncode(later), ciphertext.substr(128));

  const aeadVector v;
  const Bytes sealed = hex(v.sealed);
  Bytes plain(v.plaintext.size());
  // Block 0 of the stream goes into the Poly1305 key, so the message itself starts at block 1. The
  // tag is left out of the input and nothing is authenticated here.
  ASSERT_TRUE(chacha20Xor(v.key, v.nonce, 1, ByteView(sealed).first(plain.size()), plain).has_value());
  EXPECT_EQ(asText(plain), v.plaintext);

  // An output of 3 bytes for 114 bytes of input is an error, not a shortened result.
  EXPECT_FALSE(chacha20Xor(key, nonce, 1, asBytes(plaintext), MutableByteView(out).first(3)).has_value());
  MutableByteView none;
  EXPECT_TRUE(chacha20Xor(key, nonce, 1, {}, none).has_value());
}

// RFC 7914, section 12: the three small vectors.
TEST(Scrypt, Rfc7914) {
  for (const testing::scryptVector& c : testing::kRfc7914Vectors) {
    SCOPED_TRACE(c.Passphrase);
    auto key = scrypt(asBytes(c.Passphrase), asBytes(c.Salt), c.LogN, c.R, c.P, 64);
    ASSERT_TRUE(key.has_value()) << key.error().message();
    EXPECT_EQ(hexEncode(*key), c.Key);
  }
  // A work factor of 0 means N = 2^0 = 1, and scrypt requires N to be greater than 1.
  EXPECT_FALSE(scrypt(asBytes("x"), asBytes("y"), 0, 8, 1, 32).has_value());
}

// The largest work factor an archive may carry needs 1 GiB, far above OpenSSL's default limit.
// RFC 7914's fourth vector has exactly that cost.
TEST(Scrypt, WorkFactorTwentyIsAllowedItsMemory) {
  // The memory follows from 128 * r * N = 128 * 8 * 2^20 bytes.
  auto key = scrypt(asBytes("pleaseletmein"), asBytes("SodiumChloride"), 20, 8, 1, 64);
  ASSERT_TRUE(key.has_value()) << key.error().message();
  EXPECT_EQ(hexEncode(*key),
            "2101cb9b6a511aaeaddbbe09cf70f881ec568d574a2ffd4dabe5ee9820adaa478e56fd8f4ba5d09ffa1c6d927c40f4c3"
            "37304049e8a952fbcbf45c6fa77a41a4");
}

TEST(RandomBytes, FillsDistinctBuffers) {
  Bytes a(32), b(32);
  ASSERT_TRUE(randomBytes(a).has_value());
  ASSERT_TRUE(randomBytes(b).has_value());
  EXPECT_NE(a, b);
  // A call that reported success without filling the buffer would leave it all zero. For real
  // random bytes, either comparison fails by chance once in 2^256 runs.
  EXPECT_NE(a, Bytes(32));
}

}  // namespace
}  // namespace custodex::crypto

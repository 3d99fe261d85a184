// Our scrypt and its PBKDF2 step: RFC 7914's vectors, and, where OpenSSL is at hand, OpenSSL's own
// results for random inputs of every shape (empty passphrases and salts, odd lengths, several lanes).
#include "formats/crypto/scrypt_core.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/crypto/crypto.hpp"
#include "formats/crypto/rfc7914_vectors.hpp"

#ifdef CUSTODEX_OPENSSL_REFERENCE
#include <openssl/evp.h>
#endif

namespace custodex::crypto {
namespace {

// RFC 7914, section 11.
TEST(Pbkdf2HmacSha256, Rfc7914) {
  struct testCase {
    std::string Passphrase, Salt;
    std::uint32_t Rounds;
    std::string Key;
  };
  const testCase cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b8"
       "45b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272b"
       "debba1d078478f62b397f33c8d"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.Passphrase);
    // The full key, and a prefix that ends inside a block.
    for (const std::size_t length : {std::size_t{64}, std::size_t{37}}) {
      auto key = pbkdf2HmacSha256(asBytes(c.Passphrase), asBytes(c.Salt), c.Rounds, length);
      ASSERT_TRUE(key.has_value()) << key.error().message();
      EXPECT_EQ(hexEncode(*key), c.Key.substr(0, 2 * length));
    }
  }
  EXPECT_FALSE(pbkdf2HmacSha256(asBytes("x"), asBytes("y"), 0, 32).has_value());
  EXPECT_FALSE(pbkdf2HmacSha256(asBytes("x"), asBytes("y"), 1, 0).has_value());
}

// RFC 7914, section 12 (the three small vectors; the backend's tests take the fourth), and the
// parameters that cannot work.
TEST(ScryptCore, Rfc7914AndInvalidParameters) {
  struct testCase {
    std::string Passphrase, Salt;
    unsigned LogN, R, P;
    std::string Key;  // empty: refused
  };
  std::vector<testCase> cases;
  for (const testing::scryptVector& v : testing::kRfc7914Vectors)
    cases.push_back({v.Passphrase, v.Salt, v.LogN, v.R, v.P, v.Key});
  const testCase refused[] = {
      {"x", "y", 0, 8, 1, ""},
      {"x", "y", 63, 8, 1, ""},
      {"x", "y", 4, 0, 1, ""},
      {"x", "y", 4, 8, 0, ""},
      {"x", "y", 4, 1u << 15, 1u << 15, ""},  // p * r reaches 2^30
      {"x", "y", 62, 8, 1, ""},               // more memory than any address space
  };
  cases.insert(cases.end(), std::begin(refused), std::end(refused));
  for (const testCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Passphrase << " N=2^" << c.LogN << " r=" << c.R << " p=" << c.P);
    auto key = scryptCore(asBytes(c.Passphrase), asBytes(c.Salt), c.LogN, c.R, c.P, 64);
    if (c.Key.empty()) {
      EXPECT_FALSE(key.has_value());
      continue;
    }
    ASSERT_TRUE(key.has_value()) << key.error().message();
    EXPECT_EQ(hexEncode(*key), c.Key);
  }
}

#ifdef CUSTODEX_OPENSSL_REFERENCE
Bytes randomText(std::mt19937& rng, std::size_t maxLength) {
  Bytes out(std::uniform_int_distribution<std::size_t>(0, maxLength)(rng));
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

TEST(ScryptCore, AgreesWithOpenSslOnRandomInputs) {
  std::mt19937 rng(20261216);
  for (int i = 0; i < 40; ++i) {
    const Bytes passphrase = randomText(rng, 80);  // beyond one HMAC block, so the key is hashed first
    const Bytes salt = randomText(rng, 48);
    const unsigned logN = std::uniform_int_distribution<unsigned>(1, 11)(rng);
    const unsigned r = std::uniform_int_distribution<unsigned>(1, 9)(rng);
    const unsigned p = std::uniform_int_distribution<unsigned>(1, 3)(rng);
    const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 100)(rng);
    SCOPED_TRACE(::testing::Message() << "case " << i << " N=2^" << logN << " r=" << r << " p=" << p
                                      << " length=" << length);
    auto ours = scryptCore(passphrase, salt, logN, r, p, length);
    ASSERT_TRUE(ours.has_value()) << ours.error().message();

    Bytes theirs(length);
    static const std::uint8_t kNothing = 0;
    ASSERT_EQ(EVP_PBE_scrypt(reinterpret_cast<const char*>(passphrase.empty() ? &kNothing : passphrase.data()),
                             passphrase.size(), salt.empty() ? &kNothing : salt.data(), salt.size(),
                             std::uint64_t{1} << logN, r, p, 0, theirs.data(), theirs.size()),
              1);
    EXPECT_EQ(hexEncode(*ours), hexEncode(theirs));
  }
}
#endif

}  // namespace
}  // namespace custodex::crypto

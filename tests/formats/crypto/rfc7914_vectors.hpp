// Test helper: the three small scrypt vectors of RFC 7914, section 12 (64-byte keys), shared by the
// tests of the backends' scrypt and of our own scrypt core.
#pragma once

#include <string>

namespace custodex::testing {

struct scryptVector {
  std::string Passphrase, Salt;
  unsigned LogN, R, P;
  std::string Key;  // hexadecimal
};

inline const scryptVector kRfc7914Vectors[] = {
    {"", "", 4, 1, 1,
     "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f1"
     "7e8d3e0fb2e0d3628cf35e20c38d18906"},
    {"password", "NaCl", 10, 8, 16,
     "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830da"
     "c727afb94a83ee6d8360cbdfa2cc0640"},
    {"pleaseletmein", "SodiumChloride", 14, 8, 1,
     "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9"
     "e61e85dc0d651e40dfcf017b45575887"},
};

}  // namespace custodex::testing

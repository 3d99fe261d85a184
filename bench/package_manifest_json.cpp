// Strict reading and writing of the largest package record, beside the JSON tokenizer's own speed on
// the same text. A package record may hold a million entries (up to 64 MiB); reading it checks the
// tokens once, walks the shape and decodes, so it should stay within a small factor of one bare
// tokenizer pass and never hold the record as a tree.
//
// Rates are measured against the process's user CPU time, so other work on the machine does not skew
// them.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/json/strict.hpp"
#include "formats/json/unique.hpp"
#include "package/package_manifest.hpp"

namespace {

using namespace custodex;

double userSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

// Runs step until at least a second of user CPU time has passed; returns seconds per run.
template <class F>
double measure(F&& step) {
  step();
  const double start = userSeconds();
  int runs = 0;
  double elapsed = 0;
  do {
    step();
    ++runs;
    elapsed = userSeconds() - start;
  } while (elapsed < 1.0);
  return elapsed / runs;
}

packageManifest largeManifest(std::size_t entries) {
  packageManifest m{.Schema = std::string(kPackageSchema),
                    .FormatVersion = kPackageFormatVersion,
                    .ArchiveID = "00112233445566778899aabbccddeeff",
                    .PackageIndex = 1,
                    .PackageCount = 1,
                    .Encryption = "none"};
  m.Entries.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string path = "Dokumenty/Účtovníctvo 2031/faktúra-" + std::to_string(i) + ".pdf";
    m.Entries.push_back({.Kind = "file",
                         .StoredPath = path,
                         .Path = path,
                         .SizeBytes = static_cast<std::int64_t>(i * 977),
                         .Sha256 = std::string(kPlaceholderDigest)});
  }
  return m;
}

struct noTokens : nlohmann::json_sax<nlohmann::json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

int main() {
  const packageManifest manifest = largeManifest(400'000);
  const std::string text = compactJSON(manifest);
  const double mib = static_cast<double>(text.size()) / (1 << 20);
  std::printf("package record: %zu entries, %.1f MiB compact\n", manifest.Entries.size(), mib);

  const double tokenizer = measure([&] {
    noTokens sax;
    nlohmann::json::sax_parse(text, &sax);
  });
  const double unique = measure([&] { (void)uniqueJSON(text); });
  const double strict = measure([&] {
    packageManifest back;
    if (!jsonStrict(text, back)) std::abort();
  });
  const double compact = measure([&] { (void)compactJSON(manifest); });
  const double indented = measure([&] { (void)indentedJSON(manifest); });

  std::printf("%-34s %8.1f MiB/s\n", "tokenizer alone (reference)", mib / tokenizer);
  std::printf("%-34s %8.1f MiB/s  (%.2f x tokenizer time)\n", "duplicate and depth check", mib / unique,
              unique / tokenizer);
  std::printf("%-34s %8.1f MiB/s  (%.2f x tokenizer time)\n", "strict reading", mib / strict, strict / tokenizer);
  std::printf("%-34s %8.1f MiB/s\n", "compact writing", mib / compact);
  std::printf("%-34s %8.1f MiB/s\n", "indented writing", mib / indented);
  return 0;
}

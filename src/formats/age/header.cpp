/*
 * Writes and reads the text header, and computes its MAC the same way for both. Parsing runs on
 * one lineCursor: parseHeader takes a stanza's argument line, parseBody then takes the body lines
 * from the same cursor, and the loop ends at the MAC line. Parsing checks form only; the MAC needs
 * the file key, which comes from the stanzas, so verifyHeaderMac has to follow once they are
 * unwrapped. MacInputSize tells its caller which bytes to pass.
 */
#include "formats/age/header.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "formats/age/base64.hpp"

namespace custodex::age {
namespace {

constexpr std::string_view kVersionPrefix = "age-encryption.org/";
constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
constexpr std::size_t kBodyColumns = 64;
constexpr std::size_t kMacChars = 43;  // 32 bytes in base64 without padding

Error invalid(std::string_view what) { return errorf("hlavička age: %s", what); }

// Walks the header line by line; a line ends at a line feed, which is not part of it.
class lineCursor {
 public:
  lineCursor(ByteView data, bool atEnd) : data_(asText(data)), atEnd_(atEnd) {}

  Result<std::string_view> next() {
    const std::size_t end = data_.find('\n', pos_);
    // Without a line feed the data either ended early or was cut at the caller's limit; atEnd
    // tells which.
    if (end == std::string_view::npos)
      return atEnd_ ? invalid("neočakávaný koniec súboru") : invalid("hlavička je príliš dlhá");
    const std::string_view line = data_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return line;
  }
  std::size_t position() const { return pos_; }

 private:
  std::string_view data_;
  bool atEnd_;
  std::size_t pos_ = 0;
};

// Leaves out the space, control characters, DEL and bytes above ASCII, whether char is signed or
// not.
bool isVisible(char c) { return c > 0x20 && c < 0x7f; }

Result<stanza> parseArguments(std::string_view line) {
  // "-> " then arguments of visible ASCII, one space between each.
  stanza s;
  // The caller has matched "-> ", so three characters are there to skip.
  std::string_view rest = line.substr(3);
  while (true) {
    const std::size_t space = rest.find(' ');
    const std::string_view arg = rest.substr(0, space);
    // An empty argument comes from a doubled or trailing space, or from nothing after the arrow.
    if (arg.empty() || !std::all_of(arg.begin(), arg.end(), isVisible)) return invalid("chybný záznam príjemcu");
    s.Args.emplace_back(arg);
    if (space == std::string_view::npos) break;
    rest = rest.substr(space + 1);
  }
  return s;
}

// The body: full lines of 64 base64 characters ended by one shorter line, possibly empty.
Result<Bytes> parseBody(lineCursor& lines) {
  std::string text;
  while (true) {
    const std::string_view line = TRY(lines.next());
    if (line.size() > kBodyColumns || !std::all_of(line.begin(), line.end(), isBase64Char))
      return invalid("chybné telo záznamu príjemcu");
    text += line;
    // The short line is the only end mark. A 32-byte body is one line of 43 characters; a 48-byte
    // body fills 64 and needs an empty line after it.
    if (line.size() < kBodyColumns) break;
  }
  auto body = base64Decode(text);
  if (!body) return invalid("telo záznamu príjemcu nie je kanonické base64");
  return std::move(*body);
}

Result<crypto::Digest> headerMac(ByteView macInput, const fileKey& key) {
  // The MAC key is derived with an empty salt and the label "header", which keeps it apart from
  // the payload key.
  const Bytes macKey = TRY(crypto::hkdfSha256(key, {}, asBytes("header"), 32));
  return crypto::hmacSha256(macKey, macInput);
}

}  // namespace

Result<std::string> encodeHeader(std::span<const stanza> stanzas, const fileKey& key) {
  std::string text(kVersionLine);
  text += '\n';
  for (const stanza& s : stanzas) {
    text += "->";
    for (const std::string& arg : s.Args) text += " " + arg;
    text += '\n';
    const std::string body = base64Encode(s.Body);
    // Always end with a line shorter than 64 columns, empty when the body fills its last line.
    for (std::size_t at = 0;; at += kBodyColumns) {
      const std::string_view line = std::string_view(body).substr(std::min(at, body.size()), kBodyColumns);
      text += line;
      text += '\n';
      if (line.size() < kBodyColumns) break;
    }
  }
  text += "---";
  // The MAC covers the text up to "---", without the space that follows; parseHeader must count
  // the same bytes.
  const crypto::Digest mac = TRY(headerMac(asBytes(text), key));
  text.append(" ").append(base64Encode(mac)).append("\n");
  return text;
}

Result<header> parseHeader(ByteView data, bool atEnd) {
  const std::string_view text = asText(data);
  // Refuse other files at once instead of searching their first megabyte for a line feed.
  if (text.substr(0, kVersionPrefix.size()) != kVersionPrefix.substr(0, std::min(text.size(), kVersionPrefix.size()))) {
    if (text.starts_with(kArmorBegin)) return invalid("textová podoba súborov age (armor) nie je podporovaná");
    return invalid("nie je to súbor vo formáte age");
  }
  lineCursor lines(data, atEnd);
  const std::string_view version = TRY(lines.next());
  if (version != kVersionLine) return errorf("hlavička age: nepodporovaná verzia %q", version);

  header h;
  while (true) {
    // Taken before the line is read, because the MAC input ends inside the MAC line.
    const std::size_t lineStart = lines.position();
    const std::string_view line = TRY(lines.next());
    if (line.starts_with("-> ")) {
      stanza s = TRY(parseArguments(line));
      s.Body = TRY(parseBody(lines));
      h.Stanzas.push_back(std::move(s));
      continue;
    }
    if (!line.starts_with("---")) return invalid("chybný záznam príjemcu");
    if (h.Stanzas.empty()) return invalid("chýba záznam príjemcu");
    const std::string_view encoded = line.substr(3);
    if (encoded.size() != 1 + kMacChars || encoded[0] != ' ') return invalid("chybný riadok MAC");
    auto mac = base64Decode(encoded.substr(1));
    // 43 characters hold 258 bits: 32 bytes and two spare bits, which must be zero.
    if (!mac || mac->size() != h.Mac.size()) return invalid("chybný riadok MAC");
    std::copy(mac->begin(), mac->end(), h.Mac.begin());
    // In a 150-byte header the MAC line takes the last 48 bytes and starts at 102, so MacInputSize
    // is 105 and Size 150.
    h.MacInputSize = lineStart + 3;
    h.Size = lines.position();
    return h;
  }
}

Result<> verifyHeaderMac(ByteView macInput, const crypto::Digest& mac, const fileKey& key) {
  const crypto::Digest expected = TRY(headerMac(macInput, key));
  // The comparison takes the same time wherever the digests differ, so timing does not show how
  // much of a MAC matched.
  if (!crypto::constantTimeEqual(expected, mac)) return Error("hlavička age: kontrolný kód (MAC) nesúhlasí");
  return {};
}

}  // namespace custodex::age

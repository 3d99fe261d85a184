/*
 * Builds JSON text in one string, placing commas, line breaks and indentation itself. Each value
 * and key passes beginValue, which uses a stack with one flag per open container to decide what
 * goes in front. Calls must nest properly: a key before each member's value, an end for each
 * begin, and finish last.
 */
#include "formats/json/writer.hpp"

#include <charconv>

#include "base/unicode.hpp"

namespace custodex::json {
namespace {

void appendEscape(std::string& out, char32_t code) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u";
  // Writes exactly four digits, so code must fit in 16 bits; 0x1F gives 001f.
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(code >> shift) & 0xF];
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  // Start of the run not yet copied; unescaped bytes are appended in one go when an escape or the
  // end is reached.
  std::size_t plainFrom = 0;
  auto flushPlain = [&](std::size_t upTo) { out.append(text, plainFrom, upTo - plainFrom); };
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x80) {
      const unicode::DecodedChar c = unicode::decodeUtf8(text, pos);
      if (c.valid && c.code != 0x2028 && c.code != 0x2029) {
        pos += c.length;
        continue;
      }
      flushPlain(pos);
      appendEscape(out, c.valid ? c.code : 0xFFFD);
      pos += c.length;
      plainFrom = pos;
      continue;
    }
    const char* escape = nullptr;
    switch (byte) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default:
        break;
    }
    const bool needsEscape = escape != nullptr || byte < 0x20 || byte == '<' || byte == '>' || byte == '&';
    if (!needsEscape) {
      ++pos;
      continue;
    }
    flushPlain(pos);
    if (escape != nullptr)
      out += escape;
    else
      appendEscape(out, byte);
    ++pos;
    plainFrom = pos;
  }
  flushPlain(text.size());
  out += '"';
}

void jsonWriter::newLine(std::size_t depth) {
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

void jsonWriter::beginValue() {
  // The key has already written the comma and line break for its member, so the value follows
  // directly.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  if (form_ == writingForm::indented) newLine(filled_.size());
}

void jsonWriter::open(char bracket) {
  // Must run before the push, so that the comma and the flag belong to the parent container.
  beginValue();
  out_ += bracket;
  filled_.push_back(false);
}

void jsonWriter::close(char bracket) {
  const bool filled = filled_.back();
  // Popped before the line break, so that the bracket lines up with the parent's depth; an empty
  // container stays on one line as {} or [].
  filled_.pop_back();
  if (filled && form_ == writingForm::indented) newLine(filled_.size());
  out_ += bracket;
}

void jsonWriter::beginObject() { open('{'); }
void jsonWriter::endObject() { close('}'); }
void jsonWriter::beginArray() { open('['); }
void jsonWriter::endArray() { close(']'); }

void jsonWriter::key(std::string_view name) {
  beginValue();
  appendQuoted(out_, name);
  out_ += form_ == writingForm::indented ? ": " : ":";
  afterKey_ = true;
}

void jsonWriter::string(std::string_view text) {
  beginValue();
  appendQuoted(out_, text);
}

void jsonWriter::integer(std::int64_t value) {
  beginValue();
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void jsonWriter::boolean(bool value) {
  beginValue();
  out_ += value ? "true" : "false";
}

void jsonWriter::null() {
  beginValue();
  out_ += "null";
}

std::string jsonWriter::finish() {
  if (form_ == writingForm::indented) out_ += '\n';
  return std::move(out_);
}

}  // namespace custodex::json

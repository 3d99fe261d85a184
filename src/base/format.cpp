/*
 * Turns a format string and its typed arguments into text. formatCollecting walks the format,
 * parses each placeholder into a Directive, lets render convert the next argument by verb and
 * value type, and pads the result. Mistakes in a format never fail: they show up as "%!" markers
 * inside the text. formatArgs and errorArgs share this path, and errorArgs also collects the
 * errors given to %w as causes.
 */
#include "base/format.hpp"

#include <cstdio>

#include "base/unicode.hpp"

namespace custodex {
namespace {

void appendHexByte(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

// One parsed placeholder. A width or precision of -1 means none was written, which differs from an
// explicit 0; only the verb f uses the precision.
struct Directive {
  bool zero = false;
  bool left = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// Width counts bytes, not characters, so text with accented letters gets less padding than its
// visible length suggests. The left flag wins over zero. Zeros go after a minus sign: "%05d" with
// -42 has 2 missing, inserted at index 1, giving "-0042".
std::string pad(std::string text, const Directive& directive) {
  if (directive.width < 0 || static_cast<int>(text.size()) >= directive.width) return text;
  const std::size_t missing = static_cast<std::size_t>(directive.width) - text.size();
  if (directive.left) return text + std::string(missing, ' ');
  if (directive.zero) {
    const std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
    return text.insert(sign, missing, '0');
  }
  return std::string(missing, ' ') + text;
}

// A negative number is written as a minus sign and its magnitude, so -255 in base 16 gives "-ff".
// Negating after the cast to unsigned keeps the lowest int64 value well defined, where a signed
// negation would overflow. The value must hold one of the two integer types, otherwise std::get
// throws.
std::string integerText(const FormatArg::Value& v, int base) {
  char buf[32];
  if (const auto* i = std::get_if<std::int64_t>(&v))
    std::snprintf(buf, sizeof buf, base == 16 ? "%s%llx" : "%s%llu", *i < 0 ? "-" : "",
                  static_cast<unsigned long long>(*i < 0 ? -static_cast<unsigned long long>(*i) : *i));
  else
    std::snprintf(buf, sizeof buf, base == 16 ? "%llx" : "%llu",
                  static_cast<unsigned long long>(std::get<std::uint64_t>(v)));
  return buf;
}

std::string defaultText(const FormatArg::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* e = std::get_if<Error>(&v)) return e->message();
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", *d);
    return buf;
  }
  return integerText(v, 10);
}

// A value of the wrong type for d, x or f is printed inside a marker, so "%d" with "abc" gives
// "%!d(abc)". Verbs not listed here fall to the default text.
std::string render(const Directive& directive, const FormatArg::Value& v) {
  switch (directive.verb) {
    case 'q':
      return quote(defaultText(v));
    case 'd':
      if (std::holds_alternative<std::int64_t>(v) || std::holds_alternative<std::uint64_t>(v))
        return integerText(v, 10);
      return "%!d(" + defaultText(v) + ")";
    case 'x':
      if (std::holds_alternative<std::int64_t>(v) || std::holds_alternative<std::uint64_t>(v))
        return integerText(v, 16);
      if (const auto* s = std::get_if<std::string>(&v)) {
        std::string out;
        // The unsigned loop variable keeps bytes above 0x7f from being sign-extended into longer
        // hex numbers.
        for (unsigned char c : *s) appendHexByte(out, "", c, 2);
        return out;
      }
      return "%!x(" + defaultText(v) + ")";
    case 'f': {
      double d = 0;
      if (const auto* p = std::get_if<double>(&v))
        d = *p;
      else if (const auto* i = std::get_if<std::int64_t>(&v))
        d = static_cast<double>(*i);
      else if (const auto* u = std::get_if<std::uint64_t>(&v))
        d = static_cast<double>(*u);
      else
        return "%!f(" + defaultText(v) + ")";
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", directive.precision < 0 ? 6 : directive.precision, d);
      return buf;
    }
    default:  // s, v, w
      return defaultText(v);
  }
}

// Arguments are taken from left to right, one per placeholder except "%%"; surplus ones are
// ignored. `wrapped` may be null, and then %w only prints its text.
std::string formatCollecting(std::string_view format, const std::vector<FormatArg>& args, std::vector<Error>* wrapped) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    Directive directive;
    std::size_t j = i + 1;
    // Leading zeros are consumed as flags before the width is read, so "%09d" means zero padding
    // and width 9.
    for (; j < format.size() && (format[j] == '0' || format[j] == '-'); ++j)
      (format[j] == '0' ? directive.zero : directive.left) = true;
    for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j)
      directive.width = (directive.width < 0 ? 0 : directive.width * 10) + (format[j] - '0');
    // A dot without digits means precision 0: "%.f" with 2.7 prints "3".
    if (j < format.size() && format[j] == '.') {
      directive.precision = 0;
      for (++j; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j)
        directive.precision = directive.precision * 10 + (format[j] - '0');
    }
    // The format ended inside a placeholder: "50%" becomes "50%!(NOVERB)".
    if (j >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    directive.verb = format[j];
    // Leaves i on the verb, so the loop's own increment moves past the whole placeholder.
    i = j;
    if (directive.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += std::string("%!") + directive.verb + "(MISSING)";
      continue;
    }
    const FormatArg::Value& v = args[next++].value();
    // A non-error value given to %w is printed but adds no cause.
    if (directive.verb == 'w' && wrapped != nullptr)
      if (const auto* e = std::get_if<Error>(&v)) wrapped->push_back(*e);
    out += pad(render(directive, v), directive);
  }
  return out;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::DecodedChar c = unicode::decodeUtf8(text, pos);
    if (!c.valid) {
      // Steps over one byte only, so decoding resumes at the very next byte and valid text after a
      // broken sequence survives.
      appendHexByte(out, "\\x", static_cast<unsigned char>(text[pos]), 2);
      pos += 1;
      continue;
    }
    const std::string_view raw = text.substr(pos, c.length);
    // Must advance before the switch, because its cases continue the loop directly and would
    // otherwise decode the same character forever.
    pos += c.length;
    switch (c.code) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    // Printable characters are copied in their original bytes. For the others the code point's
    // size picks the shortest escape: two digits below 0x80, four below 0x10000, else eight.
    if (unicode::isPrintable(c.code))
      out += raw;
    else if (c.code < 0x80)
      appendHexByte(out, "\\x", c.code, 2);
    else if (c.code < 0x10000)
      appendHexByte(out, "\\u", c.code, 4);
    else
      appendHexByte(out, "\\U", c.code, 8);
  }
  out += '"';
  return out;
}

std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args) {
  return formatCollecting(format, args, nullptr);
}

Error errorArgs(std::string_view format, const std::vector<FormatArg>& args) {
  std::vector<Error> wrapped;
  // Formatting fills `wrapped`, so it has to run before the list is moved into the new error.
  std::string text = formatCollecting(format, args, &wrapped);
  return Error::wrapping(std::move(text), std::move(wrapped));
}

}  // namespace custodex

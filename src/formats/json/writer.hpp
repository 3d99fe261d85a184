// The two textual forms in which records are written. Compact: no white space at all, so that a size
// estimated from a record equals the length of the record as written. Indented: every member and
// element on its own line, two spaces per level, one space after each colon, one line feed at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace custodex::json {

enum class writingForm { compact, indented };

// Appends text as a JSON string token. Besides what JSON requires, "<", ">" and "&" and the line and
// paragraph separators U+2028 and U+2029 are escaped, so that a record can be embedded in other text
// unchanged. A byte that is not part of valid UTF-8 becomes \ufffd, so the output stays valid JSON.
void appendQuoted(std::string& out, std::string_view text);

// Writes one JSON value token by token; the caller keeps the nesting right.
class jsonWriter {
 public:
  explicit jsonWriter(writingForm form) : form_(form) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The key of the next object member; its value follows.
  void key(std::string_view name);
  void string(std::string_view text);
  void integer(std::int64_t value);
  void boolean(bool value);
  void null();

  // The finished text; the indented form ends with a line feed.
  std::string finish();

 private:
  void beginValue();
  void open(char bracket);
  void close(char bracket);
  void newLine(std::size_t depth);

  writingForm form_;
  std::string out_;
  // One entry per open container: whether it has an element yet.
  std::vector<bool> filled_;
  bool afterKey_ = false;
};

}  // namespace custodex::json

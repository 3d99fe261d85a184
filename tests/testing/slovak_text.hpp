// Test helper: the English words in a text that a person reads. Every text of the program is Slovak;
// a system's own words may only follow in parentheses, as a detail. The words looked for are those
// of the system's error texts (strerror of every code) and of the texts that libraries give in
// English, so that a message passed through untranslated is caught whatever its code.
#pragma once

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace custodex::testing {

namespace slovak_text_detail {

inline bool letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

inline std::string lower(std::string_view word) {
  std::string out(word);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The words of a text, ASCII letters and UTF-8 sequences together, in lower case.
inline std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && letter(static_cast<unsigned char>(text[i]))) continue;
    if (i > start) out.push_back(lower(text.substr(start, i - start)));
    start = i + 1;
  }
  return out;
}

inline const std::set<std::string>& englishWords() {
  static const std::set<std::string> known = [] {
    // Words that Slovak shares.
    const std::set<std::string> shared = {"disk", "program", "data"};
    std::set<std::string> found;
    for (int code = 1; code < 140; ++code)
      for (const std::string& word : words(std::strerror(code)))
        if (word.size() >= 4 && !shared.contains(word)) found.insert(word);
    for (const char* word : {"incorrect", "passphrase", "context", "canceled", "cancelled", "header", "payload",
                             "chunk", "leads", "folder", "failed", "authentication", "damaged", "truncated", "invalid",
                             "error", "denied", "permission", "space", "left", "exists", "such", "empty",
                             // The operation names of the platform layers.
                             "open", "openat", "read", "write", "sync", "fsync", "close", "stat", "lstat", "fstatat",
                             "mkdir", "mkdirat", "rename", "renameat", "unlinkat", "readdir"})
      found.insert(word);
    return found;
  }();
  return known;
}

// The text without the paths in it: a path (from a "/" or a drive's "X:\\" that begins a word to the
// ": " or the line break after it) names files that may be called anything.
inline std::string withoutPaths(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n' || text[i - 1] == '"';
    const bool drive =
        i + 2 < text.size() && letter(static_cast<unsigned char>(text[i])) && text[i + 1] == ':' && text[i + 2] == '\\';
    if (wordStart && (text[i] == '/' || drive)) {
      std::size_t end = text.find(": ", i);
      const std::size_t line = text.find('\n', i);
      if (end == std::string_view::npos || (line != std::string_view::npos && line < end)) end = line;
      if (end == std::string_view::npos) end = text.size();
      i = end;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace slovak_text_detail

// The English words of `text` outside parentheses and paths, in order; empty when it reads as Slovak.
inline std::vector<std::string> englishOutsideParentheses(std::string_view shown) {
  const std::string text = slovak_text_detail::withoutPaths(shown);
  std::string outside;
  int depth = 0;
  for (const char c : text) {
    if (c == '(')
      ++depth;
    else if (c == ')' && depth > 0)
      --depth;
    else if (depth == 0)
      outside += c;
    else
      continue;
    if (c == '(' || c == ')') outside += ' ';
  }
  std::vector<std::string> found;
  for (const std::string& word : slovak_text_detail::words(outside))
    if (slovak_text_detail::englishWords().contains(word)) found.push_back(word);
  return found;
}

}  // namespace custodex::testing

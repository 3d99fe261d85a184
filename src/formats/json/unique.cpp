#include "formats/json/unique.hpp"

#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.hpp"

namespace custodex {
namespace {

// Walks the text for the tokenizer and leaves behind where it has read up to, so that the handler
// can look at the text right after a token (the tokenizer reads nothing ahead after a bracket).
class trackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  trackingIterator(const char* at, const char** readUpTo) : at_(at), readUpTo_(readUpTo) {}
  reference operator*() const { return *at_; }
  trackingIterator& operator++() {
    *readUpTo_ = ++at_;
    return *this;
  }
  trackingIterator operator++(int) {
    trackingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const trackingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** readUpTo_;
};

constexpr std::string_view kSpace = " \t\n\r";

Error tooDeep() { return Error("príliš vnorený JSON"); }

class uniqueKeysHandler {
 public:
  using json = nlohmann::json;

  uniqueKeysHandler(std::string_view text, const char* const* readUpTo) : text_(text), readUpTo_(readUpTo) {}

  bool null() { return enterValue(); }
  bool boolean(bool) { return enterValue(); }
  bool number_integer(json::number_integer_t) { return enterValue(); }
  bool number_unsigned(json::number_unsigned_t) { return enterValue(); }
  bool number_float(json::number_float_t, const json::string_t&) { return enterValue(); }
  bool string(json::string_t&) { return enterValue(); }
  bool binary(json::binary_t&) { return enterValue(); }

  bool start_object(std::size_t) {
    if (!enterValue()) return false;
    push(true);
    return true;
  }

  bool key(json::string_t& name) {
    std::unordered_set<std::string>& keys = frames_[open_ - 1].keys;
    if (!keys.insert(name).second) return fail(Error("duplicitný kľúč JSON"));
    // The member's value would lie one level deeper than its object; refuse before reading it.
    if (open_ > kMaxJSONDepth) return fail(tooDeep());
    return true;
  }

  bool end_object() {
    --open_;
    return true;
  }

  bool start_array(std::size_t) {
    if (!enterValue()) return false;
    push(false);
    // An array at the deepest level may only be empty: when anything but its end follows, the
    // element would be too deep, whether or not it would turn out to be well formed.
    if (open_ > kMaxJSONDepth) {
      const std::size_t next = text_.find_first_not_of(kSpace, readPosition());
      if (next != std::string_view::npos && text_[next] != ']' && text_[next] != '}') return fail(tooDeep());
    }
    return true;
  }

  bool end_array() {
    --open_;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    // The tokenizer counts the bytes it has read, the failing one included; past the end means the
    // text stopped early.
    if (position == 0 || position > text_.size()) return fail(Error("Neočakávaný koniec údajov JSON"));
    if (delimiterInPlaceOfValue(position - 1)) return fail(Error("neplatný JSON"));
    return fail(errorf("Chybná syntax JSON na pozícii %d", position));
  }

  std::optional<Error> error;

 private:
  struct frame {
    bool object = false;
    std::unordered_set<std::string> keys;
  };

  // Every value, scalar or container, first passes the depth test at its own depth.
  bool enterValue() { return open_ > kMaxJSONDepth ? fail(tooDeep()) : true; }

  void push(bool object) {
    if (frames_.size() <= open_) frames_.emplace_back();
    frames_[open_].object = object;
    frames_[open_].keys.clear();
    ++open_;
  }

  bool fail(Error err) {
    error = std::move(err);
    return false;
  }

  std::size_t readPosition() const { return static_cast<std::size_t>(*readUpTo_ - text_.data()); }

  bool delimiterInPlaceOfValue(std::size_t at) const {
    const char c = text_[at];
    if (c != ']' && c != '}' && c != ',' && c != ':') return false;
    const std::size_t before = text_.find_last_not_of(kSpace, at == 0 ? 0 : at - 1);
    if (at == 0 || before == std::string_view::npos) return true;
    switch (text_[before]) {
      case '[':
      case ':':
        return true;
      case ',':
        return open_ > 0 && !frames_[open_ - 1].object;
      default:
        return false;
    }
  }

  std::string_view text_;
  const char* const* readUpTo_;
  std::vector<frame> frames_;
  std::size_t open_ = 0;
};

}  // namespace

Result<> uniqueJSON(std::string_view text) {
  // The tokenizer would skip a byte order mark silently; a record never starts with one.
  if (text.starts_with("\xEF\xBB\xBF")) return errorf("Chybná syntax JSON na pozícii %d", 1);
  const char* readUpTo = text.data();
  uniqueKeysHandler handler(text, &readUpTo);
  const trackingIterator first(text.data(), &readUpTo);
  const trackingIterator last(text.data() + text.size(), &readUpTo);
  const bool ok = nlohmann::json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json,
                                            /*strict=*/false);
  if (handler.error) return *handler.error;
  if (!ok) return Error("neplatný JSON");
  return {};
}

}  // namespace custodex

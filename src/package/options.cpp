#include "package/options.hpp"

#include "base/format.hpp"
#include "base/unicode.hpp"

namespace custodex {

bool textOption(std::string_view text) {
  return text.size() <= 200 && unicode::validUtf8(text) &&
         text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

Result<> validateOptions(const creationOptions& options) {
  const bool setsValid = options.Sets >= 0 && options.Sets <= 20;
  const bool manySetsAllowed = options.Sets <= 1 || (!options.Medium.empty() && options.Medium != "folder");
  if (!setsValid || !textOption(options.ProductLabel) || !textOption(options.ProductCode) || !manySetsAllowed)
    return Error("Neplatný počet sád alebo označenie média");
  if (options.Private) {
    if (options.Passphrase.empty() || !options.WarningAcknowledged)
      return Error("PRIVATE vyžaduje potvrdenie upozornenia na stratu hesla a neprázdne heslo");
  } else if (!options.Passphrase.empty()) {
    return Error("STANDARD nepoužíva heslo");
  }
  return {};
}

}  // namespace custodex

/*
 * Asks for the password in a loop and tests each entry against the given file under the progress
 * dialog; a wrong one brings the form back with a notice.
 */
#include "flows/checked_password.hpp"

#include <string_view>

#include "restore/password_check.hpp"
#include "ui/password_forms.hpp"
#include "ui/with_progress.hpp"

namespace custodex {

Result<secretText> askCheckedPassword(const flowUI& ui, const std::filesystem::path& file, age::scryptMemo* memo) {
  std::string_view notice;
  for (;;) {
    secretText password = TRY(askRestorePassword(ui.Screen, ui.Icon, notice));
    if (file.empty()) return password;
    passwordVerdict verdict = passwordVerdict::unchecked;
    // The key derivation takes about a second; the progress dialog shows that something happens.
    const Result<> checked =
        withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
          reportProgress(report, {.Activity = "Overujem heslo"});
          verdict = checkPackagePassword(ctx, file, password.view(), memo);
          // A cancelled check has to come back as an error, otherwise the verdict alone would
          // decide.
          return ctx.err();
        });
    // Only a definite "wrong" asks again. An unchecked verdict lets the password through, so an
    // unreadable file cannot hold the user in the loop.
    if (checked && verdict != passwordVerdict::wrong) return password;
    if (!checked) return checked.error();
    notice = "Zadané heslo nie je správne. Zadajte ho znova.";
  }
}

}  // namespace custodex

#include "flows/checked_password.hpp"

#include <string_view>

#include "flows/forget_secret.hpp"
#include "restore/password_check.hpp"
#include "ui/password_forms.hpp"
#include "ui/with_progress.hpp"

namespace custodex {

Result<std::string> askCheckedPassword(const flowUI& ui, const std::string& icon, const std::filesystem::path& file,
                                       age::scryptMemo* memo) {
  std::string_view notice;
  for (;;) {
    std::string password = TRY(askRestorePassword(ui.Screen, icon, notice));
    if (file.empty()) return password;
    passwordVerdict verdict = passwordVerdict::unchecked;
    // The key derivation takes about a second; the progress dialog shows that something happens.
    const Result<> checked =
        withProgress(*ui.Dialogs, icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
          reportProgress(report, {.Activity = "Overujem heslo"});
          verdict = checkPackagePassword(ctx, file, password, memo);
          return ctx.err();
        });
    if (checked && verdict != passwordVerdict::wrong) return password;
    forgetSecret(password);
    if (!checked) return checked.error();
    notice = "Zadané heslo nie je správne. Zadajte ho znova.";
  }
}

}  // namespace custodex

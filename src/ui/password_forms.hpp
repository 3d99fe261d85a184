// The two password forms: a new password for a PRIVATE archive, and the password that unlocks one.
// The screens already keep their buttons disabled until the entries are acceptable; the checks here
// repeat those rules, so that an answer that bypassed the screen's enabling still cannot give an
// empty or unconfirmed password.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "ui/screen.hpp"

namespace custodex {

// The forms themselves, as the screens are sent them (also the source of the screen fixtures).
formContent privatePasswordForm();
formContent restorePasswordForm(std::string_view notice = {});

// The password exactly as typed (no trimming, no normalisation). Errors of the screen, the user
// backing out included, come back unchanged. The form's answer is forgotten once the password is
// taken out of it.
Result<secretText> askPrivatePassword(const screenFunc& screen, const std::string& icon);
// A notice, when given, stands above the field in the form's warning box (why it is asked again).
Result<secretText> askRestorePassword(const screenFunc& screen, const std::string& icon, std::string_view notice = {});

}  // namespace custodex

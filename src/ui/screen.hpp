// The screen protocol: every screen beyond a native dialog is one request record that a platform
// screen draws and answers with one text. The logic never draws; it builds requests here and reads
// the answers, so that flows are tested with a scripted screen and both platforms draw the same thing.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/dialog_canceled.hpp"
#include "base/result.hpp"
#include "formats/json/record.hpp"
#include "names/source_plan.hpp"

namespace custodex {

// The maker's name, shown in the footer of every screen.
inline constexpr std::string_view kCompanyText = "NORVEX, s.r.o.";

// One option of a choice field.
struct uiChoice {
  std::string Value;  // returned when the option is chosen
  std::string Label;  // shown

  static constexpr auto jsonMembers() {
    return std::tuple(json::required("value", &uiChoice::Value), json::required("label", &uiChoice::Label));
  }
};

// One input field of a form. Keys with a fixed meaning in the form rules: "ack" (the consent check
// box of a password form), "password" and "repeat".
struct uiField {
  std::string Key;    // the name under which the value is returned
  std::string Label;  // caption; the text of a check box
  std::string Kind;   // "text", "password", "choice" or "check"
  std::string Value;  // initial text, chosen option's value, or "true"/"false" for a check box
  std::vector<uiChoice> Options;
  bool Required = false;  // the primary action stays disabled until the field is filled

  static constexpr auto jsonMembers() {
    using R = uiField;
    return std::tuple(json::required("key", &R::Key), json::required("label", &R::Label),
                      json::required("kind", &R::Kind), json::required("value", &R::Value),
                      json::optional("options", &R::Options), json::required("required", &R::Required));
  }
};

// One button: of a form, or a card or button of the home and rename screens. Its value is the
// answer (ui/screen_answers.hpp); "create" and "remove" are usable only while the request's source
// list has entries.
struct uiAction {
  std::string Label;
  std::string Value;     // the action text returned when pressed
  bool Primary = false;  // highlighted; enabled only while the form is ready

  static constexpr auto jsonMembers() {
    return std::tuple(json::required("label", &uiAction::Label), json::required("value", &uiAction::Value),
                      json::required("primary", &uiAction::Primary));
  }
};

// One screen to show: "home", "rename" or "form".
struct screenRequest {
  std::string Kind;
  std::string Version;
  std::string Company;
  std::string Icon;  // path of the icon file that the home loop wrote
  // Absent (null) unless the form selects sources; an empty list still makes it a selection form.
  std::optional<std::vector<std::string>> Sources;
  // The proposed name changes of a "rename" screen; absent (null) otherwise.
  std::optional<std::vector<nameChange>> Changes;
  std::string Title;
  std::string Text;
  std::string Warning;
  std::vector<uiField> Fields;
  std::vector<uiAction> Actions;

  static constexpr auto jsonMembers() {
    using R = screenRequest;
    return std::tuple(json::required("kind", &R::Kind), json::required("version", &R::Version),
                      json::required("company", &R::Company), json::required("icon", &R::Icon),
                      json::required("sources", &R::Sources), json::required("changes", &R::Changes),
                      json::optional("title", &R::Title), json::optional("text", &R::Text),
                      json::optional("warning", &R::Warning), json::optional("fields", &R::Fields),
                      json::optional("actions", &R::Actions));
  }
};

// The answer of a form: the pressed button's action and every field's value as text.
struct formResponse {
  std::string Action;
  std::map<std::string, std::string> Values;

  // A key missing from the answer reads as an empty text, like an unanswered choice.
  std::string value(std::string_view key) const {
    const auto found = Values.find(std::string(key));
    return found == Values.end() ? std::string() : found->second;
  }

  static constexpr auto jsonMembers() {
    return std::tuple(json::required("action", &formResponse::Action), json::required("values", &formResponse::Values));
  }
};

// The request as the presentation process and the tests read it: compact JSON in the key order of
// the records, UTF-8 as it is, no line break at the end.
std::string encodeScreenRequest(const screenRequest& request);

// Shows one request and returns the answer text; errDialogCanceled when the user closed the screen,
// pressed Escape or went back (never an empty answer without it); any other error when the screen
// cannot be shown. The platform's own is platformScreen; flow tests pass a scripted one.
using screenFunc = std::function<Result<std::string>(const screenRequest&)>;

// The home screen: its two cards, the check button and the web link, each with its answer
// (homeAnswer), in that order; the screens draw them in their places by that order.
screenRequest homeRequest(const std::string& icon);

// The approval of the proposed name changes; its one action answers renameAnswer::kApprove.
screenRequest renameRequest(const std::string& icon, std::vector<nameChange> changes);

// What a form shows besides the icon.
struct formContent {
  std::string Title;
  std::string Text;
  std::string Warning;
  std::vector<uiField> Fields;
  std::vector<uiAction> Actions;
  std::optional<std::vector<std::string>> Sources;
};

// The request of a form: its content, this build's version and the company, no changes.
screenRequest formRequest(const std::string& icon, const formContent& content);

// Shows a "form" screen and decodes its answer. An error of the screen comes back unchanged. An
// answer that is no valid form answer is "Neplatná odpoveď grafického rozhrania". An answer with an
// empty action is the user backing out: errDialogCanceled, carried by an error that also holds the
// decoded answer (canceledAnswer finds it), so a flow may keep what was typed.
Result<formResponse> showForm(const screenFunc& screen, const std::string& icon, const formContent& content);

// The answer that came with a form's cancellation, when there was one.
const formResponse* canceledAnswer(const Error& err);

}  // namespace custodex

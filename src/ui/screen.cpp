/*
 * Builds the request records of the home, rename and form screens and turns a form's answer text
 * back into a record. Each builder starts from one shared base and adds only its own parts, so the
 * source and change lists stay absent unless a builder sets them. Showing a form runs the whole
 * path: build, show, decode, drop the raw text, then sort the outcome into an answer, a
 * cancellation or an error.
 */
#include "ui/screen.hpp"

#include <utility>

#include "base/secret.hpp"
#include "base/version.hpp"
#include "formats/json/strict.hpp"
#include "ui/screen_answers.hpp"

namespace custodex {
namespace {

screenRequest baseRequest(std::string_view kind, const std::string& icon) {
  screenRequest request;
  request.Kind = std::string(kind);
  request.Version = buildVersionText();
  request.Company = std::string(kCompanyText);
  request.Icon = icon;
  return request;
}

// The one payload type that marks a cancellation carrying the form's values.
struct canceledForm {
  formResponse Answer;
};

}  // namespace

std::string encodeScreenRequest(const screenRequest& request) { return compactJSON(request); }

screenRequest homeRequest(const std::string& icon) {
  screenRequest request = baseRequest("home", icon);
  request.Actions = {{.Label = "Vytvoriť archív", .Value = std::string(homeAnswer::kCreate), .Primary = true},
                     {.Label = "Obnoviť archív", .Value = std::string(homeAnswer::kRestore)},
                     {.Label = "Skontrolovať archív", .Value = std::string(homeAnswer::kCheck)},
                     {.Label = "Viac informácií ↗", .Value = std::string(homeAnswer::kWebsite)}};
  return request;
}

screenRequest renameRequest(const std::string& icon, std::vector<nameChange> changes) {
  screenRequest request = baseRequest("rename", icon);
  request.Changes = std::move(changes);
  request.Actions = {{.Label = "Schváliť úpravy  →", .Value = std::string(renameAnswer::kApprove), .Primary = true}};
  return request;
}

screenRequest formRequest(const std::string& icon, const formContent& content) {
  screenRequest request = baseRequest("form", icon);
  request.Title = content.Title;
  request.Text = content.Text;
  request.Warning = content.Warning;
  request.Fields = content.Fields;
  request.Actions = content.Actions;
  request.Sources = content.Sources;
  return request;
}

Result<formResponse> showForm(const screenFunc& screen, const std::string& icon, const formContent& content) {
  std::string answer = TRY(screen(formRequest(icon, content)));

  // The presentation may grow its answer; what we do not read is no reason to refuse it.
  formResponse response;
  // Only the success flag is kept here, so that the raw text is dropped on both outcomes before
  // any return.
  const bool read = jsonTolerant(answer, response).has_value();
  // The answer may carry a password: only the decoded values outlive this call.
  forgetText(answer);
  if (!read) return Error("Neplatná odpoveď grafického rozhrania");
  // An answer such as {"action":"","values":{"name":"a"}} decodes well, yet leaves as an error
  // that still holds its values.
  if (response.Action.empty())
    return Error::withPayload(errDialogCanceled.message(), canceledForm{std::move(response)}, {errDialogCanceled});
  return response;
}

// Null also for a plain errDialogCanceled from the screen itself, which showForm passes on without
// a payload. The pointer leads into the error's payload, so keep the error alive while using it.
const formResponse* canceledAnswer(const Error& err) {
  const canceledForm* canceled = as<canceledForm>(err);
  return canceled != nullptr ? &canceled->Answer : nullptr;
}

}  // namespace custodex

#include "ui/screen.hpp"

#include <utility>

#include "base/version.hpp"
#include "formats/json/strict.hpp"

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

Result<std::string> showScreen(const screenFunc& screen, std::string_view kind, const std::string& icon,
                               std::optional<std::vector<std::string>> sources,
                               std::optional<std::vector<nameChange>> changes) {
  screenRequest request = baseRequest(kind, icon);
  request.Sources = std::move(sources);
  request.Changes = std::move(changes);
  return screen(request);
}

Result<formResponse> showForm(const screenFunc& screen, const std::string& icon, const formContent& content) {
  screenRequest request = baseRequest("form", icon);
  request.Title = content.Title;
  request.Text = content.Text;
  request.Warning = content.Warning;
  request.Fields = content.Fields;
  request.Actions = content.Actions;
  request.Sources = content.Sources;
  const std::string answer = TRY(screen(request));

  // The presentation may grow its answer; what we do not read is no reason to refuse it.
  formResponse response;
  if (!jsonTolerant(answer, response)) return Error("Neplatná odpoveď grafického rozhrania");
  if (response.Action.empty())
    return Error::withPayload(errDialogCanceled.message(), canceledForm{std::move(response)}, {errDialogCanceled});
  return response;
}

const formResponse* canceledAnswer(const Error& err) {
  const canceledForm* canceled = as<canceledForm>(err);
  return canceled != nullptr ? &canceled->Answer : nullptr;
}

}  // namespace custodex

#include "screen/linux/zenity.hpp"

#include "base/format.hpp"

namespace custodex::zenity {
namespace {

std::string titleArgument(const std::string& title) { return "--title=" + title; }

void addFilters(std::vector<std::string>& args, const std::vector<fileFilter>& filters) {
  for (const fileFilter& f : filters) args.push_back(filterArgument(f));
}

// GTK's own warnings go to standard error on every run; only the failure to reach the display
// turns an exit status of 1 from "the user backed out" into a failure of ours.
bool displayMissing(std::string_view err) { return err.find("cannot open display") != std::string_view::npos; }

std::string lastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  const std::size_t nl = text.rfind('\n');
  return std::string(nl == std::string_view::npos ? text : text.substr(nl + 1));
}

}  // namespace

std::string progressTextLine(std::string_view text) {
  std::string line = "# ";
  for (const char c : text) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
  line += '\n';
  return line;
}

std::string filterArgument(const fileFilter& filter) {
  std::string arg = "--file-filter=" + filter.Name + " |";
  for (const std::string& p : filter.Patterns) arg += " " + p;
  return arg;
}

std::vector<std::string> fileArguments(const fileChoice& choice, bool several) {
  std::vector<std::string> args{"--file-selection", titleArgument(choice.Title)};
  if (several) {
    args.push_back("--multiple");
    args.push_back("--separator=" + std::string(kSeparator));
  }
  if (!choice.Start.empty()) args.push_back("--filename=" + choice.Start);
  addFilters(args, choice.Filters);
  return args;
}

std::vector<std::string> folderArguments(const folderChoice& choice) {
  std::vector<std::string> args{"--file-selection", "--directory", titleArgument(choice.Title)};
  if (!choice.Start.empty()) args.push_back("--filename=" + choice.Start);
  return args;
}

std::vector<std::string> saveArguments(const saveChoice& choice) {
  // No --confirm-overwrite: an existing file is never replaced, the caller refuses it in its own words.
  std::vector<std::string> args{"--file-selection", "--save", titleArgument(choice.Title)};
  if (!choice.Start.empty() || !choice.ProposedName.empty())
    args.push_back("--filename=" + choice.Start + choice.ProposedName);
  addFilters(args, choice.Filters);
  return args;
}

std::vector<std::string> boxArguments(boxKind kind, const messageBox& box) {
  static constexpr std::string_view kinds[] = {"--error", "--info", "--question"};
  // Our texts hold paths and error messages, never markup: "<", "&" must show as they are.
  std::vector<std::string> args{std::string(kinds[static_cast<int>(kind)]), titleArgument(box.Title),
                                "--text=" + box.Text, "--no-markup"};
  if (!box.OkLabel.empty()) args.push_back("--ok-label=" + box.OkLabel);
  if (kind == boxKind::question && !box.CancelLabel.empty()) args.push_back("--cancel-label=" + box.CancelLabel);
  if (!box.ExtraLabel.empty()) args.push_back("--extra-button=" + box.ExtraLabel);
  return args;
}

std::vector<std::string> progressArguments(const progressSettings& settings) {
  // No --auto-close: the full bar is shown by our completion, and the dialog closes when we close it.
  std::vector<std::string> args{
      "--progress",     titleArgument(settings.Title),         "--text=",
      "--percentage=0", sprintf("--width=%d", settings.Width), "--cancel-label=" + settings.CancelLabel};
  if (!settings.IconPath.empty()) args.push_back("--window-icon=" + settings.IconPath);
  return args;
}

std::vector<std::string> chosenPaths(std::string_view out) {
  if (!out.empty() && out.back() == '\n') out.remove_suffix(1);
  std::vector<std::string> paths;
  if (out.empty()) return paths;
  // "/a/b" "/" "/c/d": every boundary is "//", and each following path gets its leading "/" back.
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = out.find("//", from);
    std::string path(out.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (!paths.empty()) path.insert(path.begin(), '/');
    paths.push_back(std::move(path));
    if (at == std::string_view::npos) return paths;
    from = at + 2;
  }
}

Result<boxAnswer> boxAnswerOf(boxKind kind, const messageBox& box, int status, std::string_view out,
                              std::string_view err) {
  if (status == 0) return boxAnswer::ok;
  if (status == 1 && displayMissing(err)) return errorf("Dialóg sa nepodarilo zobraziť: %s", lastLine(err));
  // The extra button ends zenity with status 1 and prints its label.
  if (status == 1 && !box.ExtraLabel.empty() && lastLine(out) == box.ExtraLabel) return boxAnswer::extra;
  // An error or information box has one answer: closing it is taking note of it.
  if (status == 1) return kind == boxKind::question ? Result<boxAnswer>(errDialogCanceled) : boxAnswer::ok;
  return errorf("Dialóg sa nepodarilo zobraziť: zenity skončil so stavom %d: %s", status, lastLine(err));
}

}  // namespace custodex::zenity

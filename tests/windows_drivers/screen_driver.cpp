// Shows one screen request the way the program does and writes down how it ended, for the display
// tests that drive the window under wine: screen_driver REQUEST.json ANSWER.txt. ANSWER.txt gets
// "answer:" and the answer text, "canceled", or "error:" and the error's message.
// The request is read as the program writes it (null for an absent list).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/dialog_canceled.hpp"
#include "formats/json/strict.hpp"
#include "platform/arguments.hpp"
#include "screen/platform_screen.hpp"

namespace {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string outcome(const std::string& requestPath) {
  std::ifstream in(pathOf(requestPath), std::ios::binary);
  if (!in) return "error:cannot read " + requestPath;
  const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  custodex::screenRequest request;
  if (const custodex::Result<> decoded = custodex::jsonTolerant(data, request); !decoded)
    return "error:" + decoded.error().message();
  const custodex::Result<std::string> answer = custodex::platformScreen(request);
  if (answer) return "answer:" + *answer;
  if (custodex::is(answer.error(), custodex::errDialogCanceled)) return "canceled";
  return "error:" + answer.error().message();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = custodex::commandLineArguments(argc, argv);
  if (args.size() != 2) {
    std::cerr << "usage: screen_driver REQUEST.json ANSWER.txt\n";
    return 2;
  }
  const std::string result = outcome(args[0]);
  std::ofstream out(pathOf(args[1]), std::ios::binary);
  out << result;
  out.close();
  return out ? 0 : 1;
}

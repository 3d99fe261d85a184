/*
 * Runs parseCommandLine over two tables of argument lists: one of command lines it accepts, each
 * with the action, input and output expected, and one of lists that must come back as an error.
 * The lists hold the arguments alone, without a program name in front.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace custodex::ageconsole {
namespace {

TEST(AgeCommandLine, FormsOfTheReferenceTool) {
  struct testCase {
    std::vector<std::string_view> Args;
    action Action;
    std::optional<std::string> Input, Output;
    // Expected true only for "-o -". There Output stays empty, just as without any -o, and this
    // flag tells the two apart. It is false also where Output holds a path.
    bool OutputNamed = false;
  };
  // An input of "-" is expected as no Input. After "--" an argument is a file name even with a
  // leading dash, as with "-odd name".
  const testCase cases[] = {
      {{"-p"}, action::encrypt, {}, {}},
      {{"-e", "-p", "in.tar"}, action::encrypt, "in.tar", {}},
      {{"--passphrase", "-o", "out.age", "in.tar"}, action::encrypt, "in.tar", "out.age"},
      {{"-p", "--output=out.age", "-"}, action::encrypt, {}, "out.age"},
      {{"-p", "-o", "-"}, action::encrypt, {}, {}, true},
      {{"-d", "-o", "x.tar", "x.tar.age"}, action::decrypt, "x.tar.age", "x.tar"},
      {{"--decrypt", "-o=x.tar", "--", "-odd name"}, action::decrypt, "-odd name", "x.tar"},
      {{"x.tar.age", "--decrypt", "--output", "x.tar"}, action::decrypt, "x.tar.age", "x.tar"},
      {{"--version"}, action::version, {}, {}},
      {{"-d", "-h"}, action::help, {}, {}},
  };
  for (const testCase& c : cases) {
    std::string joined;
    for (auto a : c.Args) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    auto line = parseCommandLine(c.Args);
    // Ends the test on an error, before line is dereferenced below.
    ASSERT_TRUE(line.has_value()) << line.error().message();
    EXPECT_EQ(line->Action, c.Action);
    EXPECT_EQ(line->Input, c.Input);
    EXPECT_EQ(line->Output, c.Output);
    EXPECT_EQ(line->OutputNamed, c.OutputNamed);
  }
}

TEST(AgeCommandLine, RefusesWhatItCannotDo) {
  const std::vector<std::vector<std::string_view>> cases = {
      {},            // neither -p nor -d
      {"in.tar"},    // encryption to recipients
      {"-d", "-p"},  // both directions
      {"-e", "-d"},
      {"-p", "-a"},                  // armor
      {"-p", "-r", "age1xyz"},       // recipients
      {"-d", "-i", "key.txt"},       // identities
      {"-p", "a", "b"},              // two inputs
      {"-p", "-o"},                  // -o without its path
      {"-p", "-o", "a", "-o", "b"},  // two outputs
      {"-p", "--passphrase=yes"},    // a value for a switch
      {"-x"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (auto a : args) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    auto line = parseCommandLine(args);
    // The text after << is evaluated only if the expectation fails, which is when line holds a
    // value, so Action can be read there.
    EXPECT_FALSE(line.has_value()) << static_cast<int>(line->Action);
  }
}

}  // namespace
}  // namespace custodex::ageconsole

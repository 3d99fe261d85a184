// How our dialogs talk to zenity (3.44 and later): the arguments and the lines we write, and how we
// read its answers. Kept apart from the dialogs themselves so that the quoting rules are tested
// without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/dialogs.hpp"

namespace custodex::zenity {

// The program looked up on PATH.
inline constexpr std::string_view kProgram = "zenity";

// The text line of a progress dialog: "# " and the text. zenity unescapes such a line like a C
// string (g_strcompress) and ends it at the line break, so a backslash is doubled and line breaks
// are written as the two characters backslash and n; the text then shows exactly as given.
std::string progressTextLine(std::string_view text);

// "--file-filter=NAME | PATTERN1 PATTERN2".
std::string filterArgument(const fileFilter& filter);

// The arguments of each dialog, without the program.
std::vector<std::string> fileArguments(const fileChoice& choice, bool several);
std::vector<std::string> folderArguments(const folderChoice& choice);
std::vector<std::string> saveArguments(const saveChoice& choice);
enum class boxKind { error, info, question };
std::vector<std::string> boxArguments(boxKind kind, const messageBox& box);
std::vector<std::string> progressArguments(const progressSettings& settings);

// The separator between several chosen files. The chooser gives absolute, canonical paths, which
// never hold "//" and never end in "/": with "/" between them, "//" marks every boundary, while a
// line break (zenity's default) could be part of a file name.
inline constexpr std::string_view kSeparator = "/";

// The chosen paths from a chooser's output (several or one); the final line break zenity adds is
// dropped, nothing else.
std::vector<std::string> chosenPaths(std::string_view out);

// zenity's answer to a box: its exit status and what it printed.
Result<boxAnswer> boxAnswerOf(boxKind kind, const messageBox& box, int status, std::string_view out,
                              std::string_view err);

}  // namespace custodex::zenity

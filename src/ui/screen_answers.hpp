// The answers of the screens: what a pressed button or card returns to the program. They are
// named here once, apart from the Slovak texts a person reads, so that a label can change without
// the code that reads the answer, and so that the home loop, the flows and both platform screens
// agree on one spelling. The program sends every button's answer in its request (the "actions"
// list, also for the home and rename screens); the Linux presentation script only passes back what
// the request gave it.
#pragma once

#include <string_view>

namespace custodex {

// The home screen's choices, in the order its request lists them: the two cards, the check button
// and the link to the maker's web site.
namespace homeAnswer {
inline constexpr std::string_view kCreate = "create";
inline constexpr std::string_view kRestore = "restore";
inline constexpr std::string_view kCheck = "check";
inline constexpr std::string_view kWebsite = "website";
}  // namespace homeAnswer

// The rename screen's one answer: the proposed names are approved.
namespace renameAnswer {
inline constexpr std::string_view kApprove = "approve";
}  // namespace renameAnswer

// The actions of forms. A form answers with one of these in its "action".
namespace formAction {
inline constexpr std::string_view kStart = "start";            // begin what the form introduces
inline constexpr std::string_view kResume = "resume";          // continue an unfinished creation
inline constexpr std::string_view kNext = "next";              // go on to the next step
inline constexpr std::string_view kContinue = "continue";      // the password forms' confirmation
inline constexpr std::string_view kDone = "done";              // leave a result or an explanation
inline constexpr std::string_view kOpen = "open";              // open the published folder
inline constexpr std::string_view kChoose = "choose";          // pick a folder with the chooser instead
inline constexpr std::string_view kRestore = "restore";        // restore everything now
inline constexpr std::string_view kSave = "save";              // save the check's protocol
inline constexpr std::string_view kBrowse = "browse";          // choose a disc location by hand
inline constexpr std::string_view kSelect = "select";          // choose the pre-write reference
inline constexpr std::string_view kDiagnostic = "diagnostic";  // check without a reference
// The source-selection form. Creating from or removing in an empty selection has nothing to work
// on: every screen keeps these two disabled while the request's source list is empty.
inline constexpr std::string_view kFiles = "files";
inline constexpr std::string_view kFolder = "folder";
inline constexpr std::string_view kRemove = "remove";
inline constexpr std::string_view kCreate = "create";

constexpr bool needsSources(std::string_view action) { return action == kCreate || action == kRemove; }
}  // namespace formAction

}  // namespace custodex

// Helpers of the checkpoint tests: the states of one job as the creation saves them, their signed
// file text, and a scratch work folder with the names of the checkpoint files in it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "create/checkpoint.hpp"
#include "create/checkpoint_key.hpp"
#include "create/create_testkit.hpp"
#include "create/work_folder.hpp"
#include "formats/json/strict.hpp"
#include "platform/paths.hpp"

namespace custodex::checkpointtest {

namespace fs = std::filesystem;
using testing::outcomeText;

inline const std::string kNotVerified =
    "Rozpracovanú úlohu sa nepodarilo overiť. Vyberte pôvodný pracovný priečinok; nemeníte jeho stavové súbory";

// A job just created: no content fingerprint, no packages. The selection holds every kind of text
// that the JSON forms escape. It keeps no output label, as the checkpoints of earlier versions.
inline creationCheckpoint freshCheckpoint() {
  return creationCheckpoint{
      .Schema = std::string(kCheckpointSchema),
      .ID = "0123456789abcdef0123456789abcdef",
      .Started = "2026-12-15T12:17:36+01:00",
      .Private = true,
      .Medium = "bd25",
      .Sets = 2,
      .ApprovedNames = true,
      .Sources = {"/home/ján/Dokumenty",
                  "/data/a<b>&c\xe2\x80\xa8"
                  "d\t\"q\"\\",
                  "/data/plain"},
      .SourceStamp = std::string(64, 'a'),
      .SourceDigest = "",
      .Completed = {},
      .Limit = 0,
      .Capacity = 0,
  };
}

// The same job after its content pass and two verified packages, with the label it publishes under.
inline creationCheckpoint laterCheckpoint() {
  creationCheckpoint c = freshCheckpoint();
  c.OutputLabel = "2026-12-15_12-17-36-01234567";
  c.SourceDigest = std::string(64, 'b');
  c.Completed = {
      packageInfo{.Index = 1, .Name = "archive-000000001.tar.age", .SizeBytes = 4096, .Sha256 = std::string(64, 'c')},
      packageInfo{.Index = 2, .Name = "archive-000000002.tar.age", .SizeBytes = 512, .Sha256 = std::string(64, 'd')},
  };
  c.Limit = 16'384;
  c.Capacity = 1'000'000;
  return c;
}

// The record as a file would hold it, signed with the build's key.
inline std::string signedText(creationCheckpoint c) {
  c.MAC = checkpointMAC(checkpointKey(), c);
  return indentedJSON(c);
}

class checkpointTest : public testing::createTest {
 protected:
  fs::path current() const { return root() / pathFromText(kCheckpointFile); }
  fs::path previous() const { return root() / pathFromText(kPreviousCheckpointFile); }
  fs::path fresh() const { return root() / pathFromText(kNewCheckpointFile); }

  // Saves a fresh and then a later state; returns both as saved (with their codes).
  std::pair<creationCheckpoint, creationCheckpoint> saveTwoStates() {
    creationCheckpoint first = freshCheckpoint();
    creationCheckpoint second = laterCheckpoint();
    EXPECT_EQ(outcomeText(saveCheckpoint(root(), first)), "<success>");
    EXPECT_EQ(outcomeText(saveCheckpoint(root(), second)), "<success>");
    return {first, second};
  }
};

// A save into `work` (a new folder) over an item that `make` puts where the `blocked` file belongs
// is refused, and the checkpoint saved before stays the one read.
inline void expectSaveRefused(const fs::path& work, std::string_view blocked,
                              const std::function<void(const fs::path&)>& make) {
  SCOPED_TRACE(std::string(blocked));
  fs::create_directory(work);
  creationCheckpoint first = freshCheckpoint();
  ASSERT_EQ(outcomeText(saveCheckpoint(work, first)), "<success>");
  const std::string currentText = testing::readText(work / pathFromText(kCheckpointFile));
  make(work / pathFromText(blocked));

  creationCheckpoint second = laterCheckpoint();
  EXPECT_EQ(outcomeText(saveCheckpoint(work, second)), "Neplatná položka pracovného priečinka");
  EXPECT_EQ(testing::readText(work / pathFromText(kCheckpointFile)), currentText);
  auto read = readCheckpoint(work);
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, first);
}

}  // namespace custodex::checkpointtest

// The scratch folder of the removal tests with a tree outside what is removed, which must stay:
// the cases of both systems (remove_test.cpp) and of Linux's links and modes (remove_linux_test.cpp).
#pragma once

#include "platform/remove.hpp"
#include "platform/scratch.hpp"

namespace custodex::testing {

namespace fs = std::filesystem;

class removeTest : public testing::scratchTest {
 protected:
  // root/outside/{keep.txt, inner/deep.txt}: what links inside the removed tree point to.
  void SetUp() override {
    scratchTest::SetUp();
    outside_ = root() / "outside";
    fs::create_directories(outside_ / "inner");
    writeText(outside_ / "keep.txt", "keep");
    writeText(outside_ / "inner" / "deep.txt", "deep");
  }
  void expectOutsideIntact() const {
    EXPECT_EQ(readText(outside_ / "keep.txt"), "keep");
    EXPECT_EQ(readText(outside_ / "inner" / "deep.txt"), "deep");
  }
  fs::path outside_;
};

}  // namespace custodex::testing

// The background manager of a client test that has a fixture of its own: a recording
// frame and call server of this process (ManagerFrameTest), brought up and down by the
// fixture, whose recorded task calls the test reads.
#pragma once

#include "tests/quandel/CallChannelTestSupport.h"

namespace kel::test {

struct RecordingManager : ManagerFrameTest {
  void TestBody() override {}
  void Up() {
    SetUp();
    StartServer();
  }
  void Down() { TearDown(); }
  using ManagerFrameTest::tasks;
};

}  // namespace kel::test

// The window layer's tests run with one QApplication on the offscreen platform, made
// before the first case on the main thread (which becomes the GUI thread).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/qtui/QtUi.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/MessageBox.h"

namespace {

class UiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime folder; the test's own root provides one.
    const std::string runtime = std::string(std::getenv("KELMIR_ROOT")) + "/xdg-runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    kel::qtui::InitApplication(argc_, argv_);
    // Cases answer boxes and common dialogs themselves: the console and headless
    // services stay in force unless a case installs the screen's
    // (kel::qtui::ScreenMessageBoxService(), ScreenCommonDialogService()).
    kel::ui::SetMessageBoxService(nullptr);
    kel::ui::SetCommonDialogService(nullptr);
  }
  void TearDown() override { kel::qtui::ShutdownApplication(); }

 private:
  int argc_ = 1;
  char name_[8] = "test_ui";
  char* args_[2] = {name_, nullptr};
  char** argv_ = args_;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

// The report tests' fixture: the process's data manager on the default database with a
// theme of its own per case ("Team", title "Team Work"), template files written where a
// case wants them, and the boxes and opened files recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/interchange/Report.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/RecordingLauncher.h"

namespace kel::test {

class ReportFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A template text with one title per (lang, text) pair, the script in CDATA and the style.
  static std::string Template(const std::string& script, const std::string& style = "",
                              const std::string& titles = "<title lang=\"en\">Test report</title>");
  // Writes a file (UTF-8 bytes as given) and returns its path.
  static CString WriteFile(const std::string& posixPath, const std::string& bytes);
  // A template file in this case's own folder (absolute path).
  CString OwnTemplate(const std::string& name, const std::string& text);
  // A template file in the program's reports folder, removed after the case.
  CString ShippedTemplate(const std::string& name, const std::string& text);
  // A stored article of the current theme.
  long NewArticle(const CString& title, long kinds = 64 /* tasks */);
  // Generates with the script and answers the text (store false).
  CString Generate(const std::string& script, const std::string& style = "");
  // Texts of the information boxes shown.
  std::vector<std::u16string> BoxTexts() const;
  // Temporary report files now in the user's temporary folder.
  static std::vector<std::string> TempReports();

  QelDataMan::MManagerEx man;
  long theme = 0;
  std::string folder;  // this case's own folder
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* previousBoxes = nullptr;
  std::vector<std::string> shipped;
};

}  // namespace kel::test

// Opening a document: the decision by state, master location and rights as a table,
// the warning's answers, and the dialog for a local copy with a newer server version
// (its default choice, the order box following the choice, and OK's answers).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/dialogs/FileOrderDlg.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/SteppedDialog.h"

namespace {

using FileOrder::Plan;
using QelDataMan::dcsCanDownload;
using QelDataMan::dcsDownloadChanged;
using QelDataMan::dcsExists;
using QelDataMan::dcsServerChanged;

TEST(FileOrderPlanTest, TheDocumentsStateDecidesWhatHappens) {
  struct Case {
    long state;
    bool local, mayEdit, order;
    Plan::Kind kind;
    long value;  // the answer, or the dialog's flags
  } cases[] = {
      // The caller asks for the original of a document held elsewhere: no question.
      {dcsExists, false, true, true, Plan::kAnswer, 34},
      {dcsExists | dcsDownloadChanged, false, false, true, Plan::kAnswer, 66},
      // ... but the local user's own original is opened as usual.
      {dcsExists, true, false, true, Plan::kAnswer, 1},
      // A current local copy: opened, unless the user may edit the original.
      {dcsExists, false, false, false, Plan::kAnswer, 1},
      {dcsExists, false, true, false, Plan::kAskCurrent, 0},
      {dcsExists | dcsDownloadChanged, false, true, false, Plan::kAnswer, 1},
      // Nothing usable here: fetched, or asked when the original may be edited.
      {dcsCanDownload, false, false, false, Plan::kAnswer, 18},
      {dcsExists | dcsServerChanged, false, false, false, Plan::kAnswer, 18},
      {dcsCanDownload, false, true, false, Plan::kAskFetch, 0},
      // A local copy and a newer one on the server: the dialog.
      {dcsExists | dcsServerChanged, true, false, false, Plan::kDialog, 2},
      {dcsExists | dcsServerChanged | dcsDownloadChanged, false, true, false, Plan::kDialog, 6 | 8},
      // No file and nothing to fetch.
      {0, false, true, false, Plan::kNoDocument, 4},
      {dcsServerChanged, true, false, true, Plan::kNoDocument, 4},
  };
  for (const Case& c : cases) {
    const Plan p = FileOrder::PlanFileOpen(c.state, c.local, c.mayEdit, c.order);
    SCOPED_TRACE(c.state);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.kind == Plan::kDialog ? p.flags : p.answer, c.value);
  }
}

TEST(FileOrderPlanTest, TheWarningsButtonsGiveTheAnswers) {
  struct Case {
    Plan::Kind kind;
    int button;
    long answer;
  } cases[] = {
      {Plan::kAskFetch, IDOK, 34},        {Plan::kAskFetch, IDCANCEL, 4},    {Plan::kAskFetch, IDYES, 2},
      {Plan::kAskFetch, IDNO, 1},         {Plan::kAskCurrent, IDOK, 34},     {Plan::kAskCurrent, IDCANCEL, 4},
      {Plan::kAskCurrent, IDYES, 1},      {Plan::kAskCurrent, IDNO, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(FileOrder::AnswerOfWarning(c.kind, c.button), c.answer) << c.button;
}

using SteppedOrderDlg = kel::test::SteppedDialog<CFileOrderDlg>;

bool Enabled(SteppedOrderDlg& d, int id) { return ::IsWindowEnabled(d.GetDlgItem(id)); }
bool Checked(SteppedOrderDlg& d, int id) { return ::IsDlgButtonChecked(d.m_hWnd, id) == BST_CHECKED; }
void Click(SteppedOrderDlg& d, int id) {
  d.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(d.GetDlgItem(id)));
}

class FileOrderDlgTest : public kel::test::ManLightTestBase {
 protected:
  QelDataMan::MArticleExPtr Document(const std::string& name) {
    const std::string folder = kel::test::NewTempDir("order");
    kel::test::WriteFile(folder + "/" + name, "text");
    file = folder + "/" + name;
    CVyxManLight light(man);
    return light.AddFileArticle(CString::FromUtf8(file));
  }
  std::string file;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

TEST_F(FileOrderDlgTest, ALocalDocumentOpensAtOnceAndAMissingOneSaysSo) {
  QelDataMan::MArticleExPtr doc = Document("plan.txt");
  ASSERT_TRUE(doc.get());
  doc->SetLocaluserML();
  EXPECT_EQ(ShowFileOpenDlg(*doc, true), CFileOrderDlg::retOpenLocal);
  EXPECT_TRUE(boxes.Boxes().empty());
  std::remove(file.c_str());
  EXPECT_EQ(ShowFileOpenDlg(*doc, false), CFileOrderDlg::retNothing);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(CString(CStringResource(1026)).Str()));
}

TEST_F(FileOrderDlgTest, TheOrderBoxFollowsTheChoiceAndOkAnswersByIt) {
  const long flags = CFileOrderDlg::flgNewerOnServer | CFileOrderDlg::flgMayEditOriginal;
  struct Run {
    std::function<void(SteppedOrderDlg&)> act;
    INT_PTR result;
  } runs[] = {
      // The local copy: the order box is off and ignored.
      {[](SteppedOrderDlg& d) {
         Click(d, CFileOrderDlg::kOrderOriginal);
         d.CheckDlgButton(CFileOrderDlg::kObsoleteAndFetch, BST_UNCHECKED);
         d.CheckDlgButton(CFileOrderDlg::kOpenLocal, BST_CHECKED);
         Click(d, CFileOrderDlg::kOpenLocal);
         EXPECT_FALSE(Enabled(d, CFileOrderDlg::kOrderOriginal));
         Click(d, IDOK);
       },
       CFileOrderDlg::retOpenLocal},
      // Fetch with the order box ticked orders the original.
      {[](SteppedOrderDlg& d) {
         d.CheckDlgButton(CFileOrderDlg::kObsoleteAndFetch, BST_UNCHECKED);
         d.CheckDlgButton(CFileOrderDlg::kFetch, BST_CHECKED);
         Click(d, CFileOrderDlg::kFetch);
         EXPECT_TRUE(Enabled(d, CFileOrderDlg::kOrderOriginal));
         d.CheckDlgButton(CFileOrderDlg::kOrderOriginal, BST_CHECKED);
         Click(d, IDOK);
       },
       CFileOrderDlg::retOrder},
      {[this](SteppedOrderDlg& d) {
         Click(d, IDOK);
         EXPECT_FALSE(std::filesystem::exists(file));  // marked old: moved aside
       },
       CFileOrderDlg::retFetch},
      {[](SteppedOrderDlg& d) { Click(d, IDCANCEL); }, CFileOrderDlg::retNothing},
  };
  for (const Run& r : runs) {
    // A fresh document each time: fetching after marking the copy old moves it away.
    QelDataMan::MArticleExPtr doc = Document("offer.txt");
    ASSERT_TRUE(doc.get());
    doc->SetMasterLoc(QelDataMan::mlcServer);
    SteppedOrderDlg dialog(*doc, flags);
    bool opened = false;
    dialog.steps = {[&](SteppedOrderDlg& d) {
                      opened = true;
                      // Not the local user's original: mark the copy old and fetch.
                      EXPECT_TRUE(Checked(d, CFileOrderDlg::kObsoleteAndFetch));
                      EXPECT_FALSE(Checked(d, CFileOrderDlg::kFetch));
                      EXPECT_TRUE(::IsWindowVisible(d.GetDlgItem(CFileOrderDlg::kOrderOriginal)));
                      EXPECT_TRUE(Enabled(d, CFileOrderDlg::kOrderOriginal));
                      EXPECT_TRUE(Enabled(d, CFileOrderDlg::kOpenLocal));
                    },
                    r.act};
    EXPECT_EQ(dialog.DoModal(nullptr), r.result);
    EXPECT_TRUE(opened);
  }
  // Without the right to edit the original the order box stays hidden; the local
  // user's own original with a changed download opens the local copy by default.
  QelDataMan::MArticleExPtr doc = Document("own.txt");
  doc->SetLocaluserML();
  SteppedOrderDlg own(*doc, CFileOrderDlg::flgNewerOnServer | CFileOrderDlg::flgDownloadChanged);
  own.steps = {[](SteppedOrderDlg& d) {
    EXPECT_FALSE(::IsWindowVisible(d.GetDlgItem(CFileOrderDlg::kOrderOriginal)));
    EXPECT_TRUE(Checked(d, CFileOrderDlg::kOpenLocal));
    char16_t text[256] = {};
    ::GetDlgItemTextW(d.m_hWnd, CFileOrderDlg::kExplanation, text, 256);
    EXPECT_EQ(std::u16string(text), std::u16string(CString(CStringResource(2117)).Str()));
    Click(d, IDOK);
  }};
  EXPECT_EQ(own.DoModal(nullptr), CFileOrderDlg::retOpenLocal);
}

}  // namespace

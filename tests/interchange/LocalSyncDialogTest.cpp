// The dialogs of a theme's Outlook category mapping, headless, driven by steps posted
// to their own message loop.
#include <gtest/gtest.h>

#include <functional>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/interchange/outlook/LocalSyncDlg.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/interchange/OutlookFixture.h"

namespace {

using kel::test::Fmt;
using kel::test::OutlookFixture;
using Step = std::function<void(HWND)>;

// Runs the steps one after the other in the dialog's loop, then presses Cancel.
template <class Dialog>
class Driven : public Dialog {
 public:
  using Dialog::Dialog;
  // Entries are searched from the top, so both messages reach the driver before the chained dialog
  // sees them.
  BEGIN_MSG_MAP(Driven)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
    MESSAGE_HANDLER(WM_APP + 7, OnStep)
    CHAIN_MSG_MAP(Dialog)
  END_MSG_MAP()
  LRESULT OnInit(UINT m, WPARAM w, LPARAM l, BOOL& handled) {
    // Posted, not sent: the first step runs only when the dialog's loop fetches the message, after
    // the initialisation has finished.
    this->PostMessage(WM_APP + 7);
    // Leaving the message unhandled lets the search go on to the chained map, so the dialog's own
    // initialisation still runs.
    handled = FALSE;
    return TRUE;
  }
  // Each message runs one step and posts the next. Once the steps are used up Cancel is sent, so a
  // dialog that refused OK still ends, with IDCANCEL, instead of blocking the test.
  LRESULT OnStep(UINT, WPARAM, LPARAM, BOOL&) {
    if (next < steps.size()) {
      // The index moves on before the step is entered, so a step that pumps messages itself cannot
      // be started twice.
      steps[next++](this->m_hWnd);
      // A step may have closed the dialog; once its window is gone, nothing more is posted.
      if (::IsWindow(this->m_hWnd)) this->PostMessage(WM_APP + 7);
    } else {
      ::SendMessageW(this->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }
    return 0;
  }
  // To be filled before DoModal: an empty list means Cancel on the first message.
  std::vector<Step> steps;
  size_t next = 0;
};

// Returns after the handler has run, so the caller can look at the result at once. It only sends
// the notification; the check state of a check box does not change by it.
void Click(HWND dialog, int id) {
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

class Settings : public Driven<CLocalSyncSettingsDlg> {
 public:
  using Driven<CLocalSyncSettingsDlg>::Driven;
  // The category dialog's answers, in order.
  std::vector<std::pair<bool, COutlookCategoryMap>> answers;

 protected:
  // Stands in for the nested dialog. With no answer left it acts as if cancelled, and a refused
  // answer leaves the entry untouched.
  bool EditEntry(COutlookCategoryMap& entry) override {
    if (answers.empty()) return false;
    auto [ok, value] = answers.front();
    answers.erase(answers.begin());
    if (ok) entry = value;
    return ok;
  }
};

class LocalSyncDialogs : public OutlookFixture {
 protected:
  CString Setting() { return Man().GetCurrentTheme()->GetSetting(29); }
  // Declared before the scope object that points to it, because members are destroyed in reverse
  // order.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

TEST_F(LocalSyncDialogs, TheSettingsListShowsTheEntriesAndStoresWhatIsLeft) {
  QelDataMan::MArticleEx folder = MakeArticle(artFolder, u"Projects", 0);
  // 2^28 x 16 is 2^32, one more than 32 bits can hold.
  const long big = 1L << 28;  // a folder id that "id x 16" would overflow
  Man().GetCurrentTheme()->SetSetting(
      29, Fmt(u"<categories><category><folder>%d</folder><type>5</type></category>"
              u"<category><category>Work;Home</category></category></categories>",
              static_cast<int>(folder.ArtID)));
  Settings dialog(Man());
  std::vector<CString> texts;
  dialog.answers = {{true, COutlookCategoryMap{0, big, {u"Far"}}}};
  dialog.steps = {
      [&](HWND) {
        for (int r = 0; r < dialog.List().GetItemCount(); ++r)
          texts.push_back(dialog.List().GetItemText(r, 0) + u" | " + dialog.List().GetItemText(r, 1));
      },
      [&](HWND h) { Click(h, 1091); },  // add: the far folder
      [&](HWND h) {
        // Row 1 is still "Work, Home", since the added entry went behind it. The answer is queued
        // first because the question comes up inside the click.
        dialog.List().SelectItem(1);
        boxes.QueueAnswer(IDYES);
        Click(h, 1090);  // delete "Work, Home"
      },
      [&](HWND h) { Click(h, IDOK); },
  };
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  // Read before the add, hence two rows. The names stored with a semicolon are shown with a comma,
  // and an entry without a folder has an empty second column.
  EXPECT_EQ(texts, (std::vector<CString>{u"All contacts, All tasks | Projects", u"Work, Home | "}));
  const auto stored = ReadCategoryMap(Setting());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].type, 5);
  EXPECT_EQ(stored[1].folder, big) << "the pair is kept whole";
  EXPECT_EQ(stored[1].CategoryText(), CString(u"Far"));
}

TEST_F(LocalSyncDialogs, AnEmptyListStoresAnEmptySettingAndCancelStoresNothing) {
  Man().GetCurrentTheme()->SetSetting(29, CString(u"<categories><category><type>4</type></category></categories>"));
  Settings cancelled(Man());
  EXPECT_EQ(cancelled.DoModal(nullptr), IDCANCEL);  // no steps: Cancel at once
  // The entry from before the dialog is still there.
  EXPECT_EQ(ReadCategoryMap(Setting()).size(), 1u);

  Settings emptied(Man());
  emptied.steps = {[&](HWND h) {
                     emptied.List().SelectItem(0);
                     boxes.QueueAnswer(IDYES);
                     Click(h, 1090);
                   },
                   [](HWND h) { Click(h, IDOK); }};
  emptied.DoModal(nullptr);
  // The raw text is checked, not the parsed list: removing the last row must leave no empty
  // categories element behind.
  EXPECT_TRUE(Setting().IsEmpty());
}

TEST_F(LocalSyncDialogs, TheCategoryDialogNeedsNamesOrAKindAndAFolderTheUserMayReference) {
  QelDataMan::MArticleEx open = MakeArticle(artFolder, u"Open", 0);
  QelDataMan::MArticleEx locked = MakeArticle(artFolder, u"Locked", 0);
  // Filed at the top of the theme's tree, where the folder list finds them.
  Man().GetArticles(queryFolders)->Add(open);
  Man().GetArticles(queryFolders)->Add(locked);
  MakeReadOnly(locked.ArtID);

  // The entry has both a kind and a name. The kind wins: the edit starts disabled and empty.
  Driven<CLocalSyncCategoryDlg> dialog(Man(), COutlookCategoryMap{4, open.ArtID, {u"ignored"}});
  bool editEnabled = true;
  CString shownText = u"x";
  dialog.steps = {
      [&](HWND h) {
        // Taken down inside the step, as the controls no longer exist once DoModal has returned.
        editEnabled = ::IsWindowEnabled(::GetDlgItem(h, 1176));
        shownText = kel::dialogs::ControlText(h, 1176);
        // Click does not toggle the box, so it is cleared by hand before the dialog is notified.
        CheckDlgButton(h, 1329, BST_UNCHECKED);
        Click(h, 1329);
      },
      [&](HWND h) {
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(h, 1176)));
        Click(h, IDOK);  // no names, no kind: stays open
      },
      [&](HWND h) {
        ::SetDlgItemTextW(h, 1176, u" Work ; Private ");
        Click(h, IDOK);
      },
  };
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_FALSE(editEnabled) << "a kind is chosen: no names";
  EXPECT_TRUE(shownText.IsEmpty());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(dialog.Entry().type, 0);
  // Split at the semicolon, with the blanks around each name removed.
  EXPECT_EQ(dialog.Entry().categories, (std::vector<CString>{u"Work", u"Private"}));
  EXPECT_EQ(dialog.Entry().folder, open.ArtID);

  // A kind without names is enough by itself, so only the read-only folder can be the reason for
  // the refusal.
  Driven<CLocalSyncCategoryDlg> refused(Man(), COutlookCategoryMap{1, locked.ArtID, {}});
  refused.steps = {[&](HWND h) { Click(h, IDOK); }};
  EXPECT_EQ(refused.DoModal(nullptr), IDCANCEL) << "stays open on the locked folder; the steps end with Cancel";
  // Both dialogs report to the same recorder: box 0 came from the missing names, box 1 is about
  // the folder.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_NE(boxes.Boxes()[1].text.find(u"Locked"), std::u16string::npos);
}

}  // namespace

// The Apply button of an article's property sheet, used by keyboard on a contact's
// sheet: grey while nothing was changed, offered by the first change the user makes in
// any page's field, grey again once Apply stored the article; the keyboard stays where
// the user works.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextBrowser>
#include <QWidget>

#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/dialogs/sheets/ContactPages.h"
#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/PropSheet.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/ui/SheetTestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using QelDataMan::MArticleEx;

class SheetApplyTest : public kel::test::SheetTestBase {
 protected:
  long MakeContact() {
    MArticleEx a = MakeArticle(QelDataMan::artContact, u"Ann Lee", 0);
    QelDataMan::CContact(&a).SetUserVCard(
        u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nFN:Ann Lee\r\nORG:Northwind\r\nEND:VCARD");
    a.Update();
    return a.GetID();
  }
  CString StoredCard(long id) {
    MArticleEx fresh(&man, id);
    return fresh.GetValue(QelDataMan::propContactVCard);
  }
  CString StoredNotes(long id) {
    MArticleEx fresh(&man, id);
    return fresh.GetText();
  }
  // The page's rich-text field: the child that hosts an HTML view (null for none).
  static HWND RichTextField(HWND page) {
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (kel::html::DocumentWindow(child)) return child;
    return nullptr;
  }
  // The control that has the keyboard: its id, or its parent's when it is a part of a
  // field (the date field's edit); -1 for none.
  static int FocusedId() {
    HWND focus = GetFocus();
    if (!focus) return -1;
    const int id = GetDlgCtrlID(focus);
    return id > 0 ? id : GetDlgCtrlID(GetParent(focus));
  }
};

TEST_F(SheetApplyTest, TheFirstChangeInAnyPagesFieldOffersApplyAndApplyingGreysItAgain) {
  const long id = MakeContact();
  MArticleEx article(&man, id);
  MEditContact sheet(man, article);
  HWND h = Open(sheet);
  ShowWindow(h, SW_SHOW);
  HWND apply = GetDlgItem(h, ID_APPLY_NOW);
  ASSERT_NE(apply, nullptr);
  QWidget* shown = kel::qtui::WidgetOf(h);
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown->window()));
  kel::test::PumpUi();
  EXPECT_FALSE(IsWindowEnabled(apply)) << "nothing changed yet";

  enum Action { kType, kSpace, kDown };
  // The card's notes: the page's rich-text field (an HTML view, no control id).
  constexpr int kNotes = 0;
  enum Stored { kInCard, kInNotes };
  struct Case {
    const char* name;
    int page;
    int control;
    Action action;
    const char16_t* storedPart;  // in the stored article after Apply; null: not checked
    Stored where = kInCard;
  };
  const Case cases[] = {
      {"the card's company", 1, 1004, kType, u"ORG:Northwindz"},
      {"the card's job title", 1, 1022, kType, u"TITLE:z"},
      {"the card's first phone", 1, 1023, kType, nullptr},
      {"the general page's observe box", 0, MEditDefPage1::kObserve, kSpace, nullptr},
      {"the general page's expiry date", 0, MEditDefPage1::kExpiry, kDown, nullptr},
      {"the card's e-mail address", 1, 1029, kType, nullptr},
      {"the card's notes", 1, kNotes, kType, u"z", kInNotes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendMessageW(h, PSM_SETCURSEL, static_cast<WPARAM>(c.page), 0);
    kel::test::PumpUi();
    HWND page = PageWindow(h, c.page);
    HWND field = c.control == kNotes ? RichTextField(page) : GetDlgItem(page, c.control);
    ASSERT_NE(field, nullptr);
    // The keyboard is in the field (in the notes: in their document window).
    auto inField = [field] { return GetFocus() && (GetFocus() == field || IsChild(field, GetFocus())); };
    // Showing the page and moving to the field change nothing.
    SetFocus(field);
    kel::test::PumpUi();
    EXPECT_FALSE(IsWindowEnabled(apply)) << "before the change";
    ASSERT_TRUE(inField()) << FocusedId();
    QWidget* widget = kel::qtui::WidgetOf(GetFocus());
    ASSERT_NE(widget, nullptr);
    if (c.control == kNotes) {
      // The keys go to the view's text widget inside the document window.
      QTextBrowser* body = widget->findChild<QTextBrowser*>();
      ASSERT_NE(body, nullptr);
      QTest::keyClicks(body, "z");
    } else if (c.action == kType) {
      SendMessageW(field, EM_SETSEL, 1000, 1000);
      QTest::keyClicks(widget, "z");
    } else {
      QTest::keyClick(widget, c.action == kSpace ? Qt::Key_Space : Qt::Key_Down);
    }
    kel::test::PumpUi();
    EXPECT_TRUE(IsWindowEnabled(apply)) << "after the change";
    EXPECT_TRUE(inField()) << "the keyboard stays in the field, not on " << FocusedId();

    // Apply by mouse: the article is stored, Apply greys and the keyboard goes to OK.
    QWidget* applyButton = kel::qtui::WidgetOf(apply);
    ASSERT_NE(applyButton, nullptr);
    QTest::mouseClick(applyButton, Qt::LeftButton);
    kel::test::PumpUi();
    EXPECT_FALSE(IsWindowEnabled(apply)) << "after Apply";
    EXPECT_EQ(FocusedId(), IDOK) << "the keyboard is on OK, not on the grey button";
    if (c.storedPart) {
      const CString stored = c.where == kInCard ? StoredCard(id) : StoredNotes(id);
      EXPECT_NE(stored.Find(c.storedPart), -1) << stored.ToUtf8();
    }
  }
  DestroyWindow(h);
}

// A user who may not write the contact may still tick the observe box, which the
// page stores as it is left: Apply, which would store nothing, is not offered.
TEST_F(SheetApplyTest, AReadOnlyPageNeverOffersApply) {
  const long theirs = MakeArticle(QelDataMan::artContact, u"Theirs", 1).GetID();
  MakeReadOnlyForMe(theirs);
  Relog();
  MArticleEx article(&man, theirs);
  MEditContact sheet(man, article);
  HWND h = Open(sheet);
  ShowWindow(h, SW_SHOW);
  QWidget* shown = kel::qtui::WidgetOf(h);
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown->window()));
  HWND box = GetDlgItem(PageWindow(h, 0), MEditDefPage1::kObserve);
  ASSERT_TRUE(IsWindowEnabled(box));
  SetFocus(box);
  QTest::keyClick(kel::qtui::WidgetOf(box), Qt::Key_Space);
  kel::test::PumpUi();
  EXPECT_EQ(IsDlgButtonChecked(PageWindow(h, 0), MEditDefPage1::kObserve), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, ID_APPLY_NOW)));
  EXPECT_EQ(FocusedId(), MEditDefPage1::kObserve);
  DestroyWindow(h);
}

}  // namespace

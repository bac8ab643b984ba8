/*
 * Checks the texts, captions, types and answers of message boxes and dialogs without opening a
 * window. The Boxes fixture installs a RecordingMessageBoxService, which hands out queued answers
 * and keeps what would have been shown; a test queues answers, makes the call and then inspects
 * the record. Warnings builds on it and clears the stored settings that switch warnings off. The
 * other tests look at error texts, the link scanner and the dialog descriptions directly. Expected
 * texts are often loaded from the string resources, so they follow a change of wording.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/StringRes.h"

namespace {

using kel::ui::RecordingMessageBoxService;
using kel::ui::ScopedMessageBoxService;

// These handles belong to no window. They differ so that a test can tell a given owner from the
// active window used in its place.
const HWND kActive = reinterpret_cast<HWND>(0xA1);
const HWND kOwner = reinterpret_cast<HWND>(0xB2);

CString Res(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// The arguments pass through "..." unchecked, so their number and types must fit the placeholders
// of the resource text.
CString Formatted(UINT id, ...) {
  CString format = Res(id), s;
  va_list args;
  va_start(args, id);
  s.FormatV(format, args);
  va_end(args);
  return s;
}

std::u16string ErrorCaption(int id) {
  CString s;
  s.Format(u"%s %d", Res(1500).GetString(), id);
  return s.Str();
}

// An error info with the description, as a data manager error leaves it.
IErrorInfo* MakeErrorInfo(const char16_t* description) {
  // SetError leaves the error info with the thread and GetErrorInfo takes it from there. The
  // caller receives the reference and hands it to a _com_error, which releases it.
  KelmirShare::QelErrDataMan(12000, CString(description)).SetError();
  IErrorInfo* info = nullptr;
  GetErrorInfo(0, &info);
  return info;
}

// Every test shows its boxes to a recorder, with a known active window.
class Boxes : public ::testing::Test {
 protected:
  Boxes() { m_recorder.SetActiveWindow(kActive); }
  RecordingMessageBoxService m_recorder;
  // Declared after the recorder, so it is destroyed first and the service in use does not outlive
  // the recorder.
  ScopedMessageBoxService m_use{&m_recorder};
};

TEST_F(Boxes, ResourceTextsOfTheBoxesExist) {
  // If these texts were missing, comparisons in other tests could succeed with empty strings on
  // both sides.
  EXPECT_FALSE(Res(128).IsEmpty());
  EXPECT_FALSE(Res(1500).IsEmpty());
  EXPECT_FALSE(Res(1508).IsEmpty());
  EXPECT_EQ(ErrorCaption(12010), Res(1500).Str() + u" 12010");
}

TEST_F(Boxes, EveryFormShowsItsOwnerTextCaptionTypeAndBeep) {
  constexpr int kVoid = -100;  // the ShowInfo forms have no result
  const std::u16string info = Res(128).Str();
  const std::u16string error = ErrorCaption(12010);
  const std::u16string row = Formatted(12010, u"Servers", 7).Str();
  // The row text is expected in many cases below; an empty one would make them say nothing.
  ASSERT_FALSE(row.empty());
  const UINT infoType = MB_ICONINFORMATION | MB_OK;
  // One row per form of call. The rows show the common rules: without an owner the active window
  // is used, error forms beep, and question and info forms do not. A caption with the error number
  // needs an id, so ShowErrorMessage with a text alone has the plain caption but still beeps.
  // ShowError returns the message id instead of the button.
  struct Case {
    const char* name;
    std::function<int()> call;
    // With nothing queued the recorder answers with the default button: IDYES for MB_YESNO, but
    // IDNO once MB_DEFBUTTON2 is set, as in "ShowQuestion id".
    int answer;  // queued answer, 0 for none
    HWND owner;
    std::u16string text, caption;
    UINT type;
    bool beep;
    int result;
  } cases[] = {
      {"ShowErrorMessage owner", [] { return ShowErrorMessage(kOwner, 12010, u"t", MB_OK | MB_ICONSTOP); }, 0,
       kOwner, u"t", error, MB_OK | MB_ICONSTOP, true, IDOK},
      {"ShowErrorMessage no owner", [] { return ShowErrorMessage(nullptr, 12010, u"t", MB_OK); }, 0, kActive, u"t",
       error, MB_OK, true, IDOK},
      {"ShowErrorMessage id", [] { return ShowErrorMessage(12010u, u"t", MB_YESNO); }, IDNO, kActive, u"t", error,
       MB_YESNO, true, IDNO},
      {"ShowErrorMessage text", [] { return ShowErrorMessage(u"t", MB_RETRYCANCEL); }, 0, kActive, u"t", info,
       MB_RETRYCANCEL, true, IDRETRY},
      {"ShowError", [] { return static_cast<int>(ShowError(12010, u"Servers", 7)); }, 0, kActive, row, error,
       MB_ICONERROR | MB_OK, true, 12010},
      {"ShowError owner", [] { return static_cast<int>(ShowError(kOwner, 12010, u"Servers", 7)); }, 0, kOwner, row,
       error, MB_ICONERROR | MB_OK, true, 12010},
      {"AskError", [] { return AskError(MB_YESNO | MB_ICONWARNING, 12010, u"Servers", 7); }, IDNO, kActive, row,
       error, MB_YESNO | MB_ICONWARNING, true, IDNO},
      {"ShowQuestion owner", [] { return ShowQuestion(kOwner, u"q", MB_YESNO); }, 0, kOwner, u"q", info, MB_YESNO,
       false, IDYES},
      {"ShowQuestion text", [] { return ShowQuestion(u"q", MB_OKCANCEL); }, IDCANCEL, kActive, u"q", info,
       MB_OKCANCEL, false, IDCANCEL},
      {"ShowQuestion id", [] { return ShowQuestion(12010, u"Servers", 7); }, 0, kActive, row, info,
       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, false, IDNO},
      {"ShowQuestionBtnType owner", [] { return ShowQuestionBtnType(kOwner, MB_YESNOCANCEL, 12010, u"Servers", 7); },
       IDCANCEL, kOwner, row, info, MB_YESNOCANCEL, false, IDCANCEL},
      {"ShowQuestionBtnType", [] { return ShowQuestionBtnType(MB_YESNOCANCEL, 12010, u"Servers", 7); }, 0, kActive,
       row, info, MB_YESNOCANCEL, false, IDYES},
      {"ShowEntityDeleteQuery", [] { return ShowEntityDeleteQuery(); }, 0, kActive, Res(1508).Str(), info,
       MB_YESNO | MB_ICONWARNING, false, IDYES},
      {"ShowInfo text", [] { return ShowInfo(u"i"), kVoid; }, 0, kActive, u"i", info, infoType, false, kVoid},
      {"ShowInfo owner format", [] { return ShowInfo(kOwner, u"%s has %d", u"x", 3), kVoid; }, 0, kOwner,
       u"x has 3", info, infoType, false, kVoid},
      {"ShowInfo owner id", [] { return ShowInfo(kOwner, 12010, u"Servers", 7), kVoid; }, 0, kOwner, row, info,
       infoType, false, kVoid},
      {"ShowInfo id", [] { return ShowInfo(12010, u"Servers", 7), kVoid; }, 0, kActive, row, info, infoType, false,
       kVoid},
      {"ShowInfo error", [] { return ShowInfo(mySTL::Error(3, u"boom")), kVoid; }, 0, kActive, u"boom", info,
       infoType, false, kVoid},
      {"ShowInfo data manager error",
       [] { return ShowInfo(KelmirShare::QelErrDataManBuildMsg(12010, u"Servers", 7)), kVoid; }, 0, kActive, row,
       info, infoType, false, kVoid},
      {"ShowInfo COM error", [] { return ShowInfo(_com_error(E_FAIL, MakeErrorInfo(u"described"))), kVoid; }, 0,
       kActive, u"described", info, infoType, false, kVoid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder is shared by all rows, so the last box has to go before the count below.
    m_recorder.Clear();
    if (c.answer) m_recorder.QueueAnswer(c.answer);
    int result = c.call();
    if (c.result != kVoid) {
      EXPECT_EQ(result, c.result);
    }
    auto boxes = m_recorder.Boxes();
    // Stops here on a wrong count, as boxes[0] would not exist if nothing was shown.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, c.owner);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].type, c.type);
    // The beep comes before the box, with the warning sound.
    EXPECT_EQ(boxes[0].beeps, c.beep ? std::vector<UINT>{MB_ICONWARNING} : std::vector<UINT>{});
    // A beep sounded after the box would be left here, as no later box takes it up.
    EXPECT_TRUE(m_recorder.PendingBeeps().empty());
  }
}

TEST_F(Boxes, MessageIdZeroShowsNothingAndAMissingTextAnEmptyBox) {
  // The id 0 stands for no error: no box, no beep, and 0 as the answer.
  EXPECT_EQ(ShowError(0), 0);
  EXPECT_EQ(ShowError(kOwner, 0, u"x"), 0);
  EXPECT_EQ(AskError(MB_YESNO, 0), 0);
  EXPECT_TRUE(m_recorder.Boxes().empty());
  EXPECT_TRUE(m_recorder.PendingBeeps().empty());

  // 64999 does not fit a signed 16-bit number and comes back as -537. The caption still shows the
  // full id.
  EXPECT_EQ(ShowError(64999), 64999 - 65536);  // the id as a 16-bit number
  auto boxes = m_recorder.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // A text that cannot be found does not suppress the box, so the user still sees the error number
  // in the caption.
  EXPECT_EQ(boxes[0].text, u"");
  EXPECT_EQ(boxes[0].caption, ErrorCaption(64999));
}

TEST_F(Boxes, FormattedTextsStopAt1023Characters) {
  std::u16string longText(3000, u'x');
  ShowInfo(kOwner, u"%s", longText.c_str());
  AskError(MB_OK, 12000, longText.c_str());  // the question keeps the same length as the others
  ShowError(12000, longText.c_str());
  auto boxes = m_recorder.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  // All three ways of formatting cut the 3000 characters at the same place.
  for (const auto& box : boxes) EXPECT_EQ(box.text.size(), 1023u);
  // A surrogate pair is never cut in half.
  m_recorder.Clear();
  // The pair takes places 1023 and 1024. Cutting at 1023 would keep its first half alone, so the
  // whole pair is dropped and 1022 characters remain.
  std::u16string pairs = std::u16string(1022, u'a') + u"\U0001F600";
  ShowInfo(kOwner, u"%s", pairs.c_str());
  EXPECT_EQ(m_recorder.Boxes()[0].text, std::u16string(1022, u'a'));
}

TEST_F(Boxes, CaughtErrorsWithoutTextNameWhereTheyWereReported) {
  // Neither error carries a text, so the box falls back to the place of the report.
  ShowInfo(mySTL::Error(0, CString()));
  ShowInfo(KelmirShare::QelErrDataMan());
  auto boxes = m_recorder.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    // The file named is the one that called ShowInfo, not the one that implements it.
    EXPECT_NE(box.text.find(u"MessageBoxesTest.cpp"), std::u16string::npos) << CString(box.text);
    EXPECT_NE(box.text.find(u"build"), std::u16string::npos) << CString(box.text);
  }
}

TEST(MErrorStrTest, TextOrFallback) {
  EXPECT_EQ(MErrorStr(u"text", u"fallback"), u"text");
  EXPECT_EQ(MErrorStr(u"", u"fallback"), u"fallback");
  // A null text counts as empty. The cast picks the overload for text pointers.
  EXPECT_EQ(MErrorStr(static_cast<LPCWSTR>(nullptr), u"fallback"), u"fallback");
  // A null fallback does no harm while there is a text to use.
  MErrorStr copy(MErrorStr(u"kept", nullptr));
  EXPECT_EQ(copy, u"kept");
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(copy)), u"kept");
}

TEST(MErrorStrTest, FromComErrorDescriptionElseStandardMessage) {
  // A description in the error info wins over the standard message and over the fallback.
  EXPECT_EQ(MErrorStr(_com_error(E_FAIL, MakeErrorInfo(u"Disk on fire")), u"fb"), u"Disk on fire");
  // An empty description counts as none.
  EXPECT_EQ(MErrorStr(_com_error(E_FAIL, MakeErrorInfo(u"")), u"fb"), CString(_com_error(E_FAIL).ErrorMessage()));
  // The code alone is enough for a standard message, so the fallback "fb" is not used.
  EXPECT_EQ(MErrorStr(_com_error(E_ACCESSDENIED), u"fb"), u"Access is denied.");
  // Codes from 0x80040200 on are numbered from there, so 0x80040201 is number 1.
  EXPECT_EQ(MErrorStr(_com_error(static_cast<HRESULT>(0x80040201)), u"fb"), u"IDispatch error #1");
  // A code without a known message is shown in hexadecimal.
  EXPECT_EQ(MErrorStr(_com_error(static_cast<HRESULT>(0x80991234)), u"fb"), u"Unknown error 0x80991234");
}

// ---- Warnings

class Warnings : public Boxes {
 protected:
  Warnings() {
    // Settings left by an earlier run could switch a warning off, so each test starts with nothing
    // stored.
    RecursiveDeleteKey(HKEY_CURRENT_USER, KELMIR_APP_KEY u"\\ShowInfo");
    DeleteAppKey(u"Options", u"ShowHelpInfo");
  }
  // The default of 77 marks an id for which nothing is stored, since the choice itself is written
  // as 0 or 1.
  static LONG Stored(UINT id) { return ReadAppLong(u"ShowInfo", sitoa(static_cast<int>(id)), 77); }
};

TEST_F(Warnings, SwitchedOffWarningsAnswerWithoutShowing) {
  WriteAppLong(u"Options", u"ShowHelpInfo", 0);
  EXPECT_FALSE(IsNeedShowWarning(5031));
  // With the general switch off, the last argument is returned as if the user had chosen it.
  EXPECT_EQ(ShowWarning(5031, MB_YESNO, true, 90, IDNO), IDNO);
  // The form with a ready text takes no default answer here and returns 1, the value of IDOK.
  EXPECT_EQ(ShowWarning(5031, u"ready", MB_YESNO, true, 90), 1);

  WriteAppLong(u"Options", u"ShowHelpInfo", 1);
  EXPECT_TRUE(IsNeedShowWarning(5031));  // a missing value reads as 1
  // Both values switch the warning off, so 2 must not be read as a yes.
  for (LONG off : {0, 2}) {
    WriteAppLong(u"ShowInfo", u"5031", off);
    EXPECT_FALSE(IsNeedShowWarning(5031));
    // The plain numbers are MB_YESNO (4) and IDYES (6): the default may also be the agreeing
    // button.
    EXPECT_EQ(ShowWarning(5031, 4, true, 90, 6), 6);
    EXPECT_EQ(ShowWarning(5031, u"ready", 4, true, 90), 1);
  }
  EXPECT_TRUE(IsNeedShowWarning(5032));  // switched off per id
  EXPECT_TRUE(m_recorder.Warnings().empty());
  EXPECT_TRUE(m_recorder.Boxes().empty());
}

TEST_F(Warnings, TheDialogShowsTheWarningAndStoresTheCheckBox) {
  // The queued answer is the button pressed and whether the check box was ticked.
  m_recorder.QueueWarningAnswer({IDYES, true});
  EXPECT_EQ(ShowWarning(5031, MB_YESNO | MB_DEFBUTTON2, true, 90, IDNO), IDYES);
  auto warnings = m_recorder.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  const kel::ui::WarningDialog& d = warnings[0];
  EXPECT_EQ(d.owner, kActive);
  // 295 is the usual template; warning 5017 has another, as the WarningDialog test shows.
  EXPECT_EQ(d.templateId, 295u);
  EXPECT_EQ(d.warningId, 5031u);
  EXPECT_EQ(d.text, Res(5031).Str());
  EXPECT_FALSE(d.text.empty());
  EXPECT_EQ(d.icon, MB_ICONWARNING);
  EXPECT_TRUE(d.showCheckBox);
  EXPECT_EQ(d.heightPercent, 90);
  EXPECT_TRUE(d.centre);
  // The default button follows MB_DEFBUTTON2 in the type. The last argument of ShowWarning has
  // another use: it is the answer when the warning is switched off.
  EXPECT_EQ(d.defaultButton, IDNO);
  // Ticked: switched off, and the next call answers the default without showing.
  EXPECT_EQ(Stored(5031), 0);
  EXPECT_EQ(ShowWarning(5031, MB_YESNO, true, 90, IDNO), IDNO);
  // The count has not grown, so the IDNO above came from the stored setting and not from a dialog.
  EXPECT_EQ(m_recorder.Warnings().size(), 1u);

  // Not ticked: stored as shown again, also for a ready text.
  m_recorder.QueueWarningAnswer({IDOK, false});
  EXPECT_EQ(ShowWarning(5040, u"ready text", MB_OK, true, 100), IDOK);
  EXPECT_EQ(Stored(5040), 1);
  EXPECT_EQ(m_recorder.Warnings().back().text, u"ready text");
  // A ready text is not centred, unlike the resource text above.
  EXPECT_FALSE(m_recorder.Warnings().back().centre);
  m_recorder.QueueWarningAnswer({IDCANCEL, true});
  EXPECT_EQ(ShowWarning(5040, u"ready text", MB_OKCANCEL, true, 100), IDCANCEL);
  // The tick is stored with Cancel too, so declining the question does not discard the choice.
  EXPECT_EQ(Stored(5040), 0);
}

TEST_F(Warnings, WithoutSuppressingTheRegistryIsNeitherReadNorWritten) {
  // Both switches are off, yet the warnings below must appear because suppressing is not allowed
  // for them.
  WriteAppLong(u"Options", u"ShowHelpInfo", 0);
  WriteAppLong(u"ShowInfo", u"5031", 0);
  m_recorder.QueueWarningAnswer({IDYES, true});
  EXPECT_EQ(ShowWarning(5031, MB_YESNO, false, 100, IDNO), IDYES);
  m_recorder.QueueWarningAnswer({IDOK, false});
  EXPECT_EQ(ShowWarning(5050, u"always", MB_OK, false, 100), IDOK);
  auto warnings = m_recorder.Warnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_FALSE(warnings[0].showCheckBox);
  EXPECT_EQ(Stored(5031), 0);
  // An unticked box would have stored 1 if the choice were written, so the untouched 77 shows that
  // nothing was.
  EXPECT_EQ(Stored(5050), 77);
}

TEST_F(Warnings, OnlyTheFourButtonsOfANamedWarningStoreTheChoice) {
  m_recorder.QueueWarningAnswer({IDOK, true});
  // A warning without an id has no name to store its choice under.
  EXPECT_EQ(ShowWarning(0, u"no id", MB_OK, true, 100), IDOK);
  EXPECT_EQ(Stored(0), 77);
  m_recorder.QueueWarningAnswer({-1, true});  // the dialog could not be shown
  EXPECT_EQ(ShowWarning(5060, u"x", MB_OK, true, 100), -1);
  // The tick came with -1, which is no button, so it is not taken as the user's choice.
  EXPECT_EQ(Stored(5060), 77);
  // The setter writes the same values as the check box: 0 for off and 1 for shown.
  SetNeedShowWarning(5060, false);
  EXPECT_EQ(Stored(5060), 0);
  SetNeedShowWarning(5060, true);
  EXPECT_EQ(Stored(5060), 1);
}

TEST(WarningDialog, ButtonsTemplateAndLayout) {
  using kel::ui::DialogButton;
  // Each row gives a button type with the buttons the dialog should show and the one chosen by
  // default. For MB_OKCANCEL, OK is paired with IDYES and Cancel with IDNO, while a single OK
  // button is marked as centred.
  struct Case {
    UINT buttons;
    std::vector<DialogButton> shown;
    int defaultButton;
  } cases[] = {
      {MB_OK, {{IDOK, DialogButton::kCentred}}, IDOK},
      {MB_OKCANCEL, {{IDOK, IDYES}, {IDCANCEL, IDNO}}, IDOK},
      {MB_YESNO, {{IDYES, 0}, {IDNO, 0}}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {{IDYES, 0}, {IDNO, 0}}, IDNO},
      {MB_RETRYCANCEL, {{IDYES, 0}, {IDNO, 0}}, IDYES},  // has the Yes-and-No bit
      // Another type keeps the template's buttons (the document warning's third answer).
      {MB_YESNOCANCEL, {{IDYES, 0}, {IDNO, 0}, {IDOK, 0}, {IDCANCEL, 0}}, IDOK},
      {MB_OK | MB_ICONWARNING, {{IDOK, DialogButton::kCentred}}, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    // Describe gives the dialog as data, so no recorder is needed and nothing is shown.
    kel::ui::WarningDialog d = CWarningDlg(5031, u"t", c.buttons, false, 100).Describe(kOwner);
    EXPECT_EQ(d.buttons, c.shown);
    EXPECT_EQ(d.defaultButton, c.defaultButton);
    EXPECT_EQ(d.owner, kOwner);
  }
  EXPECT_EQ(CWarningDlg(5031, u"t", MB_OK, true, 100).TemplateId(), 295u);
  EXPECT_EQ(CWarningDlg(5017, u"t", MB_OK, true, 100).TemplateId(), 328u);

  using namespace kel::ui;
  AnchorLayout layout = CWarningDlg(5031, u"t", MB_OK, true, 100).Describe(nullptr).layout;
  ASSERT_NE(layout.Find(1002), nullptr);
  // Control 1002 is tied to the top left and bottom right corners, so it takes up the change when
  // the window is resized. The controls in the loop are tied to the bottom edge on both sides.
  EXPECT_EQ(*layout.Find(1002), (AnchorLayout::Anchor{1002, kTopLeft, kBottomRight}));
  for (int id : {IDOK, IDCANCEL, IDYES, IDNO, 1001}) {
    ASSERT_NE(layout.Find(id), nullptr) << id;
    EXPECT_EQ(*layout.Find(id), (AnchorLayout::Anchor{id, kBottomLeft, kBottomRight}));
  }
  // 1002 and the five controls of the loop make six, so no further control is anchored.
  EXPECT_EQ(layout.Anchors().size(), 6u);
}

// ---- Information with links

TEST(LinkScanner, PlainTextAndLinks) {
  using kel::ui::TextSegment;
  // A plain segment has no address and its flag is false; a link carries both its label and its
  // address.
  auto plain = [](std::u16string t) { return TextSegment{std::move(t), u"", false}; };
  auto link = [](std::u16string label, std::u16string address) {
    return TextSegment{std::move(label), std::move(address), true};
  };
  // The rows fix what counts as a link: the opening tag with a quoted address, the label and the
  // closing tag must all be there. Text around a broken tag stays in one piece, so "1 <A 2 <A
  // HREF="u">L</A>3" gives three segments: "1 <A 2 ", the link L and "3". An empty label still
  // makes a link.
  struct Case {
    const char16_t* text;
    std::vector<TextSegment> segments;
  } cases[] = {
      {u"", {}},
      {u"just text", {plain(u"just text")}},
      {u"See <A HREF=\"http://k.example/a\">the site</A> now.",
       {plain(u"See "), link(u"the site", u"http://k.example/a"), plain(u" now.")}},
      {u"<A HREF=\"http://a\">A</A><A HREF=\"mailto:b@c\">B</A>",
       {link(u"A", u"http://a"), link(u"B", u"mailto:b@c")}},
      {u"Two <A HREF=\"x\"></A> with an empty label", {plain(u"Two "), link(u"", u"x"), plain(u" with an empty label")}},
      // An incomplete <A stays text, and scanning goes on behind it.
      {u"a <A b", {plain(u"a <A b")}},
      {u"a <A HREF=\"x\">no end", {plain(u"a <A HREF=\"x\">no end")}},
      {u"a <A HREF=\"x no quote", {plain(u"a <A HREF=\"x no quote")}},
      {u"1 <A 2 <A HREF=\"u\">L</A>3", {plain(u"1 <A 2 "), link(u"L", u"u"), plain(u"3")}},
      {u"<A\tHREF=\"u\">L</A>", {link(u"L", u"u")}},
      // The case is as shown.
      {u"<a href=\"u\">L</a>", {plain(u"<a href=\"u\">L</a>")}},
      {u"x<A", {plain(u"x<A")}},
  };
  for (const Case& c : cases) {
    // The trace names the text of the failing row.
    SCOPED_TRACE(CString(c.text).ToUtf8());
    EXPECT_EQ(CShowInfoHttpRefDlg::ScanLinks(c.text), c.segments);
  }
}

TEST_F(Boxes, InfoWithLinksOpensOnlyWebAndMailAddresses) {
  const char16_t* text =
      u"Read <A HREF=\"https://K.example/Docs/ReadMe\">the notes</A>, "
      u"<A HREF=\"mailto:Help@k.example\">write</A>, <A HREF=\"file:///etc/passwd\">file</A> or "
      u"<A HREF=\"HTTP://k.example/\">home</A>.";
  // Clicks the four links in order, counted from 0. They are queued first because the clicks are
  // played while the dialog is shown.
  for (size_t i = 0; i < 4; ++i) m_recorder.QueueLinkClick(i);
  ShowInfoHttpARef(text);

  auto shown = m_recorder.LinkInfos();
  ASSERT_EQ(shown.size(), 1u);
  const kel::ui::LinkInfoDialog& d = shown[0];
  EXPECT_EQ(d.owner, kActive);
  EXPECT_EQ(d.templateId, 1072u);
  EXPECT_EQ(d.type, 0u);
  // The link to a file is still part of what is shown; what is held back is the opening.
  EXPECT_EQ(d.segments, CShowInfoHttpRefDlg::ScanLinks(text));
  EXPECT_EQ(d.icon, MB_ICONINFORMATION);
  EXPECT_FALSE(d.showCheckBox);
  EXPECT_EQ(d.heightPercent, 100);
  EXPECT_TRUE(d.centre);
  // The addresses open as written.
  EXPECT_EQ(m_recorder.OpenedLinks(),
            (std::vector<std::u16string>{u"https://K.example/Docs/ReadMe", u"mailto:Help@k.example", u"HTTP://k.example/"}));
}

TEST(InfoDialog, TypeFlagsLayoutAndSettings) {
  using namespace kel::ui;
  // Type 3 sets two flags, the check box and the lower height of 65 percent. With typeShowCheckBox
  // alone the height stays at 100, so the height belongs to the other flag.
  LinkInfoDialog both = CShowInfoHttpRefDlg(u"t", 3).Describe(kOwner);
  EXPECT_EQ(both.owner, kOwner);
  EXPECT_TRUE(both.showCheckBox);
  EXPECT_EQ(both.heightPercent, 65);
  EXPECT_TRUE(both.centre);
  LinkInfoDialog check = CShowInfoHttpRefDlg(u"t", CShowInfoHttpRefDlg::typeShowCheckBox).Describe(kOwner);
  EXPECT_TRUE(check.showCheckBox);
  EXPECT_EQ(check.heightPercent, 100);

  const AnchorLayout& layout = both.layout;
  // The lists are compared in order, so adding anchors in another sequence fails here too.
  EXPECT_EQ(layout.Anchors(), (std::vector<AnchorLayout::Anchor>{{1147, kTopLeft, kBottomRight},
                                                                 {IDOK, kBottomLeft, kBottomRight},
                                                                 {1001, kBottomLeft, kBottomRight}}));
  // The section carries the number of the dialog template, 1072.
  EXPECT_EQ(CShowInfoHttpRefDlg::SettingsSection(), u"Dialogs\\1072");

  // This test has no fixture and installs a recorder of its own before DoModal is called.
  RecordingMessageBoxService recorder;
  ScopedMessageBoxService use(&recorder);
  recorder.QueueAnswer(IDCANCEL);
  EXPECT_EQ(CShowInfoHttpRefDlg(u"t", 0).DoModal(kOwner), IDCANCEL);
  // The queued answer was used up by the first call, so the second gets the default button, OK.
  EXPECT_EQ(CShowInfoHttpRefDlg(u"t", 0).DoModal(kOwner), IDOK);
}

}  // namespace

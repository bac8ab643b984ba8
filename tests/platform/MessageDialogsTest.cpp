#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text/Codec.h"
#include "platform/ui/AnchorLayout.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace kel::ui;

TEST(AnchorLayoutTest, CornersKeepTheirDistanceToTheirAnchorPoints) {
  AnchorLayout layout;
  layout.Initialize({300, 200});
  layout.AnchorControl(kTopLeft, kBottomRight, 1002);
  layout.AnchorControls(kBottomLeft, kBottomRight, {1, 1001});
  layout.AnchorControl(kCentre, kCentre, 50);
  layout.AnchorControl(kTopRight, kRightMiddle, 60);
  const Size bigger{400, 260};
  // The text grows in both directions.
  EXPECT_EQ(layout.Place(1002, {10, 10, 290, 150}, bigger), (Rect{10, 10, 390, 210}));
  // Buttons keep their distance to the bottom edge and widen with the dialog.
  EXPECT_EQ(layout.Place(1, {20, 170, 80, 190}, bigger), (Rect{20, 230, 180, 250}));
  EXPECT_EQ(layout.Place(1001, {20, 150, 200, 165}, bigger), (Rect{20, 210, 300, 225}));
  EXPECT_EQ(layout.Place(50, {140, 90, 160, 110}, bigger), (Rect{190, 120, 210, 140}));
  EXPECT_EQ(layout.Place(60, {250, 10, 290, 90}, bigger), (Rect{350, 10, 390, 120}));
  // Without an anchor a control stays; at the initial size nothing moves.
  EXPECT_EQ(layout.Place(7, {1, 2, 3, 4}, bigger), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(layout.Place(1, {20, 170, 80, 190}, {300, 200}), (Rect{20, 170, 80, 190}));
  // Anchoring again replaces the control's anchors.
  layout.AnchorControl(kTopLeft, kTopLeft, 1);
  EXPECT_EQ(layout.Anchors().size(), 5u);
  EXPECT_EQ(layout.Place(1, {20, 170, 80, 190}, bigger), (Rect{20, 170, 80, 190}));
}

TEST(AnchorLayoutTest, DialogsAreScaledAndCentred) {
  const Rect work{0, 0, 1000, 800};
  const Rect dialog{0, 0, 400, 300};
  const Rect owner{100, 100, 500, 500};
  // 65 per cent of the height, centred over the owner.
  EXPECT_EQ(PlaceDialog(dialog, 65, &owner, work), (Rect{100, 202, 500, 397}));
  // Without an owner over the work area.
  EXPECT_EQ(PlaceDialog(dialog, 100, nullptr, work), (Rect{300, 250, 700, 550}));
  // Kept on the work area.
  const Rect corner{900, 700, 1000, 800};
  EXPECT_EQ(PlaceDialog(dialog, 100, &corner, work), (Rect{600, 500, 1000, 800}));
  // No percentage keeps the template's height (a window of no height is never mapped,
  // and its modal loop blocked the command that asked for it).
  EXPECT_EQ(PlaceDialog(dialog, 0, &owner, work), (Rect{100, 150, 500, 450}));
}

TEST(AnchorLayoutTest, OnlyAUsableHeightComesOfAPercentage) {
  struct Case {
    int templateHeight, percent, workAreaHeight, height;
  } cases[] = {
      {300, 65, 800, 195},      {300, 100, 800, 300},  {300, 120, 800, 360},
      {300, 0, 800, 300},       {300, -40, 800, 300},  {300, 10, 800, 150},  // not below half
      {300, 1000, 800, 800},    {300, 2147483647, 800, 800},  // not above the work area
      {900, 120, 800, 900},     {300, 1000, 0, 3000},  // no work area known: as asked
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledDialogHeight(c.templateHeight, c.percent, c.workAreaHeight), c.height)
        << c.templateHeight << " at " << c.percent << "% in " << c.workAreaHeight;
  }
}

TEST(DialogLinks, OnlyWebAndMailAddressesOpen) {
  struct Case {
    const char16_t* address;
    bool openable;
  } cases[] = {
      {u"http://k.example/", true},     {u"HTTPS://k.example/A", true}, {u"mailto:a@k.example", true},
      {u"MailTo:a@k.example", true},    {u"file:///etc/passwd", false}, {u"javascript:alert(1)", false},
      {u"https:", false},               {u"http:/x", false},            {u"", false},
      {u" http://k.example/", false},   {u"ftp://k.example/", false},
  };
  RecordingMessageBoxService recorder;
  ScopedMessageBoxService use(&recorder);
  for (const Case& c : cases) {
    EXPECT_EQ(OpenLink(c.address), c.openable) << kel::Utf16ToUtf8(c.address);
  }
  EXPECT_EQ(recorder.OpenedLinks(), (std::vector<std::u16string>{u"http://k.example/", u"HTTPS://k.example/A",
                                                                 u"mailto:a@k.example", u"MailTo:a@k.example"}));
}

TEST(DialogLinks, RecordedClicksGoThroughTheLinkRule) {
  RecordingMessageBoxService recorder;
  ScopedMessageBoxService use(&recorder);
  LinkInfoDialog d;
  d.segments = {{u"a ", u"", false}, {u"web", u"https://k.example", true}, {u"local", u"file:///x", true}};
  recorder.QueueLinkClick(1);
  recorder.QueueLinkClick(0);
  recorder.QueueLinkClick(5);  // no such link
  EXPECT_EQ(recorder.ShowLinkInfo(d), IDOK);
  EXPECT_EQ(recorder.OpenedLinks(), std::vector<std::u16string>{u"https://k.example"});
  // The clicks belong to the dialog they were queued for.
  recorder.ShowLinkInfo(d);
  EXPECT_EQ(recorder.OpenedLinks().size(), 1u);
}

TEST(RecordingService, BeepsAttachToTheNextBoxAndWarningsAnswerInOrder) {
  RecordingMessageBoxService recorder;
  ScopedMessageBoxService use(&recorder);
  EXPECT_EQ(recorder.ActiveWindow(), nullptr);
  recorder.SetActiveWindow(reinterpret_cast<HWND>(0x42));
  EXPECT_EQ(GetMessageBoxService().ActiveWindow(), reinterpret_cast<HWND>(0x42));

  GetMessageBoxService().Beep(MB_ICONWARNING);
  GetMessageBoxService().Beep(MB_ICONERROR);
  MessageBoxW(nullptr, u"a", u"c", MB_OK);
  MessageBoxW(nullptr, u"b", u"c", MB_OK);
  GetMessageBoxService().Beep(MB_ICONWARNING);
  auto boxes = recorder.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].beeps, (std::vector<UINT>{MB_ICONWARNING, MB_ICONERROR}));
  EXPECT_TRUE(boxes[1].beeps.empty());
  EXPECT_EQ(recorder.PendingBeeps(), std::vector<UINT>{MB_ICONWARNING});

  WarningDialog w;
  w.defaultButton = IDNO;
  recorder.QueueWarningAnswer({IDYES, true});
  WarningAnswer a = recorder.ShowWarning(w);
  EXPECT_EQ(a.button, IDYES);
  EXPECT_TRUE(a.checked);
  a = recorder.ShowWarning(w);  // nothing queued: the default button, unticked
  EXPECT_EQ(a.button, IDNO);
  EXPECT_FALSE(a.checked);
  EXPECT_EQ(recorder.Warnings().size(), 2u);

  recorder.Clear();
  EXPECT_TRUE(recorder.Boxes().empty());
  EXPECT_TRUE(recorder.Warnings().empty());
  EXPECT_TRUE(recorder.PendingBeeps().empty());
}

TEST(ConsoleService, DialogsAreWrittenAndAnswerTheirDefaults) {
  ConsoleMessageBoxService console;
  WarningDialog w;
  w.text = u"Careful";
  w.defaultButton = IDNO;
  LinkInfoDialog info;
  info.segments = {{u"See ", u"", false}, {u"the site", u"https://k.example", true}, {u".", u"", false}};
  testing::internal::CaptureStderr();
  WarningAnswer a = console.ShowWarning(w);
  int r = console.ShowLinkInfo(info);
  console.Beep(MB_ICONWARNING);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(a.button, IDNO);
  EXPECT_FALSE(a.checked);
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(console.ActiveWindow(), nullptr);
  EXPECT_EQ(err, "Warning: Careful\nSee the site <https://k.example>.\n");
}

// The shell opener is started with the address as its one argument: a stand-in
// "xdg-open" on the PATH writes what it got.
TEST(ConsoleService, OpensAddressesWithTheDesktopOpener) {
  std::string dir = kel::test::NewTempDir("opener");
  std::string script = dir + "/xdg-open";
  kel::test::WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + dir + "/args.tmp\" && mv \"" + dir +
                                   "/args.tmp\" \"" + dir + "/args\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const char* oldPath = std::getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (dir + ":" + saved).c_str(), 1);

  ConsoleMessageBoxService console;
  EXPECT_FALSE(console.OpenWithShell(u"-n http://k.example"));  // never an option of the opener
  EXPECT_FALSE(console.OpenWithShell(u""));
  EXPECT_TRUE(console.OpenWithShell(u"https://k.example/a b?c=\u00e9"));
  setenv("PATH", saved.c_str(), 1);

  std::string args;
  for (int i = 0; i < 500 && !std::filesystem::exists(dir + "/args"); ++i) usleep(10000);
  ASSERT_TRUE(std::filesystem::exists(dir + "/args"));
  EXPECT_EQ(kel::test::ReadFile(dir + "/args"), "https://k.example/a b?c=\xc3\xa9|");
}

}  // namespace

/*
 * Exercises cursor handling and modeless dialogs through two services: a console service whose
 * dialogs are real windows with readable text, and a recording service that logs calls as events.
 * Cursor calls reach the recorder while a scope object has it in force; dialog calls are made on a
 * service object directly. The recorder's tests compare the log by position, so the order of calls
 * before each check decides the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/MessageBox.h"
#include "platform/win/Window.h"

namespace {

using kel::ui::ModelessDialog;
using kel::ui::RecordingMessageBoxService;
using Event = RecordingMessageBoxService::UiEvent;

std::u16string ModelessTextOf(HWND hwnd) {
  char16_t buffer[256];
  GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

TEST(Cursors, SystemCursorsHaveFixedHandlesAndTheCurrentOneIsKept) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(arrow, wait);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(LoadCursorW(reinterpret_cast<HINSTANCE>(1), IDC_WAIT), nullptr);

  // The cursor found at the start is kept because the last SetCursor puts it back, so the test
  // leaves the process as it was.
  HCURSOR before = GetCursor();
  EXPECT_EQ(SetCursor(wait), before);
  EXPECT_EQ(GetCursor(), wait);
  // The cursor belongs to the process, not to the service in force.
  RecordingMessageBoxService recorder;
  {
    kel::ui::ScopedMessageBoxService use(&recorder);
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_EQ(SetCursor(before), wait);
  }
  EXPECT_EQ(GetCursor(), before);
  // SetCursor(wait) ran before the recorder was in force and GetCursor logs nothing, so the single
  // event is the SetCursor(before) inside the scope.
  ASSERT_EQ(recorder.UiEvents().size(), 1u);
  EXPECT_EQ(recorder.UiEvents()[0].kind, Event::kCursor);
  EXPECT_EQ(recorder.UiEvents()[0].cursor, before);
}

TEST(ModelessDialogs, AreWindowsWithTheTemplateTextsUntilSetOtherwise) {
  kel::ui::ConsoleMessageBoxService console;
  ModelessDialog d;
  d.templateId = 285;
  d.caption = u"Title";
  d.text = u"Template text";
  HWND hwnd = console.CreateModeless(d);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindow(hwnd));
  HWND text = GetDlgItem(hwnd, ModelessDialog::kTextControl);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(ModelessTextOf(hwnd), u"Title");
  EXPECT_EQ(ModelessTextOf(text), u"Template text");
  EXPECT_TRUE(console.SetDialogText(hwnd, ModelessDialog::kTextControl, u"Working"));
  // Control id 0 addresses the dialog's own caption, while an id without a control is refused and
  // changes neither text.
  EXPECT_TRUE(console.SetDialogText(hwnd, 0, u"Other title"));
  EXPECT_FALSE(console.SetDialogText(hwnd, 4711, u"no such control"));
  EXPECT_EQ(ModelessTextOf(text), u"Working");
  EXPECT_EQ(ModelessTextOf(hwnd), u"Other title");
  console.DestroyModeless(hwnd);
  EXPECT_FALSE(IsWindow(hwnd));
  // The text control goes with its dialog, so both handles are dead after one DestroyModeless.
  EXPECT_FALSE(IsWindow(text));
  EXPECT_FALSE(console.SetDialogText(hwnd, 0, u"gone"));
}

TEST(ModelessDialogs, TheRecorderKeepsTheirStoryInOrderAndCanRefuseThem) {
  RecordingMessageBoxService recorder;
  ModelessDialog d;
  d.owner = reinterpret_cast<HWND>(0x1234);
  d.templateId = 285;
  HWND hwnd = recorder.CreateModeless(d);
  ASSERT_NE(hwnd, nullptr);
  recorder.SetDialogText(hwnd, ModelessDialog::kTextControl, u"Message");
  recorder.SetDialogText(hwnd, 0, u"Caption");
  recorder.DestroyModeless(hwnd);
  recorder.SetModelessFails(true);
  EXPECT_EQ(recorder.CreateModeless(d), nullptr);

  std::vector<Event> events = recorder.UiEvents();
  // One create, two texts, one destroy and one refused create make five: a refusal returns null
  // but is still logged.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, Event::kCreate);
  EXPECT_EQ(events[0].dialog, hwnd);
  EXPECT_EQ(events[0].created.owner, d.owner);
  EXPECT_EQ(events[0].created.templateId, 285u);
  EXPECT_EQ(events[1].kind, Event::kText);
  EXPECT_EQ(events[1].control, ModelessDialog::kTextControl);
  EXPECT_EQ(events[1].text, u"Message");
  EXPECT_EQ(events[2].kind, Event::kText);
  EXPECT_EQ(events[2].control, 0);
  EXPECT_EQ(events[3].kind, Event::kDestroy);
  EXPECT_EQ(events[4].kind, Event::kCreateFailed);
  recorder.Clear();
  EXPECT_TRUE(recorder.UiEvents().empty());
}

}  // namespace

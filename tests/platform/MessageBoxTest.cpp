/*
 * Checks which button answers for each message box type, and where a MessageBoxW call ends up.
 * While a scoped override is alive, calls reach a recorder that keeps them and answers from a
 * queue. Without one, the text goes to standard error and the default button is the answer.
 */
#include <gtest/gtest.h>

#include "platform/ui/MessageBox.h"

namespace {

TEST(MessageBox, DefaultButtonOfEachType) {
  struct Case {
    UINT type;
    int result;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // fewer buttons: the first
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
  };
  for (const Case& c : cases) EXPECT_EQ(kel::ui::DefaultButton(c.type), c.result) << std::hex << c.type;
}

TEST(MessageBox, RecordingServiceRecordsAndAnswers) {
  kel::ui::RecordingMessageBoxService recorder;
  {
    kel::ui::ScopedMessageBoxService use(&recorder);
    recorder.QueueAnswer(IDNO);
    HWND owner = reinterpret_cast<HWND>(0x10);
    EXPECT_EQ(MessageBoxW(owner, u"Delete it?", u"Kelmir", MB_YESNO | MB_ICONQUESTION), IDNO);
    // The one queued answer went to the first box, so this box gets its default: the second button
    // of OK and Cancel.
    EXPECT_EQ(MessageBoxW(nullptr, u"Done", u"Kelmir", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    auto boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].text, u"Delete it?");
    EXPECT_EQ(boxes[0].caption, u"Kelmir");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  }
  // The scope has ended, so the recorder, still alive here, must no longer be the service in use.
  EXPECT_NE(&kel::ui::GetMessageBoxService(), &recorder);
}

TEST(MessageBox, ConsoleServiceWritesToStandardError) {
  testing::internal::CaptureStderr();
  int r = MessageBoxW(nullptr, u"Unable to go on", u"Kelmir", MB_ICONERROR | MB_YESNO | MB_DEFBUTTON2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, IDNO);
  EXPECT_EQ(err, "Kelmir: Unable to go on\n");
}

}  // namespace

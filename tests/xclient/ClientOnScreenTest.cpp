// The client's frame on a real X server, used by keyboard as a person would: the
// File menu by its mnemonics, a new folder's name typed into the label editor at
// once, a new comment window that takes the typing, F2 on a folder, Ctrl+C on a
// folder pasted by another program.
#include "tests/xclient/ClientOnScreen.h"

namespace {

using namespace QelDataMan;
using namespace kel::xtest;

// File -> New Folder by keyboard: the new folder's label editor has the keyboard at
// once; Enter keeps the typed name, Escape the folder's first name.
TEST_F(ClientOnScreen, ANewFoldersNameTypedAtOnceLandsInItsLabelEditor) {
  struct Case {
    const char* name;
    const char* endKey;
    const char16_t* title;
  };
  for (const Case& c : {Case{"Enter", "Return", u"Plans"}, Case{"Escape", "Escape", u"New Folder"}}) {
    SCOPED_TRACE(c.name);
    Steps({Key("alt+f"), Wait(), Key("f")});
    ASSERT_TRUE(PumpUntil([&] { return Tree().GetEditControl() != nullptr; }, 10000)) << "the label editor opened";
    EXPECT_EQ(::GetFocus(), Tree().GetEditControl());
    const long folder = EditedFolder();
    ASSERT_GT(folder, 0);
    Steps({Type("Plans"), Key(c.endKey)});
    EXPECT_TRUE(PumpUntil([&] { return Tree().GetEditControl() == nullptr; })) << "the editor closed";
    EXPECT_TRUE(PumpUntil([&] { return TitleOf(folder) == CString(c.title); }));
    EXPECT_EQ(TitleOf(folder), CString(c.title));
    EXPECT_EQ(::GetFocus(), Tree().m_hWnd) << "the tree has the keyboard again";
  }
}

// File -> New Comment by keyboard: the comment window opens with the keyboard in its
// first field, without a click.
TEST_F(ClientOnScreen, ANewCommentWindowTakesTheTypingWithoutAClick) {
  Steps({Key("alt+f"), Wait(), Key("c")});
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
  HWND window = frame->GetFloatWnds().Windows().back()->m_hWnd;
  ASSERT_TRUE(Settled(window));
  Tool(Type("Minutes"));
  HWND focus = ::GetFocus();
  ASSERT_TRUE(focus && ::GetAncestor(focus, GA_ROOT) == window) << "the keyboard is in the comment window";
  EXPECT_TRUE(PumpUntil([&] { return TextOf(::GetFocus()) == u"Minutes"; }));
  EXPECT_EQ(::GetFocus(), frame->GetFloatWnds().Windows().back()->GetTitleEdit()) << "the title field";
}

// The frame's keys on the chosen folder: F2 renames it, Ctrl+C copies it for other
// programs too.
TEST_F(ClientOnScreen, F2RenamesTheChosenFolderAndCtrlCCopiesItsTitle) {
  const long folder = ChosenFolder(u"Plans");
  ASSERT_TRUE(Settled(frame->m_hWnd));
  Tool(Key("F2"));
  ASSERT_TRUE(PumpUntil([&] { return Tree().GetEditControl() != nullptr; })) << "F2 opened the label editor";
  Steps({Type("Budget"), Key("Return")});
  EXPECT_TRUE(PumpUntil([&] { return TitleOf(folder) == CString(u"Budget"); }));

  Tool(Key("ctrl+c"));
  std::string pasted;
  EXPECT_TRUE(PumpUntil([&] { return (pasted = Tool({"xclip", "-o", "-selection", "clipboard"})) == "Budget"; }))
      << pasted;
}

}  // namespace

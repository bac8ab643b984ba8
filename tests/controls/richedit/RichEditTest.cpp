// The rich-edit control and the rich-text area with links over it: marked-up text,
// link clicks, Ctrl+B/I/U, RTF in and out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/controls/input/RichEditCtrl.h"
#include "platform/richedit/RtfText.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/win/Keyboard.h"
#include "platform/win/WindowUi.h"
#include "tests/platform/RecordingLauncher.h"

namespace {

bool g_richCtrl = false;
// The key state source is a plain function, so the Ctrl state it reports has to be held in a
// global.
bool CtrlOnly(int key) { return key == VK_CONTROL && g_richCtrl; }

class RichParent : public ATL::CWindowImpl<RichParent> {
 public:
  // Reflection sends the control's WM_NOTIFY messages back to it, so that it can handle its own
  // notifications; links it does not open itself arrive as WM_RICHEDIT_LINK.
  BEGIN_MSG_MAP(RichParent)
    MESSAGE_HANDLER(WM_RICHEDIT_LINK, OnLink)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
  LRESULT OnLink(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    // wParam points to the link target and lParam is the link's start position. The text is copied
    // at once, so the record does not depend on how long the pointer stays valid.
    links.emplace_back(reinterpret_cast<const char16_t*>(wParam), lParam);
    return 0;
  }
  std::vector<std::pair<std::u16string, LPARAM>> links;
};

// The output of the unrtf tool on a file ("" when it cannot run).
std::string RunUnrtf(const char* mode, const std::string& path) {
  // The quotes keep a path with blanks as one shell word; the path must not contain a single quote
  // itself.
  const std::string command = std::string("unrtf ") + mode + " '" + path + "' 2>/dev/null";
  // popen starts a shell, so a missing unrtf still gives a pipe; the failure then shows as empty
  // output, not as a null pipe.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::string();
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

void RichPump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class RichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RECT rc{0, 0, 400, 300};
    ASSERT_TRUE(parent.Create(nullptr, rc, u"", WS_POPUP));
    RECT inner{0, 0, 300, 200};
    ASSERT_TRUE(edit.Create(parent.m_hWnd, inner, u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE));
    // The source is replaced for the whole process, so TearDown has to put the previous one back.
    previous = kel::win::SetKeyStateSource(&CtrlOnly);
  }
  void TearDown() override {
    kel::win::SetKeyStateSource(previous);
    g_richCtrl = false;
    parent.DestroyWindow();
  }
  std::u16string Text() {
    // One unit more than the length leaves room for the terminator, and the resize cuts it off
    // again: "word" gets a buffer of 5 and ends with 4.
    std::u16string t(static_cast<size_t>(edit.GetWindowTextLength()) + 1, u'\0');
    t.resize(static_cast<size_t>(edit.GetWindowText(t.data(), static_cast<int>(t.size()))));
    return t;
  }
  // Reads the format by selecting the one character at cp, so it moves the selection. A test that
  // then applies a style or types has to select again first.
  DWORD EffectsAt(LONG cp) {
    CHARRANGE r{cp, cp + 1};
    edit.SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    edit.SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    return cf.dwEffects;
  }
  // A key stroke as the window layer delivers it: down, the character, up.
  void Key(WPARAM vk, WPARAM ch, bool ctrl) {
    // Ctrl counts as held for the whole stroke, key-up included, and is released before the next
    // one. A ch of 0 sends no WM_CHAR.
    g_richCtrl = ctrl;
    edit.SendMessage(WM_KEYDOWN, vk, 0);
    if (ch) edit.SendMessage(WM_CHAR, ch, 0);
    edit.SendMessage(WM_KEYUP, vk, 0);
    g_richCtrl = false;
  }

  RichParent parent;
  MRichEditCtrl edit;
  kel::win::KeyStateSource previous = nullptr;
};

TEST_F(RichEditTest, MarkedUpTextShowsPlainPartsAndLinksBetweenThem) {
  // Text between two # signs is a link if it has a blank: the target stands before the blank, the
  // label after it. In the last case "nolink" has no blank and stays plain, while "t c" shows "c"
  // at position 8, after "a", "nolink" and "b". In "##W#" the marked part is empty and W falls
  // outside it.
  struct Case {
    const char16_t* in;
    const char16_t* text;
    std::vector<std::pair<int, std::u16string>> links;
  } cases[] = {
      {u"See #app://x/Y the page# now", u"See the page now", {{4, u"app://x/Y"}}},
      {u"##W#", u"W", {}},
      {u"a#nolink#b#t c#d", u"anolinkbcd", {{8, u"t"}}},
  };
  for (const Case& c : cases) {
    // The same control is loaded again for each case, so a load must also drop the links of the
    // text before it.
    edit.LoadHLinksText(CString(c.in));
    EXPECT_EQ(Text(), std::u16string(c.text)) << kel::Utf16ToUtf8(c.in);
    std::vector<std::pair<int, std::u16string>> links;
    for (const auto& [pos, target] : edit.Links()) links.emplace_back(pos, target.Str());
    EXPECT_EQ(links, c.links) << kel::Utf16ToUtf8(c.in);
  }
  edit.LoadHLinksText(CString(u"See #app://x/Y the page# now"));
  EXPECT_TRUE(EffectsAt(4) & CFE_LINK);
  // Position 3 is the blank before the link, so the link format must not spread to the left.
  EXPECT_FALSE(EffectsAt(3) & CFE_LINK);
}

TEST_F(RichEditTest, WebLinksOpenAsWrittenAndOthersGoToTheParentWithTheirPosition) {
  kel::test::RecordingLauncher launcher;
  // The text shown is "xWebyItemzJ": Web starts at 1, Item at 5 and J at 10.
  edit.LoadHLinksText(CString(u"x#HTTP://Example.invalid/Path Web#y#app://Item/7 Item#z#javascript:alert(1) J#"));
  EXPECT_EQ(kel::richedit::LinkMouse(edit.m_hWnd, 1, WM_LBUTTONDOWN), 0);  // only button-up clicks
  kel::richedit::LinkMouse(edit.m_hWnd, 2, WM_LBUTTONUP);
  EXPECT_EQ(launcher.opened, std::vector<std::string>{"HTTP://Example.invalid/Path"});
  // The click is at 6 but the parent is told 5, the start of the link, not the place clicked.
  kel::richedit::LinkMouse(edit.m_hWnd, 6, WM_LBUTTONUP);
  kel::richedit::LinkMouse(edit.m_hWnd, 10, WM_LBUTTONUP);
  EXPECT_TRUE(parent.links.empty());  // posted: they arrive when the thread dispatches
  RichPump();
  // The messages are read only after both clicks have returned, so the target text behind each
  // wParam must still be valid then.
  EXPECT_EQ(parent.links, (std::vector<std::pair<std::u16string, LPARAM>>{{u"app://Item/7", 5}, {u"javascript:alert(1)", 10}}));
  EXPECT_EQ(launcher.opened.size(), 1u);
}

TEST_F(RichEditTest, DetectedAddressesOpenOnlyWhenTheyAreWebAddresses) {
  kel::test::RecordingLauncher launcher;
  // Detection is switched on before the text is set, so the addresses are marked as the text comes
  // in.
  edit.SendMessage(EM_AUTOURLDETECT, 1, 0);
  edit.SetWindowText(u"go www.example.invalid or file://x/y.");
  EXPECT_TRUE(EffectsAt(3) & CFE_LINK);
  EXPECT_TRUE(EffectsAt(30) & CFE_LINK);
  EXPECT_TRUE(EffectsAt(35) & CFE_LINK);
  EXPECT_FALSE(EffectsAt(36) & CFE_LINK);  // the full stop after it
  // LinkMouse answers 1 for a click it handled, where the button-down in the test before gave 0.
  EXPECT_EQ(kel::richedit::LinkMouse(edit.m_hWnd, 28, WM_LBUTTONUP), 1);
  RichPump();
  EXPECT_TRUE(launcher.opened.empty());
  EXPECT_EQ(parent.links, (std::vector<std::pair<std::u16string, LPARAM>>{{u"file://x/y", 26}}));
}

TEST_F(RichEditTest, CtrlKeysToggleStylesAndCtrlIInsertsNoTab) {
  edit.SetWindowText(u"word");
  edit.SendMessage(EM_SETSEL, 0, 4);
  Key('B', 2, true);
  EXPECT_TRUE(EffectsAt(1) & CFE_BOLD);
  edit.SendMessage(EM_SETSEL, 0, 4);
  // Character 9 is also Tab. If it got through, it would replace the selected word, which the text
  // check below would show.
  Key('I', 9, true);
  EXPECT_EQ(Text(), u"word");
  EXPECT_TRUE(EffectsAt(1) & CFE_ITALIC);
  EXPECT_FALSE(edit.GetStyle() & ES_READONLY);  // editable again after the key went up
  edit.SendMessage(EM_SETSEL, 0, 4);
  Key('U', 21, true);
  EXPECT_TRUE(EffectsAt(1) & CFE_UNDERLINE);
  // The caret goes to the end first; the selection left by EffectsAt would otherwise be
  // overwritten by the x.
  edit.SendMessage(EM_SETSEL, 4, 4);
  Key('X', 'x', false);
  EXPECT_EQ(Text(), u"wordx");
  // In a read-only control Ctrl+B changes nothing.
  edit.SendMessage(EM_SETREADONLY, TRUE, 0);
  edit.SendMessage(EM_SETSEL, 0, 1);
  Key('B', 2, true);
  // The character was already bold, so a toggle that got through would have cleared it.
  EXPECT_TRUE(EffectsAt(0) & CFE_BOLD);
}

TEST_F(RichEditTest, RtfAfterCtrlBReadsAsBoldHtmlAndConvertedHtmlShowsItsRuns) {
  edit.SetWindowText(u"a word here");
  edit.SendMessage(EM_SETSEL, 2, 6);
  Key('B', 2, true);
  const CString rtf = edit.GetRTF();
  EXPECT_NE(rtf.Find(u"\\fcharset0"), -1);
  const CString html = CRichEditToHTML(rtf.GetString());
  EXPECT_NE(html.Find(u"<b>word</b>"), -1) << kel::Utf16ToUtf8(html.View());
  // An independent RTF reader (unrtf) reads the same text and the same bold word.
  const std::string path = kel::TempFolder() + "/ctrl-b.rtf";
  ASSERT_TRUE(kel::WriteFileReplacing(path, kel::Utf16ToAnsi(rtf.View()), 0600));
  const std::string text = RunUnrtf("--text", path);
  ASSERT_FALSE(text.empty()) << "unrtf is missing (scripts/packages/ui.txt)";
  // The line breaks on both sides prove that this is the whole line, with no stray text from the
  // RTF header.
  EXPECT_NE(text.find("\na word here\n"), std::string::npos) << text;
  EXPECT_NE(RunUnrtf("--html", path).find("a <b>word</b> here"), std::string::npos);

  const CString fromHtml = CHTMLToRichEdit(u"x <b>bold</b> <i>it</i> Grüße");
  edit.SetRTF(kel::Utf16ToAnsi(fromHtml.View()).c_str());
  // In this text "bold" covers 2 to 5 and "it" covers 7 and 8, which gives the positions checked
  // below.
  EXPECT_EQ(Text(), u"x bold it Grüße");
  EXPECT_TRUE(EffectsAt(3) & CFE_BOLD);
  EXPECT_FALSE(EffectsAt(3) & CFE_ITALIC);
  EXPECT_TRUE(EffectsAt(8) & CFE_ITALIC);
  EXPECT_FALSE(EffectsAt(0) & (CFE_BOLD | CFE_ITALIC));
}

TEST(RtfText, ReadsTheSubsetAndWritesWhatItReadsBack) {
  using kel::richedit::ReadRtf;
  kel::richedit::CharFormat base;
  const auto t = ReadRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                         "\\f1\\fs24 A\\cf1 B\\cf0\\'e9\\u8364?\\uc0\\u8482 \\tab{\\*\\unknown x}"
                         "{\\field{\\*\\fldinst{HYPERLINK \"http://x.invalid/\"}}{\\fldrslt{L}}}\\par}",
                         base);
  EXPECT_EQ(t.text, u"AB\u00E9\u20AC\u2122\tL");
  EXPECT_EQ(t.formats[0].face, u"Courier New");
  // \fs counts half points and height counts twentieths of a point: 24 is 12 points, which is 240.
  EXPECT_EQ(t.formats[0].height, 240);
  EXPECT_FALSE(t.formats[1].autoColor);
  // The colour table opens with an empty entry 0, the automatic colour, so \cf1 is the red one.
  EXPECT_EQ(t.formats[1].color, RGB(255, 0, 0));
  EXPECT_TRUE(t.formats[2].autoColor);
  EXPECT_TRUE(t.formats[6].link);
  const auto back = ReadRtf(kel::richedit::WriteRtf(t), base);
  EXPECT_EQ(back.text, t.text);
  // The comparison stops before the last character, the link at 6.
  for (size_t i = 0; i + 1 < t.text.size(); ++i) {
    EXPECT_EQ(back.formats[i].face, t.formats[i].face) << i;
    EXPECT_EQ(back.formats[i].color, t.formats[i].color) << i;
  }
  // Unbalanced and deep input ends without harm.
  std::string deep(10000, '{');
  // Ten thousand groups that never close give no text at all; the x inside them is not shown.
  EXPECT_TRUE(ReadRtf("{\\rtf1 " + deep + "x", base).text.empty());
  // Surplus closing braces are skipped and reading goes on, so b is kept.
  EXPECT_EQ(ReadRtf("{\\rtf1 a}}}}b", base).text, u"ab");
}

}  // namespace

namespace {

// Text the writer is handed, whatever characters it holds, reads back as it was.
TEST(RtfText, WrittenTextReadsBackCharacterForCharacter) {
  using namespace std::string_literals;
  // The s suffix keeps each literal's full length; without it the second case would end at its
  // zero character.
  const std::u16string cases[] = {
      u"line\nfeed"s,   u"nul\0and\x01one"s, u"braces {} and \\ back"s, u"tab\tand\rbreak"s,
      u"\x1f\x7f\u00e9\u20ac\u4e2d"s,
  };
  const kel::richedit::CharFormat base;
  for (const std::u16string& c : cases) {
    kel::richedit::RichText text;
    // Control characters go into the text unchanged, so escaping them is wholly up to the writer.
    // A line feed and a carriage return must come back as two different characters.
    for (char16_t ch : c) text.Append(ch, base);
    const std::string rtf = kel::richedit::WriteRtf(text);
    EXPECT_EQ(kel::richedit::ReadRtf(rtf, base).text, c) << rtf;
  }
}

}  // namespace

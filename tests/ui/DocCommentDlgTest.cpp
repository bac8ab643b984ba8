// The comment dialog of the Office add-in from its template, answered inside its modal
// loop: the article's text in the editor, the keep-comments box checked (hidden when
// there are no comments), and the keyboard's place.
#include <gtest/gtest.h>

#include "integrations/VyxComAddin/DocCommentDlg.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/ui/ModalSteps.h"

namespace {

using OfficeAddin::CDocCommentDlg;

TEST(DocCommentDlg, OkKeepsTheTextAndTheBoxCancelKeepsNothing) {
  struct Case {
    bool hasComments;
    bool uncheck;
    int button;
    bool boxShown;
    bool keep;
  };
  for (const Case& c : {Case{true, false, IDOK, true, true}, Case{true, true, IDOK, true, false},
                        Case{false, false, IDOK, false, true}, Case{true, true, IDCANCEL, true, true}}) {
    CDocCommentDlg dialog(u"<p>first version</p>", c.hasComments);
    bool shown = false, checked = false, editor = false;
    int focused = 0, afterTab = 0;
    HICON icon = nullptr;
    kel::test::ModalSteps steps([&](HWND d) {
      icon = reinterpret_cast<HICON>(::SendDlgItemMessageW(d, CDocCommentDlg::kIcon, STM_GETICON, 0, 0));
      shown = ::IsWindowVisible(::GetDlgItem(d, CDocCommentDlg::kKeepComments)) != FALSE;
      checked = ::IsDlgButtonChecked(d, CDocCommentDlg::kKeepComments) == BST_CHECKED;
      editor = ::FindWindowExW(d, nullptr, nullptr, nullptr) != nullptr;
      focused = ::GetDlgCtrlID(::GetFocus());
      ::SendMessageW(d, WM_NEXTDLGCTL, 0, FALSE);
      afterTab = ::GetDlgCtrlID(::GetFocus());
      if (c.uncheck) ::CheckDlgButton(d, CDocCommentDlg::kKeepComments, BST_UNCHECKED);
      ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
    });
    EXPECT_EQ(dialog.DoModal(nullptr), c.button);
    EXPECT_EQ(shown, c.boxShown);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(editor);
    EXPECT_EQ(icon, ::LoadIconW(nullptr, IDI_QUESTION));
    // The keyboard starts at the box when it is shown (else at OK) and Tab moves on.
    EXPECT_EQ(focused, c.boxShown ? CDocCommentDlg::kKeepComments : IDOK);
    EXPECT_NE(afterTab, focused);
    if (c.button == IDOK) {
      EXPECT_EQ(dialog.m_keepComments, c.keep);
      // Unchanged in the editor: the article's text stays the comment.
      EXPECT_EQ(dialog.m_text, CString(u"<p>first version</p>"));
    }
  }
}

}  // namespace

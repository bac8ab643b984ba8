// Finishes the next new-item wizard of the store command (VyxShell --store) from inside
// its own modal loop, as a user does: the theme chosen in its combo, the folder in its
// tree (when one is given), the title typed over (when one is given), Finish; the folder
// question that may follow is answered with OK. What the wizard proposed is kept.
#pragma once

#include <memory>
#include <string>

#include "kelmirshare/dialogs/ImportFolderDlg.h"
#include "kelmirshare/dialogs/NewItemWizard.h"
#include "platform/win/PropSheet.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {

class StoreWizard {
 public:
  // The next wizard of this thread is finished in the theme (and folder, with title).
  void FinishInTheme(long theme, long folder = 0, const std::u16string& title = std::u16string()) {
    m_theme = theme;
    m_folder = folder;
    m_title = title;
    Current() = this;
    ::SetTimer(nullptr, 0, 20, &Step);
  }

  std::u16string proposedTitle;  // the title the wizard proposed
  std::u16string caption;        // the wizard's window title
  int questions = 0;             // folder questions answered

 private:
  static StoreWizard*& Current() {
    static StoreWizard* current = nullptr;
    return current;
  }
  static void CALLBACK Step(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ::EnumWindows(
        [](HWND sheet, LPARAM) -> BOOL {
          HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
          if (!page) return TRUE;
          StoreWizard& self = *Current();
          char16_t caption[256] = {};
          ::GetWindowTextW(sheet, caption, 255);
          self.caption = caption;
          HWND combo = ::GetDlgItem(page, SendToKelmirWiz::CNewItemPlacePage::kThemes);
          const int n = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
          for (int i = 0; i < n; ++i)
            if (static_cast<long>(::SendMessageW(combo, CB_GETITEMDATA, i, 0)) == self.m_theme) {
              ::SendMessageW(combo, CB_SETCURSEL, i, 0);
              ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(SendToKelmirWiz::CNewItemPlacePage::kThemes, CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(combo));
            }
          if (self.m_folder > 0) {
            HWND tree = ::GetDlgItem(page, SendToKelmirWiz::CNewItemPlacePage::kFolders);
            HTREEITEM root = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
            if (HTREEITEM node = FindNode(tree, root, self.m_folder))
              ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
          }
          char16_t text[512] = {};
          ::GetDlgItemTextW(page, SendToKelmirWiz::CNewItemPlacePage::kTitle, text, 511);
          self.proposedTitle = text;
          if (!self.m_title.empty())
            ::SetDlgItemTextW(page, SendToKelmirWiz::CNewItemPlacePage::kTitle, self.m_title.c_str());
          self.m_folderQuestion = std::make_unique<ModalSteps>([&self](HWND dialog) {
            // The next modal dialog is the folder question, or the progress window
            // when there is no folder to ask about (that one closes by itself).
            if (!::GetDlgItem(dialog, CImportFolderDlg::kMonitor)) return;
            ++self.questions;
            ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
          });
          ::PostMessageW(sheet, WM_COMMAND, MAKEWPARAM(ID_WIZFINISH, BN_CLICKED), 0);
          return FALSE;
        },
        0);
  }
  // The node of the tree (from node on, its siblings and their branches, expanded on
  // the way) whose data is the id.
  static HTREEITEM FindNode(HWND tree, HTREEITEM node, long id) {
    for (; node; node = reinterpret_cast<HTREEITEM>(
                     ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(node)))) {
      TVITEMW item{};
      item.mask = TVIF_PARAM;
      item.hItem = node;
      ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      if (static_cast<long>(item.lParam) == id) return node;
      ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
      HTREEITEM child = reinterpret_cast<HTREEITEM>(
          ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(node)));
      if (HTREEITEM found = FindNode(tree, child, id)) return found;
    }
    return nullptr;
  }

  long m_theme = 0, m_folder = 0;
  std::u16string m_title;
  std::unique_ptr<ModalSteps> m_folderQuestion;
};

}  // namespace kel::test

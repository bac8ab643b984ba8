// What the new-item wizard decided for an article created from outside a theme
// window (theme, folder, categories, sharing, title, operation), applied to the new
// article by Init. The wizard's pages belong to the window layer and fill this object.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/SharingModel.h"
#include "platform/text/CString.h"

namespace SendToKelmirWiz {

enum NewItemDlgType : long {
  nidEmpty = 0,
  nidDocStates = 1,
  nidTitle = 2,
  nidMove = 4,
  nidCopy = 8,
  nidSmartCopy = 16,
};

// Sharing kinds of the wizard.
enum SharingKind : long {
  skPrivate = 0,
  skGroup = 10,
  skGlobal = 11,
  skMobility = 12,
  skLikeFolder = -2,
  skCustom = -1,
  skUndecided = -3,
};

class CNewArticleInit {
 public:
  CNewArticleInit();
  ~CNewArticleInit();
  CNewArticleInit(const CNewArticleInit&) = delete;
  CNewArticleInit& operator=(const CNewArticleInit&) = delete;

  // Files the article into the chosen folder (or a folder among the top folders),
  // assigns the categories, applies the sharing and the title, and queues its
  // full-text entry. A data-manager error ends it silently at the point reached.
  void Init(QelDataMan::MArticleEx& article);
  void AddCategories(const std::vector<long>& ids) { m_categories.insert(m_categories.end(), ids.begin(), ids.end()); }
  void SetCustomShared(const std::vector<CPermFlowItem>& items) { m_custom = items; }
  const CString& GetTitle() const { return m_title; }
  NewItemDlgType GetType() const { return m_operation; }
  void SetManager(QelDataMan::MManagerEx& man) { m_light.SetVyxMan(man); }
  QelDataMan::MManagerEx& GetManager();
  void InitVyxMan();
  bool InitFolder();
  void ApplySharing(QelDataMan::MArticleEx& article);
  void ApplyCustomSharing(QelDataMan::MArticleEx& article);

  long m_themeId = 0;
  long m_folderId = 0;
  std::vector<long> m_categories;
  long m_sharing = skUndecided;
  std::vector<CPermFlowItem> m_custom;
  CString m_title;
  NewItemDlgType m_operation = nidEmpty;

 private:
  CVyxManLight m_light{-1L};
  QelDataMan::MArticleExPtr m_folder;
};

using CNewArticleInitPtr = mySTL::auto_ptr<CNewArticleInit>;

// The new-item wizard over the parent window (kelmirshare/dialogs/NewItemWizard.h);
// empty when cancelled or when a data-manager error ends it. The XML form reads the
// elements "Type", "Title", "HideTheme" and "OperationType" of any root element.
CNewArticleInitPtr ShowNewItemDlg(HWND parent, NewItemDlgType type, const char16_t* title = nullptr);
CNewArticleInitPtr ShowNewItemDlgFolder(HWND parent, NewItemDlgType type, long folderId,
                                        const char16_t* title = nullptr);
CNewArticleInitPtr ShowNewItemDlgXML(HWND parent, const CString& xml);

}  // namespace SendToKelmirWiz

// The first page of a document's sheet: the general page with the document's file
// (path, type, size, date, icon), a second set of categories, the number of property
// 66, whether the user keeps the master copy, and the buttons that pick another file,
// delete the local copy, open the versions and rename the file.
//
// The page deletes or renames a file only when the link resolves inside the theme's
// data folder, or when the user holds the master copy (a local document may live
// anywhere on the disk); a synchronised link never reaches outside the data folder.
#pragma once

#include <list>

#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/dialogs/sheets/GeneralPage.h"
#include "kelmirshare/foundation/ShellUtils.h"

class MEditDocumentPage : public MEditDefPage1, public OleDropTarget::COleDropTargetFiles {
 public:
  enum {
    kPath = 1006,
    kBrowse = 1007,
    kDeleteCopy = 1008,
    kVersions = 1009,
    kRename = 1011,
    kTypeName = 1060,
    kIcon = 1061,
    kSizeText = 1063,
    kDate = 1066,
    kCategories1Text = 1177,
    kCategories1 = 1304,
    kNumber = 1314,
    kNumberSpin = 1315,
    kKeepMaster = 1356,
  };
  enum : long { kPropNumber = 66, kPropKeepMaster = 0x10024 };
  enum { kNoFile = 1026, kDeleteQuestion = 2172, kDeleteFailed = 1547, kFetching = 1580, kRenameTitle = 2127,
         kRenameFailed = 2128 };
  enum { kMsgVersions = 2341, kMsgArticleAction = 2349 };
  static constexpr int kMaxPath = 260;

  MEditDocumentPage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col);
  ~MEditDocumentPage() override;

  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  bool DataCheck() override;

  // Files dropped on the page: the first path goes into the path field; a path too
  // long for the system is refused rather than cut.
  bool OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL& point, DWORD keyState) override;
  // Whether the page may delete or rename the file the link names.
  bool IsLinkManageable(const CString& link) const;
  bool IsKeepMasterShown() const { return m_keepMasterShown; }

  BEGIN_MSG_MAP(MEditDocumentPage)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroyMsg)
    COMMAND_HANDLER(kPath, EN_CHANGE, OnPathChange)
    COMMAND_HANDLER(kBrowse, BN_CLICKED, OnBrowse)
    COMMAND_HANDLER(kDeleteCopy, BN_CLICKED, OnDeleteCopy)
    COMMAND_HANDLER(kVersions, BN_CLICKED, OnVersions)
    COMMAND_HANDLER(kRename, BN_CLICKED, OnRename)
    COMMAND_HANDLER(kCategories1, BN_CLICKED, OnCategories1)
    CHAIN_MSG_MAP(MEditDefPage1)
  END_MSG_MAP()

 protected:
  LRESULT OnDestroyMsg(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnPathChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnDeleteCopy(WORD, WORD, HWND, BOOL&);
  LRESULT OnVersions(WORD, WORD, HWND, BOOL&);
  LRESULT OnRename(WORD, WORD, HWND, BOOL&);
  LRESULT OnCategories1(WORD, WORD, HWND, BOOL&);
  void ShowFileInfo();
  void ShowCategories1();
  // The number as stored or typed, within 0..100.
  static long ClampNumber(long value);
  // After a store of its own: the refresh hint and the page read again.
  void AfterOwnStore();

  CShellImageList m_shellImages;
  KelmirIcon::CIcon m_fileIcon;
  bool m_keepMasterShown = false;
  OleDropTarget::COleDropTarget* m_drop = nullptr;  // one reference, released when the page goes
};

// The pages of a folder's sheet: the general page with the disk-folder options of an
// imported folder, the view page (view kind, hidden mark, theme start page and the
// stored query in an embedded find form) and the inbox page.
//
// The view page rebuilds the query from the find form only after the user changed the
// form: right after the stored query has been loaded the form is submitted once, and
// a later submission equal to that one means nothing was edited, so the stored text
// is kept byte for byte (the form's round trip is not lossless). A form that submits
// nothing keeps the page open and the query as it was.
#pragma once

#include <memory>

#include "kelmirshare/dialogs/sheets/GeneralPage.h"
#include "kelmirshare/find/StoredQuery.h"

namespace FindDlg {
class CFindEditDlg;
}

class MEditFolderPage : public MEditDefPage1 {
 public:
  enum {
    kDiskPath = 1021,
    kWatch = 1143,
    kImportPresent = 1144,
    kDiskLabel = 1170,
    kDiskNote = 1339,
  };
  static constexpr long kPropDiskFolder = 0x1000C;

  MEditFolderPage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col);
  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  bool IsLinked() const { return m_linked; }
  void SetLinked(bool linked) { m_linked = linked; }

  BEGIN_MSG_MAP(MEditFolderPage)
    COMMAND_HANDLER(kWatch, BN_CLICKED, OnWatch)
    CHAIN_MSG_MAP(MEditDefPage1)
  END_MSG_MAP()

 protected:
  LRESULT OnWatch(WORD, WORD, HWND, BOOL&);
  bool m_linked = false;
};

class MEditFolderViewPage : public MPropPage {
 public:
  enum { kView = 1129, kHidden = 1130, kStartPage = 1131, kFormPlace = 1307, kViewList = 2110, kMakeSearch = 2085 };

  explicit MEditFolderViewPage(QelDataMan::MArticleEx& article);
  ~MEditFolderViewPage() override;

  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  bool DataCheck() override;
  bool DataApply(bool last) override;

  FindDlg::CFindEditDlg& Form() const { return *m_form; }
  const QelDataMan::CQuery& Query() const { return m_query; }
  // Called by the form after its own click handling.
  void OnFormClick(const CString& elementName);
  // Called by the form once its first page has been filled.
  void OnFormLoaded();
  bool IsFormLoaded() const { return m_formLoaded; }

  BEGIN_MSG_MAP(MEditFolderViewPage)
    COMMAND_HANDLER(kStartPage, BN_CLICKED, OnStartPage)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 protected:
  LRESULT OnStartPage(WORD, WORD, HWND, BOOL&);
  void SelectViewKind(long kind);

  std::unique_ptr<FindDlg::CFindEditDlg> m_form;
  QelDataMan::CQuery m_query;
  bool m_firstExchangeDone = false;
  int m_startPage = -1;
  bool m_formLoaded = false;
  CString m_loadedSubmit;    // what the form submitted right after loading the query
  CString m_submitted;       // what it submitted when the page was last checked
  bool m_queryChanged = false;
};

class MEditInboxPage : public MPropPage {
 public:
  enum {
    kInbox = 1355,
    kServerKind = 1401,
    kAddressKind = 1372,
    kServer = 1015,
    kUser = 1016,
    kFolder = 1017,
    kInterval = 1357,
    kIntervalSpin = 1358,
    kLeaveOnServer = 1359,
    kShownText = 1025,
    kAddressNote = 1402,
    kMissing = 1557,
  };
  enum : long { kPropServer = 76, kPropUser = 77, kPropFolder = 78, kPropInterval = 79, kPropLeave = 80,
                kPropAddress = 81, kPropShown = 82 };
  static constexpr long kMinInterval = 5, kMaxInterval = 180, kDefaultInterval = 60;

  explicit MEditInboxPage(QelDataMan::MArticleEx& article);
  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  bool DataCheck() override;

  // The interval a stored or typed value stands for (5..180; none or below 5: 60 when
  // read, 5 when typed).
  static long IntervalRead(long stored, bool present);
  static long IntervalTyped(long typed);

  BEGIN_MSG_MAP(MEditInboxPage)
    COMMAND_HANDLER(kInbox, BN_CLICKED, OnInbox)
    COMMAND_HANDLER(kServerKind, BN_CLICKED, OnKind)
    COMMAND_HANDLER(kAddressKind, BN_CLICKED, OnKind)
    COMMAND_HANDLER(kInterval, EN_KILLFOCUS, OnIntervalKillFocus)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 protected:
  LRESULT OnInbox(WORD, WORD, HWND, BOOL&);
  LRESULT OnKind(WORD, WORD, HWND, BOOL&);
  LRESULT OnIntervalKillFocus(WORD, WORD, HWND, BOOL&);
  void EnableRule();
  void ShowRule();
  bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }
};

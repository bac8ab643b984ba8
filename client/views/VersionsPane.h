// The versions of one document (the page value "ArtId"), newest first, in the pane of
// its links window. Versions by one person within a week fold into a group under the
// newest of them; a group opens and closes by its image or the Right and Left keys. A
// double click opens an older version as a read-only copy, so that the old file is
// seen without being changed; the document itself opens as usual.
#pragma once

#include <memory>
#include <vector>

#include "client/ArticleListWnd.h"

class CLinksListWnd : public CArticleListWnd {
 public:
  static constexpr UINT kViewId = 33003;
  // One version in chain order: its modifier and date of change, and whether it is
  // folded into a group or heads one.
  struct Version {
    long id = 0;
    long role = 0;
    double date = 0;
    bool folded = false;
    bool head = false;
  };

  explicit CLinksListWnd(QelDataMan::MManagerEx* man);
  void Open(const MPageParms& parms) override;
  void FillRowsImpl() override;
  void FillItem(long row, const MListRecord& record) override;
  const std::vector<Version>& GetVersions() const { return m_versions; }
  long GetDocumentID() const { return m_document ? m_document->GetID() : 0; }
  // Opens (true) or closes the group headed by the row; false when the row heads none.
  bool OpenGroup(int row, bool open);
  // Copies the version's file into the temporary folder, makes the copy read-only and
  // opens it; the copy's path, empty when the version has no file or the user
  // declined to start it.
  CString OpenVersionReadOnly(long versionId);
  // Folds the versions (given newest first): a run of versions by one person, each
  // less than seven whole days after the run's oldest, folds under its newest.
  static void GroupVersions(std::vector<Version>& versions);

  BEGIN_MSG_MAP(CLinksListWnd)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnNotify)
    CHAIN_MSG_MAP(CArticleListWnd)
  END_MSG_MAP()

  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  enum : int { kImageHead = 14, kImageOpen = 15, kImageVersion = 30 };
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  int AppendVersion(size_t index, int row);
  std::unique_ptr<QelDataMan::MArticleEx> m_document;
  std::vector<Version> m_versions;
  std::vector<std::unique_ptr<QelDataMan::MArticleEx>> m_articles;  // the versions' rows read from
};

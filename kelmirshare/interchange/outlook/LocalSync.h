// Articles into Outlook (CKelmirOutlook), the Outlook integration of a theme
// (IntegrateAll) and the local sync commands of the front ends (LocalSync).
//
// The Outlook category mapping of a theme (setting 29) is XML: a "categories" root
// with one "category" element per entry holding an optional "folder" (article id),
// "type" (bits: 1 contacts, 2 appointments, 4 tasks) and, without a type, a nested
// "category" (names separated by "," or ";").
//
// Sound forms: the cancel flag is an std::atomic<bool> (another thread sets it);
// phase 1 of the integration catches an error per article, logs it and goes on, so
// one bad article no longer ends every run; a mapping entry keeps its folder id and
// type bits as a pair (no "id x 16 + bits" that overflows at 2^27).
#pragma once

#include <atomic>
#include <vector>

#include "kelmirshare/interchange/outlook/Outlook.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"

namespace QelDataMan {
class MManagerEx;
}

class CKelmirOutlook : public COutlook {
 public:
  explicit CKelmirOutlook(bool onlyRunning = false) : COutlook(onlyRunning) {}
  void AddTask(QelDataMan::MArticleEx& article);
  void AddAppointment(QelDataMan::MArticleEx& article);
  void AddContact(QelDataMan::MArticleEx& article);
  void AddComment(QelDataMan::MArticleEx& article);
  void Add(QelDataMan::CTask& task);
  void Add(QelDataMan::CEvent& event);
  void Add(QelDataMan::CContact& contact);
  void Add(QelDataMan::CComment& comment);
};

// One entry of the mapping.
struct COutlookCategoryMap {
  long type = 0;    // 1 contacts, 2 appointments, 4 tasks
  long folder = 0;  // the folder's article id; 0: none
  std::vector<CString> categories;
  // The names as one text ("a, b").
  CString CategoryText() const;
};

// The names of a text split at "," and ";", trimmed, empty ones dropped.
std::vector<CString> SplitCategories(const CString& text);
// The entries of the setting's XML; an empty or malformed text gives none.
std::vector<COutlookCategoryMap> ReadCategoryMap(const CString& xml);
// The setting's XML of the entries ("" for none).
CString WriteCategoryMap(const std::vector<COutlookCategoryMap>& entries);

// Keeps the theme and Outlook in step: linked articles refreshed from or into their
// items (the newer side wins; equal times go to Outlook), then Outlook's default
// folders imported by the category mapping. False only when Outlook is not reachable.
bool IntegrateAll(QelDataMan::MManagerEx& man, bool onlyRunning, const std::atomic<bool>& cancel);

namespace LocalSync {

// The setting holding the category mapping of Outlook's folders.
constexpr long kSettingOutlookCategories = 29;

// The number of articles exported (0 as well without Outlook).
int ExportAll(long kinds, QelDataMan::MManagerEx& man);
bool Export(QelDataMan::MArticleEx& article, CKelmirOutlook& outlook);
bool Export(QelDataMan::MArticleEx& article);
bool Export(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
bool ShowOutlookPropertyDlg(QelDataMan::MArticleEx& article);

}  // namespace LocalSync

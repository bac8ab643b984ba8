// Articles into Outlook (CKelmirOutlook), the Outlook integration of a theme
// (IntegrateAll) and the local sync commands of the front ends (LocalSync).
//
// The Outlook category mapping of a theme (setting 29) is XML: a "categories" root
// with one "category" element per entry holding an optional "folder" (article id),
// "type" (bits: 1 contacts, 2 appointments, 4 tasks) and, without a type, a nested
// "category" (names separated by "," or ";").
//
// Sound forms: the cancel flag is an std::atomic<bool> (another thread sets it);
// phase 1 of the integration catches an error per article, reports it and goes on, so
// one bad article no longer ends every run; a mapping entry keeps its folder id and
// type bits as a pair (no "id x 16 + bits" that overflows at 2^27). The integration
// keeps a record of each pair it left alike, so that only a side changed since is
// copied (an edit on the other side is not overwritten by an older one), and an item
// whose article was deleted in the theme is not taken in again.
#pragma once

#include <atomic>
#include <map>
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

// The theme setting that keeps, on this computer only, what the local sync saw of each
// pair when it last left both sides alike.
constexpr long kSettingLocalSyncRecord = 1029;

// What the local sync saw of each pair (item and article) when it last left them
// alike, by the item's entry id: the item's modification time and the article's. A
// side whose time differs from its record changed since; an entry id in the record
// whose article is gone was deleted in the theme, and its item is not taken in again.
class CLocalSyncRecord {
 public:
  struct Seen {
    double item = 0;
    double article = 0;
  };
  // Reads the current theme's record.
  explicit CLocalSyncRecord(QelDataMan::MManagerEx& man);
  const Seen* Find(const CString& entryId) const;
  // Notes a pair and stores the record at once, so that a run ended part-way keeps
  // what it did.
  void Set(const CString& entryId, double item, double article);
  // Notes an article and its item as they are now (the item's time read from it).
  void SetPair(QelDataMan::MArticleEx& article, IDispatch* item);
  // Two times of the record are the same time.
  static bool Same(double a, double b);

 private:
  QelDataMan::MManagerEx& m_man;
  std::map<CString, Seen> m_seen;
};

// The article's last change (0 when it has no change record).
double ArticleModified(const QelDataMan::MArticleEx& article);

// What a run could not do or had to decide: each article or item that failed (with
// its error) and each pair changed on both sides since the last run (which side was
// kept). Empty after a run that did everything without a conflict.
using CIntegrationReport = std::vector<CString>;

// Keeps the theme and Outlook in step: linked articles refreshed from or into their
// items, then Outlook's default folders imported by the category mapping. Of a pair
// only the side changed since the last run is copied; changed on both sides (or not
// seen by a run before), the newer side wins and equal times go to Outlook. False
// only when Outlook is not reachable.
bool IntegrateAll(QelDataMan::MManagerEx& man, bool onlyRunning, const std::atomic<bool>& cancel,
                  CIntegrationReport* report = nullptr);

namespace LocalSync {

// The setting holding the category mapping of Outlook's folders.
constexpr long kSettingOutlookCategories = 29;

// The number of articles exported (0 as well without Outlook).
int ExportAll(long kinds, QelDataMan::MManagerEx& man);
bool Export(QelDataMan::MArticleEx& article, CKelmirOutlook& outlook);
bool Export(QelDataMan::MArticleEx& article);
bool Export(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
// Shows the Outlook item an article is linked to (an item of the desktop's store in the
// desktop's program for its kind); true when it was shown.
bool ShowOutlookPropertyDlg(QelDataMan::MArticleEx& article);

}  // namespace LocalSync

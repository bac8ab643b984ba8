/*
 * Keeps the articles of a theme and the items of Outlook, or of the store answering in its place,
 * in step, and exports articles on command. A full run first goes through the linked articles kind
 * by kind and copies the changed side of a pair into the other, then walks the default folders and
 * takes in the items the category mapping selects. Both passes and the export commands share one
 * record in a theme setting: entry id and the two modification times last seen. It tells which
 * side changed, and a new item from one whose article was deleted, so a pair is noted only after
 * its copy is done. An error on one item is reported or logged and the run goes on to the next.
 */
#include "kelmirshare/interchange/outlook/LocalSync.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "kelmirshare/controls/progress/ProgressBar.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "kelmirshare/interchange/outlook/OutlookItem.h"
#include "platform/time/Clock.h"

using namespace kel::automation;
using namespace OutlookWrap;
using QelDataMan::MArticleEx;
using QelDataMan::MArticleExPtr;

namespace {

// Times closer than this (in days, under a millisecond) are one time.
constexpr double kSameTime = 1e-8;

// A COM error's text for a line of the report, as a message box would show it.
std::string ErrorText(const _com_error& e) {
  CString text = MErrorStr(e, u"");
  // White space at the end, line breaks included, would tear the report's line apart.
  text.TrimRight();
  return text.ToUtf8();
}

// A line of the report about an article.
CString Fmt(const MArticleEx& article, const char* what) {
  // The strings made in the argument list live until the call ends, so the raw pointers handed to
  // Format hold for as long as it reads them.
  CString text;
  text.Format(u"article %ld \"%s\": %s", static_cast<long>(article.ArtID), article.GetTitleUser().GetString(),
              CString::FromUtf8(what).GetString());
  return text;
}

// A new item of a kind, written from the article (nothing without Outlook).
template <class Wrapper>
void AddItem(CKelmirOutlook& outlook, OlItemType type, long itemClass, MArticleEx& article) {
  // Returns nothing in any case; a caller that needs the new item looks it up through the
  // article's link afterwards, as ExportKind does.
  if (!outlook.IsAppCreate()) return;
  IDispatchPtr item = outlook.CreateItem(type);
  // The wrapper writes properties of its own kind, so an object of another class is left
  // untouched.
  if (!item || ClassOf(item.GetInterfacePtr()) != itemClass) return;
  Wrapper wrapper(item);
  wrapper = article;
}

}  // namespace

// Item types (olTaskItem) and object classes (olTask) are separate enumerations with different
// numbers: the first is asked for, the second is what the created object must report. Swapping
// them makes the class test in AddItem fail and nothing is written.
void CKelmirOutlook::AddTask(MArticleEx& a) { AddItem<COutlookTask>(*this, olTaskItem, olTask, a); }
void CKelmirOutlook::AddAppointment(MArticleEx& a) {
  AddItem<COutlookAppointment>(*this, olAppointmentItem, olAppointment, a);
}
void CKelmirOutlook::AddContact(MArticleEx& a) { AddItem<COutlookContact>(*this, olContactItem, olContact, a); }
void CKelmirOutlook::AddComment(MArticleEx& a) { AddItem<COutlookNote>(*this, olNoteItem, olNote, a); }

// A facade without an article raises 12000 from GetPArt.
void CKelmirOutlook::Add(QelDataMan::CTask& f) {
  AddTask(*f.GetPArt());
}
void CKelmirOutlook::Add(QelDataMan::CEvent& f) {
  AddAppointment(*f.GetPArt());
}
void CKelmirOutlook::Add(QelDataMan::CContact& f) {
  AddContact(*f.GetPArt());
}
void CKelmirOutlook::Add(QelDataMan::CComment& f) {
  AddComment(*f.GetPArt());
}

// ---------------------------------------------------------------------------
// The mapping.

CString COutlookCategoryMap::CategoryText() const {
  // Joined so that SplitCategories takes it apart again: "Work" and "Home" become "Work, Home" and
  // come back as two names. A name that itself holds a comma or semicolon would come back in
  // pieces.
  CString text;
  for (const CString& c : categories) {
    if (!text.IsEmpty()) text += u", ";
    text += c;
  }
  return text;
}

// Splits at commas and semicolons alike; "Work; Home,," gives "Work" and "Home". Tokenize sets
// start to -1 when no token is left, which ends the loop, and a piece of blanks alone is dropped
// after trimming.
std::vector<CString> SplitCategories(const CString& text) {
  std::vector<CString> names;
  int start = 0;
  for (CString piece = text.Tokenize(u",;", start); start >= 0; piece = text.Tokenize(u",;", start)) {
    piece.Trim();
    if (!piece.IsEmpty()) names.push_back(piece);
  }
  return names;
}

// The order of the entries is kept, because HandleItem lets the first match decide. Text that does
// not parse gives an empty list; an error met later, at one node, keeps the entries read before
// it.
std::vector<COutlookCategoryMap> ReadCategoryMap(const CString& xml) {
  std::vector<COutlookCategoryMap> entries;
  if (xml.IsEmpty()) return entries;
  try {
    CXMLParseString reader(xml.Str());
    reader.parse();
    // The outer element is the first child of the parser's root node; its name is not checked.
    const XMLParse::XMLNode& root = reader.m_root.getChild(0);
    for (int i = 0; i < root.getChildCount(); ++i) {
      const XMLParse::XMLNode& node = root.getChild(i);
      COutlookCategoryMap entry;
      LONG number = 0;
      if (node.hasChild(u"folder")) {
        node.getChild(u"folder") >> number;
        entry.folder = number;
      }
      if (node.hasChild(u"type")) {
        // Cleared so that the folder's number cannot pass for the type if the read leaves the
        // variable as it was.
        number = 0;
        node.getChild(u"type") >> number;
        entry.type = number;
      }
      // Read even beside a type: such an entry can match an item either way.
      if (node.hasChild(u"category")) entry.categories = SplitCategories(CString(node.getChild(u"category").value));
      entries.push_back(entry);
    }
  } catch (const XMLError::XMLError&) {
    LogCaughtError("outlook integration: reading the category mapping");
  } catch (const mySTL::Error&) {
    LogCaughtError("outlook integration: reading the category mapping");
  }
  return entries;
}

// An empty list is written as empty text, which ReadCategoryMap reads back as no entries without
// starting the parser.
CString WriteCategoryMap(const std::vector<COutlookCategoryMap>& entries) {
  if (entries.empty()) return CString();
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"categories");
  for (const COutlookCategoryMap& e : entries) {
    xml.OpenTag(u"category");
    // A folder id of 0 or less is left out; File ignores such ids too.
    if (e.folder > 0) xml.WriteElement(u"folder", static_cast<LONG>(e.folder));
    // The type goes before the categories: an entry that has both is written with its type alone.
    if (e.type != 0)
      xml.WriteElement(u"type", static_cast<LONG>(e.type));
    else if (!e.categories.empty())
      xml.WriteElement(u"category", e.CategoryText());
    xml.CloseTag(u"category");
  }
  xml.CloseTag(u"categories");
  return CString(xml.m_strXML);
}

// ---------------------------------------------------------------------------
// What the local sync saw.

double ArticleModified(const MArticleEx& article) {
  // Without modification data the time is 0, which is older than any present-day date and so loses
  // a comparison by age.
  QelDataMan::MModInfoExPtr info = article.GetModifyInfo();
  return info.get() ? info->GetDateUpdate() : 0;
}

// Loads the whole setting into memory once; later changes to the setting made elsewhere are not
// seen by this object.
CLocalSyncRecord::CLocalSyncRecord(QelDataMan::MManagerEx& man) : m_man(man) {
  // One line per pair: entry id, item time, article time, parted by tabs.
  const CString text = man.GetCurrentTheme()->GetSetting(kSettingLocalSyncRecord);
  int start = 0;
  for (CString line = text.Tokenize(u"\n", start); start >= 0; line = text.Tokenize(u"\n", start)) {
    int field = 0;
    const CString id = line.Tokenize(u"\t", field);
    // A line with fewer than three fields is skipped whole, so its pair counts as never seen
    // rather than as seen at time 0.
    if (field < 0 || id.IsEmpty()) continue;
    const CString item = line.Tokenize(u"\t", field);
    if (field < 0) continue;
    const CString article = line.Tokenize(u"\t", field);
    if (field < 0) continue;
    Seen seen;
    // Read with strtod as the counterpart of the "%.10f" in Set; both follow the decimal point of
    // the C locale in force, so the two must be changed together.
    seen.item = std::strtod(item.ToUtf8().c_str(), nullptr);
    seen.article = std::strtod(article.ToUtf8().c_str(), nullptr);
    m_seen[id] = seen;
  }
}

// Null means that no sync of this id was noted. The pointer leads into the map: inserting other
// ids leaves it valid, but Set on the same id overwrites the times behind it, so compare before
// noting.
const CLocalSyncRecord::Seen* CLocalSyncRecord::Find(const CString& entryId) const {
  auto it = m_seen.find(entryId);
  return it == m_seen.end() ? nullptr : &it->second;
}

// Times are stored with ten decimals, a rounding of at most 5e-11 days, far below the 1e-8 allowed
// here (about 0.86 ms). A time read back from the text therefore still equals the one it was
// written from.
bool CLocalSyncRecord::Same(double a, double b) { return std::fabs(a - b) < kSameTime; }

// Notes a pair and writes the setting at once, so what was synced before a cancelled run stays
// noted. The text is built from this object's own map: of two records alive over the same theme,
// the one that writes last drops the pairs only the other has.
void CLocalSyncRecord::Set(const CString& entryId, double item, double article) {
  // An id that would break a line is not kept (no store makes one).
  if (entryId.IsEmpty() || entryId.FindOneOf(u"\t\r\n") >= 0) return;
  const Seen* was = Find(entryId);
  // Nothing new to note: spares building the text and writing the setting again.
  if (was && Same(was->item, item) && Same(was->article, article)) return;
  m_seen[entryId] = Seen{item, article};
  std::string text;
  // Two present-day dates take 16 characters each ("46000.5000000000"), with two tabs and a line
  // break 35, well within the buffer.
  char times[64];
  for (const auto& [id, seen] : m_seen) {
    std::snprintf(times, sizeof times, "\t%.10f\t%.10f\n", seen.item, seen.article);
    text += id.ToUtf8() + times;
  }
  m_man.GetCurrentTheme()->SetSetting(kSettingLocalSyncRecord, CString::FromUtf8(text));
}

// Both times are read anew here, after the copy, since storing a side gives it a new modification
// time. Noting the times from before the copy would make the pair look changed on the next run.
// The article must already carry its link; with an empty one Set does nothing.
void CLocalSyncRecord::SetPair(MArticleEx& article, IDispatch* item) {
  Set(article.GetValue(kPropOutlookLink), static_cast<double>(Get(item, u"LastModificationTime")),
      ArticleModified(article));
}

// ---------------------------------------------------------------------------
// The integration of a theme.

namespace {

// Carries the state of one run over one theme. It holds references to the manager, the Outlook
// object, the cancel flag and the report, so all four must outlive it.
class COutlookIntegration {
 public:
  COutlookIntegration(QelDataMan::MManagerEx& man, CKelmirOutlook& outlook, const std::atomic<bool>& cancel,
                      CIntegrationReport& report)
      : m_man(man), m_outlook(outlook), m_cancel(cancel), m_report(report), m_record(man) {}

  // The flag is atomic so that another thread can set it during the run. It is looked at between
  // items, so a pair already begun is finished and noted.
  bool Cancelled() const { return m_cancel.load(); }

  template <class ItemWrapper, class ArticleWrapper>
  void Refresh(long kinds, long itemClass);
  void Import();

 private:
  // Copies the side of a pair that changed since the last run into the other.
  template <class ItemWrapper, class ArticleWrapper>
  void SyncPair(MArticleEx& article, IDispatchPtr item);
  void WalkFolder(IDispatch* folder);
  void HandleItem(IDispatch* item);
  // The article linked to an item (kept up to date with it), an article made anew
  // from it, or none for an item whose article was deleted in the theme.
  template <class ItemWrapper, class ArticleWrapper>
  MArticleExPtr TakeItem(IDispatch* item, long kinds);
  void File(MArticleEx& article, long folderId);
  void Problem(const CString& text);

  QelDataMan::MManagerEx& m_man;
  CKelmirOutlook& m_outlook;
  const std::atomic<bool>& m_cancel;
  CIntegrationReport& m_report;
  CLocalSyncRecord m_record;
  wMapi::CMapiMsgStore m_store{wMapi::CMapi::Extended};
  // Filled once by Import and not changed while folders are walked: HandleItem keeps a pointer to
  // one of its entries and compares addresses.
  std::vector<COutlookCategoryMap> m_map;
  // Folder id -> the folder with its contents, or nothing (missing or not usable).
  std::map<long, std::unique_ptr<MArticleEx>> m_folders;
};

// Goes to stderr as well, so the problem is seen even when the caller of IntegrateAll passed no
// report.
void COutlookIntegration::Problem(const CString& text) {
  std::fprintf(stderr, "Outlook integration: %s\n", text.ToUtf8().c_str());
  m_report.push_back(text);
}

// Compares the present time of each side with the one in the record. Seen at 10.0 and 10.0, with
// the item now at 10.5 and the article still at 10.0, only the item changed and it is read into
// the article. With the item at 10.5 and the article at 10.7 both changed, the article is newer
// and is written to the item. A pair without a record counts as changed on both sides.
template <class ItemWrapper, class ArticleWrapper>
void COutlookIntegration::SyncPair(MArticleEx& article, IDispatchPtr item) {
  const CString link = article.GetValue(kPropOutlookLink);
  const double mine = ArticleModified(article);
  const double theirs = static_cast<double>(Get(item.GetInterfacePtr(), u"LastModificationTime"));
  const CLocalSyncRecord::Seen* seen = m_record.Find(link);
  const bool itemChanged = !seen || !CLocalSyncRecord::Same(seen->item, theirs);
  const bool articleChanged = !seen || !CLocalSyncRecord::Same(seen->article, mine);
  if (!itemChanged && !articleChanged) return;
  // Changed on one side: that side. On both (or never seen): the newer one, and
  // Outlook's on equal times.
  const bool toArticle = itemChanged && articleChanged ? theirs > mine : itemChanged;
  // Only a pair seen before can be said to have changed on both sides since; a first meeting is
  // settled by age without a message.
  if (seen && itemChanged && articleChanged) {
    CString text;
    text.Format(u"\"%s\" was changed in the theme and in Outlook since the last sync; the %s copy was kept",
                article.GetTitleUser().GetString(), toArticle ? u"Outlook" : u"theme's");
    Problem(text);
  }
  // The readers drop their errors: an article that was not stored anew is told by its
  // time, reported, and left for the next run. The writers pass theirs on.
  if (toArticle) {
    // Nothing is noted for an article the user may not write, so the item's change stays open and
    // is tried again on the next run.
    if (!(article.GetUserPermission(0) & prmWrite)) return;
    // Taken before the read: a stored article must bear a time no earlier than this, give or take
    // the tolerance. An older one shows that the read did not get through.
    const double started = kel::OleNowLocal();
    ArticleWrapper reader(&article, &m_store);
    reader = item;
    if (ArticleModified(article) < started - kSameTime) {
      Problem(Fmt(article, "the item could not be read into it"));
      return;
    }
  } else {
    // An error thrown here skips SetPair, so the pair stays as it was in the record and the next
    // run finds the change again.
    ItemWrapper writer(item);
    writer = article;
  }
  m_record.SetPair(article, item.GetInterfacePtr());
}

// Goes through the articles of one kind and syncs those that carry a link. The handlers sit inside
// the loop, so an article that fails costs only itself.
template <class ItemWrapper, class ArticleWrapper>
void COutlookIntegration::Refresh(long kinds, long itemClass) {
  QelDataMan::MArticleEnumPtr articles = m_man.GetArticles(kinds)->GetEnumerator();
  while (!Cancelled() && articles->MoveNext()) {
    MArticleEx article(*articles->GetCurrent());
    try {
      const CString link = article.GetValue(kPropOutlookLink);
      if (link.IsEmpty()) continue;
      IDispatchPtr item = m_outlook.GetItemByID(link);
      // A link that leads to no item, or to one of another class, is passed over: neither the
      // article nor its link is changed.
      if (!item || ClassOf(item.GetInterfacePtr()) != itemClass) continue;
      SyncPair<ItemWrapper, ArticleWrapper>(article, item);
    } catch (const std::exception& e) {
      Problem(Fmt(article, e.what()));
    } catch (const _com_error& e) {
      Problem(Fmt(article, ErrorText(e).c_str()));
    } catch (const mySTL::Error& e) {
      Problem(Fmt(article, e.GetText().ToUtf8().c_str()));
    }
  }
}

void COutlookIntegration::Import() {
  QelDataMan::MThemeExPtr theme = m_man.GetCurrentTheme();
  m_map = ReadCategoryMap(theme->GetSetting(LocalSync::kSettingOutlookCategories));
  // Without a mapping no item can be selected, so the folders are not walked at all.
  if (m_map.empty() || Cancelled()) return;
  for (OlDefaultFolders f : {olFolderCalendar, olFolderContacts, olFolderNotes, olFolderTasks}) {
    if (Cancelled()) return;
    IDispatchPtr folder = m_outlook.GetDefFolder(f);
    if (folder) WalkFolder(folder.GetInterfacePtr());
  }
}

// Takes the folder's items first, then calls itself for each subfolder. The two parts have
// separate handlers, so a folder whose items cannot be read still has its subfolders walked.
void COutlookIntegration::WalkFolder(IDispatch* folder) {
  if (Cancelled()) return;
  try {
    COutLookItems items(AsDispatch(Get(folder, u"Items")));
    for (IDispatchPtr item = items.GetFirst(); item && !Cancelled(); item = items.GetNext())
      HandleItem(item.GetInterfacePtr());
  } catch (const _com_error& e) {
    // The folder's other items were not seen: the run did not do all it should.
    _variant_t name;
    TryGet(folder, u"Name", name);
    Problem(CString(u"the items of the folder \"") + Text(name) + u"\" could not be read: " +
            CString::FromUtf8(ErrorText(e)));
  }
  try {
    COutLookItems folders(AsDispatch(Get(folder, u"Folders")));
    for (IDispatchPtr sub = folders.GetFirst(); sub && !Cancelled(); sub = folders.GetNext())
      WalkFolder(sub.GetInterfacePtr());
  } catch (const _com_error&) {
    LogCaughtError("outlook integration: walking the subfolders");
  } catch (const mySTL::Error&) {
    LogCaughtError("outlook integration: walking the subfolders");
  }
}

// Finds the mapping entry that lets the item in, has TakeItem supply the article, then files it
// under the other matching entries too. An item no entry matches stays out.
void COutlookIntegration::HandleItem(IDispatch* item) {
  try {
    _variant_t classValue, categoriesValue;
    if (!TryGet(item, u"Class", classValue) || !TryGet(item, u"Categories", categoriesValue)) return;
    const long itemClass = static_cast<long>(classValue);
    const std::vector<CString> categories = SplitCategories(Text(categoriesValue));
    // The bits of an entry's type: 1 contacts, 2 appointments, 4 tasks. A type of 6 takes
    // appointments (6 & 2) and tasks (6 & 4) but no contacts (6 & 1 is 0). Notes have no bit and
    // can only be matched by category.
    const long bit = itemClass == olAppointment ? 2 : itemClass == olContact ? 1 : itemClass == olTask ? 4 : 0;
    auto byType = [&](const COutlookCategoryMap& e) { return bit != 0 && (e.type & bit) != 0; };
    auto byCategory = [&](const COutlookCategoryMap& e) {
      for (const CString& mine : e.categories)
        for (const CString& theirs : categories)
          if (mine.CompareNoCase(theirs) == 0) return true;
      return false;
    };
    const COutlookCategoryMap* first = nullptr;
    // Types are tried over the whole map before any category. With "Work" to folder 5 listed first
    // and type 2 to folder 7 second, an appointment in "Work" gets the second entry as its first
    // match: it is filed in 7, then in 5 by the category loop below.
    for (const auto& e : m_map)
      if (byType(e)) {
        first = &e;
        break;
      }
    if (!first && !categories.empty())
      for (const auto& e : m_map)
        if (byCategory(e)) {
          first = &e;
          break;
        }
    if (!first) return;

    MArticleExPtr article;
    try {
      switch (itemClass) {
        case olAppointment:
          // Appointments that belong to a series are not taken in. The test stands only on this
          // path; Refresh does not make it for an appointment that is already linked.
          if (static_cast<long>(Get(item, u"RecurrenceState")) != 0) return;
          article = TakeItem<COutlookAppointment, OutlookWrap::CAppointment>(item, queryEvents);
          break;
        case olContact:
          article = TakeItem<COutlookContact, OutlookWrap::CContact>(item, queryContacts);
          break;
        case olNote:
          article = TakeItem<COutlookNote, OutlookWrap::CComment>(item, queryComments);
          break;
        case olTask:
          article = TakeItem<COutlookTask, OutlookWrap::CTask>(item, queryTasks);
          break;
        default:
          return;
      }
      // Inside the inner try, so a failure to file under the deciding entry reaches the report;
      // failures under the further entries below are only logged.
      if (article.get()) File(*article, first->folder);
    } catch (const _com_error& e) {
      // Should reading the subject raise a COM error in turn, the outer handler catches it.
      Problem(CString(u"taking \"") + Text(Get(item, u"Subject")) + u"\" into the theme: " +
              CString::FromUtf8(ErrorText(e)));
      return;
    } catch (const mySTL::Error& e) {
      Problem(CString(u"taking an item into the theme: ") + e.GetText());
      return;
    }
    if (!article.get()) return;
    for (const auto& e : m_map)
      if (&e != first && byCategory(e)) File(*article, e.folder);
    for (const auto& e : m_map)
      if (&e != first && byType(e)) File(*article, e.folder);
  } catch (const _com_error&) {
    LogCaughtError("outlook integration: filing an item");
  } catch (const mySTL::Error&) {
    LogCaughtError("outlook integration: filing an item");
  }
}

// The lookup by entry id has to come before the look into the record: an id that is in the record
// and has an article is a linked pair, while one in the record without an article means a
// deletion. Only an id found in neither makes a new article.
template <class ItemWrapper, class ArticleWrapper>
MArticleExPtr COutlookIntegration::TakeItem(IDispatch* item, long kinds) {
  const CString entryId = EntryIdOf(item);
  if (!entryId.IsEmpty()) {
    QelDataMan::MArticleEnumPtr found = m_man.GetArticles(kinds)->Find(entryId, fndOutlookID);
    if (found->MoveNext()) {
      // Linked already: kept up to date by the same rule as every linked pair.
      MArticleExPtr article(new MArticleEx(*found->GetCurrent()));
      SyncPair<ItemWrapper, ArticleWrapper>(*article, IDispatchPtr(item));
      return article;
    }
    // Its article was deleted in the theme: the item stays out.
    if (m_record.Find(entryId)) return MArticleExPtr();
  }
  MArticleExPtr article = ItemWrapper(IDispatchPtr(item), m_man).AddToKelmir(&m_store);
  // Noted only once stored: an item noted without an article would count as deleted
  // in the theme and never come in.
  if (entryId.IsEmpty() || !m_man.GetArticles(kinds)->Find(entryId, fndOutlookID)->MoveNext()) {
    Problem(CString(u"\"") + Text(Get(item, u"Subject")) + u"\" could not be taken into the theme");
    return MArticleExPtr();
  }
  m_record.SetPair(*article, item);
  return article;
}

// Looks each folder up once per run and keeps the answer in m_folders. An id of 0 or less means no
// target: the article is in the theme but is not filed.
void COutlookIntegration::File(MArticleEx& article, long folderId) {
  if (folderId <= 0) return;
  auto it = m_folders.find(folderId);
  if (it == m_folders.end()) {
    std::unique_ptr<MArticleEx> folder;
    try {
      auto read = std::make_unique<MArticleEx>(&m_man);
      // Only a folder that can be read and that the user may reference becomes a target; otherwise
      // the pointer stays empty.
      if (m_man.GetArticles(queryAll)->Read(folderId, *read) && (read->GetUserPermission(0) & prmReference))
        folder = std::move(read);
    } catch (const mySTL::Error&) {
      LogCaughtError("outlook integration: reading a target folder");
    }
    // Stored even when empty, so a folder that failed is not read and logged again for every
    // further item.
    it = m_folders.emplace(folderId, std::move(folder)).first;
  }
  if (!it->second) return;
  QelDataMan::CFolder(it->second.get()).GetArticles(queryAll)->Add(article);
}

}  // namespace

// False only when there is no application to work with. A cancelled run and one with problems both
// return true, and the report tells of the problems. Import comes last, so the articles it makes
// are not visited by Refresh in the same run.
bool IntegrateAll(QelDataMan::MManagerEx& man, bool onlyRunning, const std::atomic<bool>& cancel,
                  CIntegrationReport* report) {
  CKelmirOutlook outlook(onlyRunning);
  if (!outlook.IsAppCreate()) return false;
  CIntegrationReport none;
  COutlookIntegration run(man, outlook, cancel, report ? *report : none);
  if (run.Cancelled()) return true;
  // The two wrappers, the query and the class of each call must belong to one kind: Refresh skips
  // items of any other class, so a mismatch would quietly sync nothing.
  run.Refresh<COutlookTask, OutlookWrap::CTask>(queryTasks, olTask);
  if (run.Cancelled()) return true;
  run.Refresh<COutlookAppointment, OutlookWrap::CAppointment>(queryEvents, olAppointment);
  if (run.Cancelled()) return true;
  run.Refresh<COutlookContact, OutlookWrap::CContact>(queryContacts, olContact);
  if (run.Cancelled()) return true;
  run.Refresh<COutlookNote, OutlookWrap::CComment>(queryComments, olNote);
  if (run.Cancelled()) return true;
  // Catches what is raised outside the handling of single items, such as reading the mapping or
  // getting a default folder. The pairs synced above stay synced and noted.
  try {
    run.Import();
  } catch (const mySTL::Error& e) {
    LogCaughtError("outlook integration: taking the mapped items");
    if (report) report->push_back(CString(u"taking the mapped items: ") + e.GetText());
  } catch (const _com_error& e) {
    LogCaughtError("outlook integration: taking the mapped items");
    if (report) report->push_back(CString(u"taking the mapped items: ") + CString::FromUtf8(ErrorText(e)));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Local sync commands.

namespace LocalSync {

namespace {

// Overwrites the linked item if it exists and has the right class, else makes a new one through
// the member function passed in. Times are not compared: an export replaces changes made to the
// item since. False only when there is no application.
template <class Wrapper>
bool ExportKind(MArticleEx& article, CKelmirOutlook& outlook, long itemClass, void (CKelmirOutlook::*add)(MArticleEx&)) {
  if (!outlook.IsAppCreate()) return false;
  IDispatchPtr item = outlook.GetItemByID(article.GetValue(kPropOutlookLink));
  if (item && ClassOf(item.GetInterfacePtr()) == itemClass) {
    Wrapper wrapper(item);
    wrapper = article;
  } else {
    (outlook.*add)(article);
    // The add functions return nothing, so the new item is fetched by the link the article carries
    // now.
    item = outlook.GetItemByID(article.GetValue(kPropOutlookLink));
  }
  // The pair as the local sync will find it: alike now, so that a later change on one
  // side is told from the other and a deletion in the theme is not taken back.
  QelDataMan::MManagerEx* man = article.GetPManEx();
  // The record lives in the theme's settings, so an article without a manager has nowhere to note
  // the pair.
  if (item && man) {
    try {
      CLocalSyncRecord(*man).SetPair(article, item.GetInterfacePtr());
    } catch (const mySTL::Error&) {
      // The export stands even when it could not be noted, so the error is logged and the result
      // stays true.
      LogCaughtError("outlook: noting an exported item for the local sync");
    } catch (const _com_error&) {
      LogCaughtError("outlook: noting an exported item for the local sync");
    }
  }
  return true;
}

}  // namespace

// Picks the item kind by the article's type; members go out as contacts. A type without a
// counterpart gives false without a message, while an error is shown to the user first.
bool Export(MArticleEx& article, CKelmirOutlook& outlook) {
  try {
    switch (article.ArtType) {
      case artComment:
        return ExportKind<COutlookNote>(article, outlook, olNote, &CKelmirOutlook::AddComment);
      case artEvent:
        return ExportKind<COutlookAppointment>(article, outlook, olAppointment, &CKelmirOutlook::AddAppointment);
      case artContact:
      case artMember:
        return ExportKind<COutlookContact>(article, outlook, olContact, &CKelmirOutlook::AddContact);
      case artTask:
        return ExportKind<COutlookTask>(article, outlook, olTask, &CKelmirOutlook::AddTask);
      default:
        return false;
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  } catch (const _com_error& e) {
    ShowInfo(e);
  }
  return false;
}

bool Export(MArticleEx& article) {
  CKelmirOutlook outlook(false);
  return Export(article, outlook);
}

// One Outlook object serves the whole list. The first article that gives false ends the loop, and
// the ids after it are not tried.
bool Export(const std::vector<long>& ids, QelDataMan::MManagerEx& man) {
  SharedProgressBar::CProgress progress(static_cast<int>(ids.size()), 2009);
  bool result = true;
  try {
    CKelmirOutlook outlook(false);
    QelDataMan::MArticleColPtr all = man.GetArticles(queryAll);
    for (long id : ids) {
      if (!result) break;
      MArticleExPtr article = all->Read(id);
      result = Export(*article, outlook);
      progress.NextStep(1);
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  } catch (const _com_error& e) {
    ShowInfo(e);
  }
  return result;
}

// Exports the kinds whose bits are set in the mask and counts the articles done; notes are not
// among them.
int ExportAll(long kinds, QelDataMan::MManagerEx& man) {
  CKelmirOutlook outlook(false);
  int exported = 0;
  for (long kind : {static_cast<long>(queryTasks), static_cast<long>(queryEvents), static_cast<long>(queryContacts)}) {
    if (!(kinds & kind)) continue;
    if (!outlook.IsAppCreate()) return exported;
    // One handler per kind: an error ends the export of that kind, is shown once, and the next
    // kind still gets its turn.
    try {
      QelDataMan::MArticleColPtr articles = man.GetArticles(kind);
      SharedProgressBar::CProgress progress(static_cast<int>(articles->GetEnumeratorCount()), 2009);
      QelDataMan::MArticleEnumPtr e = articles->GetEnumerator();
      while (e->MoveNext()) {
        MArticleEx article(*e->GetCurrent());
        const long itemClass = kind == queryTasks ? olTask : kind == queryEvents ? olAppointment : olContact;
        bool done = false;
        if (kind == queryTasks)
          done = ExportKind<COutlookTask>(article, outlook, itemClass, &CKelmirOutlook::AddTask);
        else if (kind == queryEvents)
          done = ExportKind<COutlookAppointment>(article, outlook, itemClass, &CKelmirOutlook::AddAppointment);
        else
          done = ExportKind<COutlookContact>(article, outlook, itemClass, &CKelmirOutlook::AddContact);
        if (done) ++exported;
        progress.NextStep(1);
      }
    } catch (const mySTL::Error& e) {
      ShowInfo(e);
    } catch (const _com_error& e) {
      ShowInfo(e);
    }
  }
  return exported;
}

// Opens the window of the item the article is linked to, and changes neither. Mails are accepted
// here though Export does not write them; comments are not.
bool ShowOutlookPropertyDlg(MArticleEx& article) {
  try {
    long itemClass = 0;
    switch (article.ArtType) {
      case artEmail:
        itemClass = olMail;
        break;
      case artEvent:
        itemClass = olAppointment;
        break;
      case artContact:
      case artMember:
        itemClass = olContact;
        break;
      case artTask:
        itemClass = olTask;
        break;
      default:
        return false;
    }
    const CString link = article.GetValue(kPropOutlookLink);
    if (link.IsEmpty()) return false;
    CKelmirOutlook outlook(false);
    IDispatchPtr item = outlook.GetItemByID(link);
    // Guards against a link that now leads to an object of another kind, whose window would not
    // match the article.
    if (!item || ClassOf(item.GetInterfacePtr()) != itemClass) return false;
    // Display takes its Modal argument as a variant; 0 opens the window without blocking, so the
    // call does not wait for the user to close it.
    _variant_t modal(static_cast<short>(0), VT_I2);
    Call(item.GetInterfacePtr(), u"Display", {modal});
    return true;
  } catch (const mySTL::Error&) {
    // Unlike in Export, errors are only logged: the false result is all the caller learns.
    LogCaughtError("outlook: showing the linked item");
  } catch (const _com_error&) {
    LogCaughtError("outlook: showing the linked item");
  }
  return false;
}

}  // namespace LocalSync

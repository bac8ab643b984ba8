#include "kelmirshare/interchange/outlook/LocalSync.h"

#include <cstdio>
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

using namespace kel::automation;
using namespace OutlookWrap;
using QelDataMan::MArticleEx;
using QelDataMan::MArticleExPtr;

namespace {

// A new item of a kind, written from the article (nothing without Outlook).
template <class Wrapper>
void AddItem(CKelmirOutlook& outlook, OlItemType type, long itemClass, MArticleEx& article) {
  if (!outlook.IsAppCreate()) return;
  IDispatchPtr item = outlook.CreateItem(type);
  if (!item || ClassOf(item.GetInterfacePtr()) != itemClass) return;
  Wrapper wrapper(item);
  wrapper = article;
}

}  // namespace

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
  CString text;
  for (const CString& c : categories) {
    if (!text.IsEmpty()) text += u", ";
    text += c;
  }
  return text;
}

std::vector<CString> SplitCategories(const CString& text) {
  std::vector<CString> names;
  int start = 0;
  for (CString piece = text.Tokenize(u",;", start); start >= 0; piece = text.Tokenize(u",;", start)) {
    piece.Trim();
    if (!piece.IsEmpty()) names.push_back(piece);
  }
  return names;
}

std::vector<COutlookCategoryMap> ReadCategoryMap(const CString& xml) {
  std::vector<COutlookCategoryMap> entries;
  if (xml.IsEmpty()) return entries;
  try {
    CXMLParseString reader(xml.Str());
    reader.parse();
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
        number = 0;
        node.getChild(u"type") >> number;
        entry.type = number;
      }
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

CString WriteCategoryMap(const std::vector<COutlookCategoryMap>& entries) {
  if (entries.empty()) return CString();
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"categories");
  for (const COutlookCategoryMap& e : entries) {
    xml.OpenTag(u"category");
    if (e.folder > 0) xml.WriteElement(u"folder", static_cast<LONG>(e.folder));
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
// The integration of a theme.

namespace {

class COutlookIntegration {
 public:
  COutlookIntegration(QelDataMan::MManagerEx& man, CKelmirOutlook& outlook, const std::atomic<bool>& cancel)
      : m_man(man), m_outlook(outlook), m_cancel(cancel) {}

  bool Cancelled() const { return m_cancel.load(); }

  template <class ItemWrapper, class ArticleWrapper>
  void Refresh(long kinds, long itemClass);
  void Import();

 private:
  void WalkFolder(IDispatch* folder);
  void HandleItem(IDispatch* item);
  void File(MArticleEx& article, long folderId);

  QelDataMan::MManagerEx& m_man;
  CKelmirOutlook& m_outlook;
  const std::atomic<bool>& m_cancel;
  wMapi::CMapiMsgStore m_store{wMapi::CMapi::Extended};
  std::vector<COutlookCategoryMap> m_map;
  // Folder id -> the folder with its contents, or nothing (missing or not usable).
  std::map<long, std::unique_ptr<MArticleEx>> m_folders;
};

template <class ItemWrapper, class ArticleWrapper>
void COutlookIntegration::Refresh(long kinds, long itemClass) {
  QelDataMan::MArticleEnumPtr articles = m_man.GetArticles(kinds)->GetEnumerator();
  while (!Cancelled() && articles->MoveNext()) {
    MArticleEx article(*articles->GetCurrent());
    try {
      const CString link = article.GetValue(kPropOutlookLink);
      if (link.IsEmpty()) continue;
      IDispatchPtr item = m_outlook.GetItemByID(link);
      if (!item || ClassOf(item.GetInterfacePtr()) != itemClass) continue;
      const double mine = article.GetModifyInfo()->GetDateUpdate();
      const double theirs = static_cast<double>(Get(item.GetInterfacePtr(), u"LastModificationTime"));
      if (theirs > mine) {
        if (article.GetUserPermission(0) & prmWrite) {
          ArticleWrapper reader(&article, &m_store);
          reader = item;
        }
      } else {
        ItemWrapper writer(item);
        writer = article;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Outlook integration: article %ld: %s\n", static_cast<long>(article.ArtID), e.what());
    } catch (const _com_error& e) {
      std::fprintf(stderr, "Outlook integration: article %ld: error 0x%08X\n", static_cast<long>(article.ArtID),
                   static_cast<unsigned>(e.Error()));
    }
  }
}

void COutlookIntegration::Import() {
  QelDataMan::MThemeExPtr theme = m_man.GetCurrentTheme();
  m_map = ReadCategoryMap(theme->GetSetting(LocalSync::kSettingOutlookCategories));
  if (m_map.empty() || Cancelled()) return;
  for (OlDefaultFolders f : {olFolderCalendar, olFolderContacts, olFolderNotes, olFolderTasks}) {
    if (Cancelled()) return;
    IDispatchPtr folder = m_outlook.GetDefFolder(f);
    if (folder) WalkFolder(folder.GetInterfacePtr());
  }
}

void COutlookIntegration::WalkFolder(IDispatch* folder) {
  if (Cancelled()) return;
  try {
    COutLookItems items(AsDispatch(Get(folder, u"Items")));
    for (IDispatchPtr item = items.GetFirst(); item && !Cancelled(); item = items.GetNext())
      HandleItem(item.GetInterfacePtr());
  } catch (const _com_error&) {
    LogCaughtError("outlook integration: walking a folder's items");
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

void COutlookIntegration::HandleItem(IDispatch* item) {
  try {
    _variant_t classValue, categoriesValue;
    if (!TryGet(item, u"Class", classValue) || !TryGet(item, u"Categories", categoriesValue)) return;
    const long itemClass = static_cast<long>(classValue);
    const std::vector<CString> categories = SplitCategories(Text(categoriesValue));
    const long bit = itemClass == olAppointment ? 2 : itemClass == olContact ? 1 : itemClass == olTask ? 4 : 0;
    auto byType = [&](const COutlookCategoryMap& e) { return bit != 0 && (e.type & bit) != 0; };
    auto byCategory = [&](const COutlookCategoryMap& e) {
      for (const CString& mine : e.categories)
        for (const CString& theirs : categories)
          if (mine.CompareNoCase(theirs) == 0) return true;
      return false;
    };
    const COutlookCategoryMap* first = nullptr;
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
      IDispatchPtr it(item);
      switch (itemClass) {
        case olAppointment:
          if (static_cast<long>(Get(item, u"RecurrenceState")) != 0) return;
          article = COutlookAppointment(it, m_man).AddToKelmir(&m_store);
          break;
        case olContact:
          article = COutlookContact(it, m_man).AddToKelmir(&m_store);
          break;
        case olNote:
          article = COutlookNote(it, m_man).AddToKelmir(&m_store);
          break;
        case olTask:
          article = COutlookTask(it, m_man).AddToKelmir(&m_store);
          break;
        default:
          return;
      }
      if (article.get()) File(*article, first->folder);
    } catch (const _com_error&) {
      LogCaughtError("outlook integration: taking an item into the theme");
      return;
    } catch (const mySTL::Error&) {
      LogCaughtError("outlook integration: taking an item into the theme");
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

void COutlookIntegration::File(MArticleEx& article, long folderId) {
  if (folderId <= 0) return;
  auto it = m_folders.find(folderId);
  if (it == m_folders.end()) {
    std::unique_ptr<MArticleEx> folder;
    try {
      auto read = std::make_unique<MArticleEx>(&m_man);
      if (m_man.GetArticles(queryAll)->Read(folderId, *read) && (read->GetUserPermission(0) & prmReference))
        folder = std::move(read);
    } catch (const mySTL::Error&) {
      LogCaughtError("outlook integration: reading a target folder");
    }
    it = m_folders.emplace(folderId, std::move(folder)).first;
  }
  if (!it->second) return;
  QelDataMan::CFolder(it->second.get()).GetArticles(queryAll)->Add(article);
}

}  // namespace

bool IntegrateAll(QelDataMan::MManagerEx& man, bool onlyRunning, const std::atomic<bool>& cancel) {
  CKelmirOutlook outlook(onlyRunning);
  // The desktop's store is not read back into articles yet: no integration with it.
  if (!outlook.IsAppCreate() || outlook.IsDesktopStore()) return false;
  COutlookIntegration run(man, outlook, cancel);
  if (run.Cancelled()) return true;
  run.Refresh<COutlookTask, OutlookWrap::CTask>(queryTasks, olTask);
  if (run.Cancelled()) return true;
  run.Refresh<COutlookAppointment, OutlookWrap::CAppointment>(queryEvents, olAppointment);
  if (run.Cancelled()) return true;
  run.Refresh<COutlookContact, OutlookWrap::CContact>(queryContacts, olContact);
  if (run.Cancelled()) return true;
  run.Refresh<COutlookNote, OutlookWrap::CComment>(queryComments, olNote);
  if (run.Cancelled()) return true;
  try {
    run.Import();
  } catch (const mySTL::Error&) {
    LogCaughtError("outlook integration: taking the mapped items");
  } catch (const _com_error&) {
    LogCaughtError("outlook integration: taking the mapped items");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Local sync commands.

namespace LocalSync {

namespace {

template <class Wrapper>
bool ExportKind(MArticleEx& article, CKelmirOutlook& outlook, long itemClass, void (CKelmirOutlook::*add)(MArticleEx&)) {
  if (!outlook.IsAppCreate()) return false;
  IDispatchPtr item = outlook.GetItemByID(article.GetValue(kPropOutlookLink));
  if (item && ClassOf(item.GetInterfacePtr()) == itemClass) {
    Wrapper wrapper(item);
    wrapper = article;
  } else {
    (outlook.*add)(article);
  }
  return true;
}

}  // namespace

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

int ExportAll(long kinds, QelDataMan::MManagerEx& man) {
  CKelmirOutlook outlook(false);
  int exported = 0;
  for (long kind : {static_cast<long>(queryTasks), static_cast<long>(queryEvents), static_cast<long>(queryContacts)}) {
    if (!(kinds & kind)) continue;
    if (!outlook.IsAppCreate()) return exported;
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
    if (!item || ClassOf(item.GetInterfacePtr()) != itemClass) return false;
    _variant_t modal(static_cast<short>(0), VT_I2);
    Call(item.GetInterfacePtr(), u"Display", {modal});
    return true;
  } catch (const mySTL::Error&) {
    LogCaughtError("outlook: showing the linked item");
  } catch (const _com_error&) {
    LogCaughtError("outlook: showing the linked item");
  }
  return false;
}

}  // namespace LocalSync

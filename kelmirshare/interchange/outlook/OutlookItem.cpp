/*
 * Turns an Outlook item, held or named by a link, into an article of the theme. A link is first
 * resolved to an item; the item's Class then picks a wrapper, whose AddToKelmir runs AddKind with
 * the matching reader and article kind. AddKind updates the article already linked to the entry id
 * or starts a new one, and AddToParent files the result. The MAPI store is made on first use and
 * shared by the items one COutlookItem handles.
 */
#include "kelmirshare/interchange/outlook/OutlookItem.h"

#include <atomic>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/interchange/outlook/DesktopStoreLink.h"
#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"

using namespace kel::automation;
using QelDataMan::MArticleEx;
using QelDataMan::MArticleExPtr;

namespace OutlookWrap {

namespace {

// Whether "outlook:" links can be served: -1 undecided, 0 no, 1 yes.
std::atomic<int> g_links{-1};

// The article linked to the item, refreshed from it (unless the user may not write
// it), or a new one read from it.
template <class Reader>
MArticleExPtr AddKind(IDispatch* item, QelDataMan::MManagerEx* man, long kinds, long itemClass,
                      wMapi::CMapiMsgStore* store) {
  if (!man) mySTL::ThrowNotInitialized();
  if (!item) _com_issue_error(E_POINTER);
  const CString entryId = EntryIdOf(item);
  QelDataMan::MArticleColPtr articles = man->GetArticles(kinds);
  MArticleExPtr article;
  QelDataMan::MArticleEnumPtr found = articles->Find(entryId, fndOutlookID);
  // An item without an entry id never counts as found, so each import of it makes a new article.
  if (!entryId.IsEmpty() && found->MoveNext()) {
    article = MArticleExPtr(new MArticleEx(*found->GetCurrent()));
    // The linked article is still returned when it may not be written, so the caller can file it,
    // but nothing is read into it.
    if (!(article->GetUserPermission(0) & prmWrite)) return article;
  } else {
    article = articles->New();
  }
  // The item's kind: by its Class, as Outlook's type library is not carried here.
  IDispatchPtr typed = ClassOf(item) == itemClass ? IDispatchPtr(item) : IDispatchPtr();
  Reader reader(article.get(), store);
  // This assignment does the import. With an item of another class the pointer is empty, and
  // readers such as CContact and CEmail then return at once, leaving the article as it was.
  reader = typed;
  return article;
}

}  // namespace

MArticleExPtr COutlookTask::AddToKelmir(wMapi::CMapiMsgStore* store) {
  return AddKind<CTask>(Need(), m_man, queryTasks, olTask, store);
}
MArticleExPtr COutlookAppointment::AddToKelmir(wMapi::CMapiMsgStore* store) {
  return AddKind<CAppointment>(Need(), m_man, queryEvents, olAppointment, store);
}
MArticleExPtr COutlookContact::AddToKelmir(wMapi::CMapiMsgStore* store) {
  return AddKind<CContact>(Need(), m_man, queryContacts, olContact, store);
}
MArticleExPtr COutlookNote::AddToKelmir(wMapi::CMapiMsgStore* store) {
  return AddKind<CComment>(Need(), m_man, queryComments, olNote, store);
}
MArticleExPtr COutlookEmail::AddToKelmir(wMapi::CMapiMsgStore* store) {
  return AddKind<CEmail>(Need(), m_man, queryEmails, olMail, store);
}

wMapi::CMapiMsgStore* COutlookItem::GetMsgStore() {
  // This object keeps ownership; the readers only borrow the pointer, so it must outlive them.
  if (!m_store) m_store = std::make_unique<wMapi::CMapiMsgStore>(wMapi::CMapi::Extended);
  return m_store.get();
}

// Filing is secondary to the import: the article comes back even when the folder refuses it, and
// without a parent it is returned unfiled.
MArticleExPtr COutlookItem::AddToParent(MArticleExPtr article, MArticleEx* parent) {
  if (article.get() && parent) {
    try {
      QelDataMan::CFolder folder(parent);
      folder.GetArticles(queryAll)->Add(*article);
    } catch (const mySTL::Error&) {
      LogCaughtError("outlook: filing an item in its folder");
    }
  }
  return article;
}

MArticleExPtr COutlookItem::AddToKelmir(MArticleEx* parent) {
  if (!m_item) return MArticleExPtr();
  if (!m_man) mySTL::ThrowNotInitialized();
  IDispatch* item = m_item.GetInterfacePtr();
  MArticleExPtr article;
  switch (ClassOf(item)) {
    case olTask:
      article = COutlookTask(m_item, *m_man).AddToKelmir(GetMsgStore());
      break;
    case olAppointment:
      article = COutlookAppointment(m_item, *m_man).AddToKelmir(GetMsgStore());
      break;
    case olMail:
      article = COutlookEmail(m_item, *m_man).AddToKelmir(GetMsgStore());
      break;
    case olContact:
      article = COutlookContact(m_item, *m_man).AddToKelmir(GetMsgStore());
      break;
    case olNote:
      article = COutlookNote(m_item, *m_man).AddToKelmir(GetMsgStore());
      break;
    default:
      // Other classes, such as meeting requests, are not imported, and nothing is filed.
      return MArticleExPtr();
  }
  return AddToParent(article, parent);
}

MArticleExPtr COutlookItem::AddToKelmir(long folderId) {
  try {
    // nullptr selects the overload that takes a parent and imports without filing. The folder is
    // read only afterwards, so an unknown folder id still returns the article, unfiled.
    MArticleExPtr article = AddToKelmir(nullptr);
    if (!article.get()) return article;
    MArticleEx folder(m_man);
    if (m_man->GetArticles(queryFolders)->Read(folderId, folder)) return AddToParent(article, &folder);
    return article;
  } catch (...) {
    return MArticleExPtr();
  }
}

MArticleExPtr COutlookItem::AddToKelmirFromUrl(const CString& link, MArticleEx* parent) {
  // A link to an item of the desktop's store: read strictly, resolved in the store.
  if (DesktopStore::IsLink(link)) {
    CString entryId;
    // A link of this form that fails to parse ends here and is not tried as an "outlook:" link.
    if (!DesktopStore::ParseLink(link, &entryId)) return MArticleExPtr();
    if (!m_man) mySTL::ThrowNotInitialized();
    COutlook store(false);
    // The entry id belongs to the desktop's store, so the link adds nothing while a registered
    // Outlook answers in its place.
    if (!store.IsAppCreate() || !store.IsDesktopStore()) return MArticleExPtr();
    // Replaces the item held so far; an id the store does not know leaves it empty, and
    // AddToKelmir then adds nothing.
    m_item = store.GetItemByID(entryId);
    return AddToKelmir(parent);
  }
  // The prefix is eight characters long in any case of letters: "Outlook:00AB" passes and yields
  // the id "00AB" through Mid(8).
  if (link.GetLength() < 8 || CString(link.Left(8)).CompareNoCase(u"outlook:") != 0) return MArticleExPtr();
  int state = g_links.load();
  if (state < 0) {
    // Set to no first, so every failed step below leaves that answer. Yes needs both a key that
    // opens for reading and writing and a readable "URL Protocol" value; the result holds until
    // ResetLinkAvailability.
    g_links = 0;
    std::u16string value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"outlook", 0, KEY_READ | KEY_WRITE, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      if (kel::RegQueryText(HKEY_CLASSES_ROOT, u"outlook", u"URL Protocol", &value, 9) == ERROR_SUCCESS) g_links = 1;
    }
    state = g_links.load();
  }
  if (state != 1) return MArticleExPtr();
  if (!m_man) mySTL::ThrowNotInitialized();
  COutlook outlook(false);
  m_item = outlook.GetItemByID(link.Mid(8));
  return AddToKelmir(parent);
}

// Back to undecided, so the next "outlook:" link reads the registry again.
void COutlookItem::ResetLinkAvailability() { g_links = -1; }

}  // namespace OutlookWrap

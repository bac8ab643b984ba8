/*
 * Carries out the add-in's lookups and changes on the data store. Each operation makes a front end
 * of its own, and those that work on a theme's articles log in to that theme first. A StoredDoc
 * passed in serves only as an address: the article is read again by theme and id, so the work is
 * done on its present state, and an article that has gone raises an error. A new file's article
 * goes through the dialog's manager when the choice carries one.
 */
#include "integrations/VyxComAddin/ManLightStoreData.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/DocumentInKelmir.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/SyncFactory.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/kernel/Kernel.h"

using namespace QelDataMan;

namespace OfficeAddin {

namespace {

constexpr DWORD kServerAnswerWait = 500;

StoredDoc Describe(MManagerEx& man, MArticleEx& article) {
  StoredDoc doc;
  doc.theme = article.ArtTheme;
  doc.id = article.GetID();
  doc.sharedState = article.GetSharedState();
  doc.writable = DocumentInKelmir::IsWritableForUser(man, article);
  const CDocument document(&article);
  doc.localMaster = article.IsLocaluserML();
  doc.differsFromRelease = document.IsChanged();
  doc.title = article.GetTitleUser();
  doc.holder = article.GetValue(kPropMasterHolder);
  return doc;
}

// The document article by id, read in its theme.
MArticleExPtr ReadIn(CVyxManLight& light, const StoredDoc& doc) {
  // The login must come first, as the id is looked up among the articles of the current theme.
  light.Login(doc.theme);
  MArticleExPtr article = light->GetArticles(queryAll)->Read(doc.id);
  if (!article.get() || article->GetID() <= 0) throw mySTL::Error(0, u"The stored document no longer exists.");
  return article;
}

}  // namespace

std::vector<StoredDoc> CManLightStoreData::FindDocuments(const CString& path) {
  std::vector<StoredDoc> docs;
  CVyxManLight light(-1L);
  MManagerEx& man = light.GetVyxManager();
  // The ids are gathered before the first login, so that no enumeration of themes is still running
  // while the manager changes theme.
  std::vector<long> themes;
  for (MThemeEnumPtr all = man.GetThemes()->GetEnumerator(); all->MoveNext();)
    themes.push_back(all->GetCurrent()->GetThemeID());
  for (long themeId : themes) {
    light.Login(themeId);
    // A hit is taken only in the pass of its own theme: an article of theme 7 found while logged
    // in to theme 3 is skipped there and left to the pass for 7, so it is not listed twice.
    for (MArticleEnumPtr found = man.GetArticles(queryDocuments)->Find(path, fndDocumPath); found->MoveNext();)
      if (found->GetCurrent()->ArtTheme == themeId) docs.push_back(Describe(man, *found->GetCurrent()));
  }
  return docs;
}

long CManLightStoreData::ThemeOf(const CString& path, StoredDocKind kind) {
  CVyxManLight light(-1L);
  // kPrivate asks for private documents alone; any other kind asks for writable and published ones
  // together.
  const auto mode = kind == kPrivate ? Quandel::idkPrivateType
                                     : static_cast<Quandel::IsDocumentInKelmirType>(Quandel::idkWritable |
                                                                                     Quandel::idkPublished);
  return DocumentInKelmir::IsDocumentInKelmir(light.GetVyxManager(), path, mode);
}

StoredDoc CManLightStoreData::FetchMasterLocation(const StoredDoc& doc) {
  CVyxManLight light(-1L);
  SyncExPtr sync = CreateSyncObject();
  // The request's outcome is not examined. The article is read after the pause, and the returned
  // record shows whatever the store holds by then.
  sync->FetchMLoc(doc.theme, doc.id, true);
  ::Sleep(kServerAnswerWait);
  MArticleExPtr article = ReadIn(light, doc);
  return Describe(light.GetVyxManager(), *article);
}

void CManLightStoreData::UpdateDocument(const StoredDoc& doc, const CString& comment, bool keepComments) {
  CVyxManLight light(-1L);
  MArticleExPtr article = ReadIn(light, doc);
  // State, text and property are all set before the single Update; an article already on hold
  // keeps its state without a second call.
  if (article->GetSharedState() != shrOnHold) article->SetSharedStateUser(shrOnHold);
  article->SetTextUser(comment);
  article->PutValue(kPropKeepComments, keepComments ? 1L : 0L);
  article->Update();
  light.RemoveMLOnHold(*article);
  // Indexing is requested last, so that it works from the updated article. An empty requestIndex
  // must not be called (it would throw), so the client library is asked directly instead.
  if (requestIndex)
    requestIndex(doc.theme, doc.id);
  else
    Quandel::AGRebuildZD(doc.theme, doc.id);
}

long CManLightStoreData::AddFileArticle(const NewItemChoice& choice, const CString& path) {
  // The cast holds only for a context made by RunNewItemDialog. A null context selects the login
  // by theme id below.
  auto* init = static_cast<SendToKelmirWiz::CNewArticleInit*>(choice.context.get());
  CVyxManLight own(-1L);
  CVyxManLight* light = &own;
  // Declared outside the branch because light points into it until the article is finished.
  std::unique_ptr<CVyxManLight> borrowed;
  if (init) {
    borrowed = std::make_unique<CVyxManLight>(init->GetManager());
    light = borrowed.get();
  } else {
    own.Login(choice.themeId);
  }
  long type = CVyxManLight::aftUsedNow;
  MArticleExPtr article = light->AddFileArticle(path, MArticleExP(), type);
  // 0 tells the caller that no article was made; the dialog's choices are applied only to one that
  // has an id.
  if (!article.get() || article->GetID() <= 0) return 0;
  if (init) init->Init(*article);
  return article->GetID();
}

}  // namespace OfficeAddin

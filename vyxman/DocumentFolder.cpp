// The document and folder views of an article.
#include "vyxman/EntityObjects.h"
#include "vyxman/QueryObjects.h"
#include "vyxman/TypedObjects.h"

namespace VyxMan {

// Serves the document and folder views of an article by passing their calls on to m_facade, which
// Attach has bound to the row of the owning article. Results come back as COM values, and the
// facade calls run as lambdas inside guard helpers given the site of the view. An object handed
// out is first bound to the manager link of the owning article and then filled, so it works on the
// same manager. The two methods at the end belong to the manager object itself and read or set its
// start folder.
#define DOCUMENT_SITE VYX_GUARD_SITE("Document.cpp")
#define FOLDER_SITE VYX_GUARD_SITE("Folder.cpp")

// ---- document.
HRESULT CVyxDocument::get_Changed(VARIANT_BOOL* pVal) {
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return VariantBool(m_facade.IsChanged()); });
}
HRESULT CVyxDocument::get_CreateDate(DATE* pVal) {
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return m_facade.GetCreateDate(); });
}
HRESULT CVyxDocument::get_Date(DATE* pVal) {
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return m_facade.GetDate(); });
}
HRESULT CVyxDocument::get_DocName(BSTR* pVal) {
  return GuardedText(DOCUMENT_SITE, pVal, [&] { return m_facade.GetDocName(); });
}
HRESULT CVyxDocument::put_DocName(BSTR newVal) {
  return GuardedCall(DOCUMENT_SITE, [&] { m_facade.SetDocName(FromBstr(newVal)); });
}
// Taken from the article row, not through the facade. m_owner is null until Attach has run; after
// that the counted reference keeps the row alive as long as the view.
HRESULT CVyxDocument::get_ID(LONG* pVal) { return OutValue(pVal, m_owner->Article().GetID()); }
HRESULT CVyxDocument::get_Link(BSTR* pVal) {
  return GuardedText(DOCUMENT_SITE, pVal, [&] { return m_facade.GetLink(); });
}
HRESULT CVyxDocument::put_Link(BSTR newVal) {
  // The text goes through LinkFromCaller before SetLink sees it. Both run inside the guard, so a
  // refused path (12055) ends the call with the old link still in place.
  return GuardedCall(DOCUMENT_SITE, [&] { m_facade.SetLink(LinkFromCaller(*m_facade.GetPArt(), newVal)); });
}
HRESULT CVyxDocument::get_MasterLoc(VARIANT_BOOL* pVal) {
  // Reduces the location to a yes or no: true for mlcLocalUser alone, false for every other value.
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return VariantBool(m_facade.GetMasterLoc() == mlcLocalUser); });
}
HRESULT CVyxDocument::get_MD5Server(BSTR* pVal) {
  return GuardedText(DOCUMENT_SITE, pVal, [&] { return m_facade.GetMD5Server(); });
}
HRESULT CVyxDocument::get_MD5Downl(BSTR* pVal) {
  return GuardedText(DOCUMENT_SITE, pVal, [&] { return m_facade.GetMD5Downl(); });
}
HRESULT CVyxDocument::get_MD5Release(BSTR* pVal) {
  return GuardedText(DOCUMENT_SITE, pVal, [&] { return m_facade.GetMD5Release(); });
}
HRESULT CVyxDocument::get_ModifyInfo(IVyxModifyInfo** pVal) {
  return NewModifyInfo(DOCUMENT_SITE, m_owner->Link(), pVal, [&](QelDataMan::MModInfoEx& info) {
    m_facade.GetModifyInfo(info);
    return true;  // handed out also without a stored record
  });
}
HRESULT CVyxDocument::get_Ordered(VARIANT_BOOL* pVal) {
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return VariantBool(m_facade.IsOrdered()); });
}
HRESULT CVyxDocument::put_Ordered(VARIANT_BOOL newVal) {
  // Any nonzero value counts as true, so a client that passes 1 gets the same result as one that
  // passes VARIANT_TRUE (-1).
  return GuardedCall(DOCUMENT_SITE, [&] { m_facade.SetOrdered(newVal != 0); });
}
HRESULT CVyxDocument::get_PrevVersion(IVyxDocument** pVal) {
  // The earlier version is an article of its own. The facade fills a new article object, which is
  // then asked for IID_IVyxDocument, so the caller gets a document view of it. When GetPrevVersion
  // returns false there is no object to hand out.
  return NewElementOrNone<CVyxArticle>(DOCUMENT_SITE, IID_IVyxDocument, pVal, [&](CVyxArticle& a) {
    a.Bind(m_owner->Link());
    return m_facade.GetPrevVersion(a.Article());
  });
}
HRESULT CVyxDocument::get_ServerDate(DATE* pVal) {
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return m_facade.GetServerDate(); });
}
HRESULT CVyxDocument::get_ServerSize(LONG* pVal) {
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return m_facade.GetServerSize(); });
}
HRESULT CVyxDocument::get_Size(LONG* pVal) {
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return m_facade.GetSize(); });
}
HRESULT CVyxDocument::get_State(VyxDocState Mask, VyxDocState* pVal) {
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return m_facade.GetState(Mask); });
}
HRESULT CVyxDocument::get_UploadIm(VARIANT_BOOL* pVal) {
  return GuardedValue(DOCUMENT_SITE, pVal, [&] { return VariantBool(m_facade.IsUploadIm()); });
}
HRESULT CVyxDocument::put_UploadIm(VARIANT_BOOL newVal) {
  return GuardedCall(DOCUMENT_SITE, [&] { m_facade.SetUpload(newVal != 0); });
}
HRESULT CVyxDocument::Delete(VARIANT_BOOL DeleteFile) {
  // Compares with VARIANT_TRUE, unlike the setters above: only -1 asks for the file to be deleted
  // too, and a plain 1 reaches the facade as false.
  return GuardedCall(DOCUMENT_SITE, [&] { m_facade.Delete(DeleteFile == VARIANT_TRUE); });
}
HRESULT CVyxDocument::InsertVer(LONG nDocID) {
  return GuardedCall(DOCUMENT_SITE, [&] { m_facade.InsertVer(nDocID); });
}
HRESULT CVyxDocument::MakeObsolete(LONG* nNewArtID) {
  return GuardedValue(DOCUMENT_SITE, nNewArtID, [&] { return m_facade.MakeObsolete(); });
}
HRESULT CVyxDocument::MarkBrokenLink(VARIANT_BOOL* pBroken) {
  return GuardedValue(DOCUMENT_SITE, pBroken, [&] { return VariantBool(m_facade.MarkBrokenLink()); });
}

// ---- folder.
HRESULT CVyxFolder::get_Articles(VyxQueryArtType ArtType, IVyxCollection** pVal) {
  return GuardNewObject<CVyxArticleCol>(FOLDER_SITE, IID_IVyxCollection, reinterpret_cast<void**>(pVal),
                                        [&](CVyxArticleCol& col) {
                                          // The link goes in before the rows, so the list already
                                          // knows its manager when the facade fills it.
                                          col.SetLink(m_owner->Link());
                                          m_facade.GetArticles(col.Col(), ArtType);
                                        });
}
HRESULT CVyxFolder::get_Children(IVyxCollection** pVal) {
  // Same list class as get_Articles, so the children come out as article objects too; here the
  // caller has no type to choose by.
  return GuardNewObject<CVyxArticleCol>(FOLDER_SITE, IID_IVyxCollection, reinterpret_cast<void**>(pVal),
                                        [&](CVyxArticleCol& col) {
                                          col.SetLink(m_owner->Link());
                                          m_facade.GetChildren(col.Col());
                                        });
}
HRESULT CVyxFolder::get_HasChildren(VARIANT_BOOL* pVal) {
  return GuardedValue(FOLDER_SITE, pVal, [&] { return VariantBool(m_facade.IsHasChildren()); });
}
HRESULT CVyxFolder::get_ID(LONG* pVal) { return OutValue(pVal, m_owner->Article().GetID()); }
HRESULT CVyxFolder::put_ImpPresentFiles(VARIANT_BOOL newVal) {
  return GuardedCall(FOLDER_SITE, [&] { m_facade.SetImpPresentFiles(newVal != 0); });
}
HRESULT CVyxFolder::get_ImpPresentFiles(VARIANT_BOOL* pVal) {
  return GuardedValue(FOLDER_SITE, pVal, [&] { return VariantBool(m_facade.IsImpPresentFiles()); });
}
HRESULT CVyxFolder::get_IsDisconPerm(VARIANT_BOOL* pVal) {
  return GuardedValue(FOLDER_SITE, pVal, [&] { return VariantBool(m_facade.IsDisconPerm()); });
}
HRESULT CVyxFolder::get_IsRoot(VARIANT_BOOL* pVal) {
  return GuardedValue(FOLDER_SITE, pVal, [&] { return VariantBool(m_facade.IsRoot()); });
}
HRESULT CVyxFolder::put_Monitoring(VARIANT_BOOL newVal) {
  return GuardedCall(FOLDER_SITE, [&] { m_facade.SetMonitoring(newVal != 0); });
}
HRESULT CVyxFolder::get_Monitoring(VARIANT_BOOL* pVal) {
  return GuardedValue(FOLDER_SITE, pVal, [&] { return VariantBool(m_facade.IsMonitoring()); });
}
HRESULT CVyxFolder::get_ParentID(LONG* pVal) {
  return GuardedValue(FOLDER_SITE, pVal, [&] { return m_facade.GetParentID(); });
}
HRESULT CVyxFolder::get_Position(LONG ArtID, IVyxRect** pVal) {
  return GuardNewObject<CVyxRect>(FOLDER_SITE, IID_IVyxRect, reinterpret_cast<void**>(pVal), [&](CVyxRect& r) {
    // Bound first, then filled by the facade for the article ArtID as seen from this folder.
    r.Bind(m_owner->Link());
    m_facade.GetPosition(r.Rect(), ArtID);
  });
}
HRESULT CVyxFolder::get_Query(IVyxQuery** pVal) {
  return GuardNewObject<CVyxQuery>(FOLDER_SITE, IID_IVyxQuery, reinterpret_cast<void**>(pVal), [&](CVyxQuery& q) {
    // The query gets the link of the owning article before the facade sets it up, as the lists
    // above do.
    q.Bind(m_owner->Link());
    m_facade.GetQuery(q.Query());
  });
}
HRESULT CVyxFolder::get_View(LONG* pVal) {
  return GuardedValue(FOLDER_SITE, pVal, [&] { return m_facade.GetView(); });
}
HRESULT CVyxFolder::put_View(LONG newVal) {
  return GuardedCall(FOLDER_SITE, [&] { m_facade.SetView(newVal); });
}
HRESULT CVyxFolder::CopyPermissions(VyxFolderCopyPermType Type) {
  return GuardedCall(FOLDER_SITE, [&] { m_facade.CopyPermissions(Type); });
}
HRESULT CVyxFolder::CopyPermissionsDiff(VyxFolderCopyPermType Type, IEnumerator* OldPermissions) {
  // Only a permission list of this server carries the rows compared against.
  CVyxPermissionEnum* before = ImplOf<CVyxPermissionEnum>(OldPermissions);
  // Leaves before the facade is called, so a list that cannot be used changes no permission.
  if (!before) return E_POINTER;
  // The rows held by the caller's enumerator stand for the old state that the facade compares
  // with.
  return GuardedCall(FOLDER_SITE, [&] { m_facade.CopyPermissionsDiff(Type, before->Items()); });
}
HRESULT CVyxFolder::Clone(IVyxFolder* NewParent, IVyxArticle** ppArt) {
  // The out pointer is checked and cleared before anything else, so the early return for a foreign
  // folder below leaves the caller with null and not with an old value.
  if (!ppArt) return E_POINTER;
  *ppArt = nullptr;
  // Stays null when the caller names no new parent, and the facade receives that null as it is.
  const QelDataMan::MArticleBase* parent = nullptr;
  if (NewParent) {
    CVyxFolder* folder = ImplOf<CVyxFolder>(NewParent);
    if (!folder) return E_POINTER;  // another component's folder: nothing to copy under
    // A borrowed pointer into the article behind NewParent. No reference is added; the caller's
    // own reference to NewParent keeps the row alive during the call.
    parent = &folder->Owner().Article();
  }
  return GuardNewObject<CVyxArticle>(FOLDER_SITE, IID_IVyxArticle, reinterpret_cast<void**>(ppArt),
                                     [&](CVyxArticle& copy) {
                                       // The copy must have its link before Clone writes the new
                                       // row into it. It goes out as a plain article; a client
                                       // that wants the folder view asks it for IVyxFolder.
                                       copy.Bind(m_owner->Link());
                                       m_facade.Clone(copy.Article(), parent);
                                     });
}
HRESULT CVyxFolder::Delete(VARIANT_BOOL DeleteContent) {
  // Any nonzero DeleteContent counts as true here, while the document's Delete accepts only
  // VARIANT_TRUE. The second argument is fixed, so clients of this interface cannot choose it.
  return GuardedCall(FOLDER_SITE, [&] { m_facade.Delete(DeleteContent != 0, false); });
}
HRESULT CVyxFolder::MoveTo(LONG OldParent, LONG NewParent) {
  // The caller names the parent to leave as well as the new one; the folder's current parent is
  // not looked up here.
  return GuardedCall(FOLDER_SITE, [&] { m_facade.MoveTo(OldParent, NewParent); });
}
HRESULT CVyxFolder::Update() {
  return GuardedCall(FOLDER_SITE, [&] { m_facade.Update(); });
}

// ---- the manager's start folder.
HRESULT CVyxManager::get_DefaultThemeTop(IVyxFolder** pVal) {
  return NewElementOrNone<CVyxArticle>(VYX_GUARD_SITE("Manager.cpp"), IID_IVyxFolder, pVal, [&](CVyxArticle& a) {
    // No article owns this call, so the link is the manager's own. The filled article is then
    // asked for its folder view, whose facade checks the article type when it is attached.
    a.Bind(Link());
    return m_man->GetDefaultThemeTop(a.Article());
  });
}
HRESULT CVyxManager::put_DefaultThemeTop(IVyxFolder* newVal) {
  // ArticleOf accepts the article object as well as any of its typed views, so the folder view
  // handed out by the getter can be passed straight back. Anything else ends in E_POINTER and the
  // start folder stays as it was.
  CVyxArticle* article = ArticleOf(newVal);
  if (!article) return E_POINTER;
  return GuardedCall(VYX_GUARD_SITE("Manager.cpp"), [&] { m_man->SetDefaultThemeTop(article->Article()); });
}

}  // namespace VyxMan

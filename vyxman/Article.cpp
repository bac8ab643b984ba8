// The article object: the members every article type shares.
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "vyxman/TypedObjects.h"

namespace VyxMan {

namespace {
// A macro ignores the namespace around it, so the members further down can use this site as well.
#define ARTICLE_SITE VYX_GUARD_SITE("Article.cpp")

// A member over the data manager, inside the guard; out parameters are checked first.
template <class Body>
HRESULT Call(Body&& body) {
  return Guard(ARTICLE_SITE, std::forward<Body>(body));
}
}  // namespace

// Turns a link given by a caller into one inside the data folder, or throws. Because it throws, it
// has to be called within a guard, as put_Link does.
CString LinkFromCaller(const QelDataMan::MArticleEx& article, BSTR text) {
  const CString given = FromBstr(text);
  // An empty link is passed through so that a caller can clear it. It must leave before the check
  // below, where an empty result means the link was refused.
  if (given.IsEmpty()) return given;
  const CString link = article.GetDocInfo()->LinkInsideDataFolder(given);
  // The error carries the text as the caller gave it, not the empty result, so the message can
  // show which link was refused.
  if (link.IsEmpty())
    throw KelmirShare::QelErrDataMan(QelDataMan::msgLinkOutside, static_cast<const _com_error*>(nullptr),
                                     given.GetString());
  return link;
}

// Answers the typed interfaces with a view built over this article and leaves the rest, including
// a null ppv, to QueryDual. The article's own type isn't compared here: asking a document for
// IID_IVyxTask still reaches MakeTypedView. A new typed interface needs its own line before the
// final return.
HRESULT CVyxArticle::QueryInterface(REFIID riid, void** ppv) {
  if (ppv) {
    *ppv = nullptr;
    if (riid == IID_IVyxTask) return MakeTypedView<CVyxTask>(this, ppv);
    if (riid == IID_IVyxDocument) return MakeTypedView<CVyxDocument>(this, ppv);
    if (riid == IID_IVyxFolder) return MakeTypedView<CVyxFolder>(this, ppv);
    if (riid == IID_IVyxEvent) return MakeTypedView<CVyxEvent>(this, ppv);
    if (riid == IID_IVyxContact) return MakeTypedView<CVyxContact>(this, ppv);
    if (riid == IID_IVyxEmail) return MakeTypedView<CVyxEmail>(this, ppv);
    if (riid == IID_IVyxComment) return MakeTypedView<CVyxComment>(this, ppv);
    if (riid == IID_IVyxMessage) return MakeTypedView<CVyxMessage>(this, ppv);
    if (riid == IID_IVyxDiscTopic) return MakeTypedView<CVyxDiscTopic>(this, ppv);
    if (riid == IID_IVyxURL) return MakeTypedView<CVyxURL>(this, ppv);
    if (riid == IID_IVyxSmartCopy) return MakeTypedView<CVyxSmartCopy>(this, ppv);
  }
  return QueryDual<IVyxArticle>(this, this, this, IID_IVyxArticle, riid, ppv);
}

// This list is kept by hand, apart from the one in QueryInterface. An interface that isn't named
// here, such as IID_IVyxComment, gets S_FALSE even though the object can answer it.
HRESULT CVyxArticle::InterfaceSupportsErrorInfo(REFIID riid) {
  const bool supported = riid == IID_IVyxArticle || riid == IID_IVyxFolder || riid == IID_IVyxContact ||
                         riid == IID_IVyxDocument || riid == IID_IVyxEvent || riid == IID_IVyxURL ||
                         riid == IID_IVyxEmail || riid == IID_IVyxTask || riid == IID_IVyxSmartCopy;
  return supported ? S_OK : S_FALSE;
}

// Callers may hold either the article or one of its typed views; a view leads back to its owner.
// Any other object gives null, which the caller has to check before use.
CVyxArticle* ArticleOf(IUnknown* object) {
  if (CVyxArticle* article = ImplOf<CVyxArticle>(object)) return article;
  if (CVyxTypedBase* view = ImplOf<CVyxTypedBase>(object)) return &view->Owner();
  return nullptr;
}

// Both parts are needed: m_link serves the objects created from this one, such as its theme, and
// Initialize gives the article data its manager.
void CVyxArticle::Bind(const CManagerLink& link) {
  m_link = link;
  m_article.Initialize(link.Man());
}

// The copy comes first because it assigns over the whole of m_article. Binding afterwards makes
// sure that the manager is the one from link, whatever the source article was bound to.
void CVyxArticle::Assign(const CManagerLink& link, const QelDataMan::MArticleEx& article) {
  m_article = article;
  Bind(link);
}

// ---- the row in memory.
HRESULT CVyxArticle::get_ArtReference(BSTR* pVal) { return OutText(pVal, m_article.GetArtRef()); }
// The members of this section work without the guard, so they should stay limited to calls that
// don't go through the data manager.
HRESULT CVyxArticle::put_ArtReference(BSTR newVal) {
  m_article.SetArtRef(FromBstr(newVal));
  return S_OK;
}
HRESULT CVyxArticle::put_ExpiryDate(DATE newVal) {
  m_article.SetExpiry(newVal);
  return S_OK;
}
HRESULT CVyxArticle::get_ExpiryDate(DATE* pVal) { return OutValue(pVal, m_article.GetExpiry()); }
HRESULT CVyxArticle::get_Hidden(VyxHiddenFlags* pVal) { return OutValue(pVal, static_cast<long>(m_article.GetHidden())); }
HRESULT CVyxArticle::put_Hidden(VyxHiddenFlags newVal) {
  // The flags arrive as a wider value and only the low 16 bits are kept. The unsigned steps make
  // the cut explicit before the change to a signed SHORT: 0x18001 becomes 0x8001, which is stored
  // as -32767.
  m_article.ArtHidden = static_cast<SHORT>(static_cast<uint16_t>(static_cast<uint32_t>(newVal) & 0xFFFF));
  return S_OK;
}
HRESULT CVyxArticle::get_ID(LONG* pVal) { return OutValue(pVal, m_article.GetID()); }
// Reduces the location to a yes or no: only mlcLocalUser gives true, and the other locations can't
// be told apart by the caller.
HRESULT CVyxArticle::get_MasterLoc(VARIANT_BOOL* pVal) {
  return OutValue(pVal, VariantBool(m_article.GetMasterLoc() == mlcLocalUser));
}
HRESULT CVyxArticle::get_Text(BSTR* pVal) { return OutText(pVal, m_article.GetText()); }
HRESULT CVyxArticle::get_ThemeID(LONG* pVal) { return OutValue(pVal, m_article.ArtTheme); }
HRESULT CVyxArticle::get_Type(VyxArticleType* pVal) { return OutValue(pVal, m_article.GetType()); }

// ---- over the data manager.
HRESULT CVyxArticle::get_IsDiscTopic(VARIANT_BOOL* pVal) {
  // Tested before the guard, so a call without an out pointer returns E_POINTER and doesn't reach
  // the data manager. The getters below keep the same order.
  if (!pVal) return E_POINTER;
  return Call([&] { return OutValue(pVal, VariantBool(m_article.IsDiscTopic())); });
}
HRESULT CVyxArticle::get_Link(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutText(pVal, m_article.GetDocLink()); });
}
HRESULT CVyxArticle::put_Link(BSTR newVal) {
  return Call([&] {
    // The check runs first and inside the guard. If it throws, SetLinkUser isn't reached and the
    // article keeps its previous link.
    m_article.SetLinkUser(LinkFromCaller(m_article, newVal));
    return S_OK;
  });
}
HRESULT CVyxArticle::get_Manager(IVyxManager** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // Without a manager object the error is thrown inside the guard, so it is handled like the
  // failures of the other members. The lambda has to spell out its HRESULT result, because a body
  // with no return statement would be taken as void.
  if (!m_link.Object()) return Call([]() -> HRESULT { QelDataMan::ThrowEnumError(12046); });
  // By the COM rules the pointer handed out carries its own reference, which the caller must
  // release.
  return m_link.Object()->QueryInterface(IID_IVyxManager, reinterpret_cast<void**>(pVal));
}
HRESULT CVyxArticle::get_ModifyInfoSet(VyxModifyType Type, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutValue(pVal, VariantBool(m_article.IsModInfoSet(Type))); });
}
HRESULT CVyxArticle::put_ModifyInfoSet(VyxModifyType Type, VARIANT_BOOL newVal) {
  return Call([&] {
    // Only VARIANT_TRUE, which is -1, counts as true here; a caller that passes 1 gets the same
    // effect as with VARIANT_FALSE.
    m_article.SetModInfo(Type, newVal == VARIANT_TRUE);
    return S_OK;
  });
}
HRESULT CVyxArticle::get_NamedProps(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutText(pVal, m_article.GetNamedProps()); });
}
HRESULT CVyxArticle::put_NamedProps(BSTR newVal) {
  return Call([&] {
    m_article.SetNamedProps(FromBstr(newVal));
    return S_OK;
  });
}
HRESULT CVyxArticle::get_QueryAddValue(BSTR Key, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutText(pVal, m_article.GetQueryAddValue(FromBstr(Key))); });
}
HRESULT CVyxArticle::get_QueryAddValueI(BSTR Key, LONG* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutValue(pVal, m_article.GetQueryAddValueI(FromBstr(Key))); });
}
HRESULT CVyxArticle::get_SharedState(VyxSharedState* pVal) { return OutValue(pVal, m_article.GetSharedState()); }
HRESULT CVyxArticle::put_SharedState(VyxSharedState newVal) {
  return Call([&] {
    m_article.SetSharedStateUser(newVal);
    return S_OK;
  });
}
HRESULT CVyxArticle::get_SharedType(VyxSharedType* pVal) {
  // m_article isn't const in this method, so overload resolution would prefer a non-const
  // GetSharedType; the cast selects the const one.
  return OutValue(pVal, static_cast<const QelDataMan::MArticleEx&>(m_article).GetSharedType());
}
HRESULT CVyxArticle::get_SyncNeed(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutValue(pVal, VariantBool(m_article.SyncNeed())); });
}
HRESULT CVyxArticle::put_Text(BSTR newVal) {
  return Call([&] {
    m_article.SetTextUser(FromBstr(newVal));
    return S_OK;
  });
}
HRESULT CVyxArticle::get_TextTransformed(TextTransforming Type, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] {
    // Only these two kinds are passed on. Another value gives an empty text and no error, so a
    // caller can't tell an unknown kind from an article without text.
    const bool known = Type == tetPlainText || Type == tetListPreview;
    return OutText(pVal, known ? m_article.GetTextTransformed(Type) : CString());
  });
}
HRESULT CVyxArticle::get_Theme(IVyxTheme** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // GuardNewObject brings its own guard, so this isn't wrapped in Call. The theme gets the
  // article's link before GetTheme fills it, which lets it work with the same manager.
  return GuardNewObject<CVyxTheme>(ARTICLE_SITE, IID_IVyxTheme, reinterpret_cast<void**>(pVal), [&](CVyxTheme& t) {
    t.Bind(m_link);
    m_article.GetTheme(t.Theme());
  });
}
HRESULT CVyxArticle::get_Title(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutText(pVal, m_article.GetTitleUser()); });
}
HRESULT CVyxArticle::put_Title(BSTR newVal) {
  return Call([&] {
    m_article.SetTitleUser(FromBstr(newVal));
    return S_OK;
  });
}
HRESULT CVyxArticle::get_Value(LONG Key, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutText(pVal, m_article.GetValue(Key)); });
}
HRESULT CVyxArticle::put_Value(LONG Key, BSTR newVal) {
  return Call([&] {
    m_article.PutValue(Key, FromBstr(newVal));
    return S_OK;
  });
}
HRESULT CVyxArticle::get_ValueB(LONG Key, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  // The second argument matters because the test is for non-zero: with 0 as the fallback a value
  // that isn't there reads as false, while the -1 that get_ValueL passes would read as true.
  return Call([&] { return OutValue(pVal, VariantBool(m_article.GetValueL(Key, 0) != 0)); });
}
HRESULT CVyxArticle::put_ValueB(LONG Key, VARIANT_BOOL newVal) {
  return Call([&] {
    // PutValue is also called with a text and with a DATE, which is a double. A plain int would
    // convert equally well to long and to double, so the cast is needed to settle on the long
    // form. VARIANT_TRUE is stored as 1, not as -1, and get_ValueB accepts any non-zero number.
    m_article.PutValue(Key, static_cast<long>(newVal == VARIANT_TRUE ? 1 : 0));
    return S_OK;
  });
}
HRESULT CVyxArticle::get_ValueD(LONG Key, DATE* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutValue(pVal, m_article.GetValueD(Key)); });
}
HRESULT CVyxArticle::put_ValueD(LONG Key, DATE newVal) {
  return Call([&] {
    m_article.PutValue(Key, newVal);
    return S_OK;
  });
}
HRESULT CVyxArticle::get_ValueL(LONG Key, LONG* pVal) {
  if (!pVal) return E_POINTER;
  // The -1 given here is also a possible stored value, so a caller that reads -1 can't be sure
  // that the key was set.
  return Call([&] { return OutValue(pVal, m_article.GetValueL(Key, -1)); });
}
HRESULT CVyxArticle::put_ValueL(LONG Key, LONG newVal) {
  return Call([&] {
    m_article.PutValue(Key, static_cast<long>(newVal));
    return S_OK;
  });
}
HRESULT CVyxArticle::get_XML(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutText(pVal, m_article.ArticleToXMLForScript()); });
}
HRESULT CVyxArticle::put_XML(BSTR newVal) {
  return Call([&] {
    // The flags are fixed here, so a caller can't widen or narrow which groups of properties the
    // XML is applied to.
    m_article.XMLToProps(FromBstr(newVal), mdGlobalProps | mdMobilProps);
    return S_OK;
  });
}
HRESULT CVyxArticle::BuildSearchIndex() {
  return Call([&] {
    m_article.BuildSearchIndex();
    return S_OK;
  });
}
HRESULT CVyxArticle::MoveLink(BSTR newPath) {
  return Call([&] {
    m_article.MoveLink(FromBstr(newPath));
    return S_OK;
  });
}
HRESULT CVyxArticle::Update() {
  return Call([&] {
    m_article.Update();
    return S_OK;
  });
}
HRESULT CVyxArticle::Update2(ArticleUpdateType Type) {
  return Call([&] {
    m_article.Update2(Type);
    return S_OK;
  });
}
HRESULT CVyxArticle::CopyPermissions(LONG SrcArtID, VyxArticleCopyPermType Type, VyxPermissionType PermMask,
                                     VyxFlowControlType CnrlMask) {
  return Call([&] {
    m_article.CopyPermissions(SrcArtID, Type, PermMask, CnrlMask);
    return S_OK;
  });
}
HRESULT CVyxArticle::GetOthersPermission(VyxPermissionType* pVal) {
  if (!pVal) return E_POINTER;
  return Call([&] { return OutValue(pVal, m_article.GetOthersPermission()); });
}
HRESULT CVyxArticle::GetUserPermission(LONG RoleID, VyxPermissionType* pVal) {
  if (!pVal) return E_POINTER;
  // The role asked for (0: the user's role in the article's theme).
  return Call([&] { return OutValue(pVal, m_article.GetUserPermission(RoleID)); });
}
HRESULT CVyxArticle::GrantPermission(LONG RoleID, VyxPermissionType Val) {
  return Call([&] {
    m_article.GrantPermission(RoleID, Val);
    return S_OK;
  });
}
HRESULT CVyxArticle::RemoveFullPermission(LONG RoleID) {
  return Call([&] {
    m_article.RemoveFullPermission(RoleID);
    return S_OK;
  });
}
HRESULT CVyxArticle::RemovePermission(LONG RoleID, VyxPermissionType Val) {
  return Call([&] {
    m_article.RemovePermission(RoleID, Val);
    return S_OK;
  });
}

// ---- the collection.
#define ARTICLECOL_SITE VYX_GUARD_SITE("ArticleCol.cpp")

HRESULT CVyxArticleCol::GetEnumerator(IEnumerator** ppEnum) {
  return NewEnumerator<CVyxArticleEnum>(ARTICLECOL_SITE, m_link, ppEnum,
                                        [&](QelDataMan::MArticleEnum& items) { m_col.GetEnumerator(items); });
}
HRESULT CVyxArticleCol::New(IDispatch** ppObj) {
  return GuardNewObject<CVyxArticle>(ARTICLECOL_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                     [&](CVyxArticle& a) {
                                       // The article is bound before the collection sets it up.
                                       // Bind passes the manager to the article data, so m_col.New
                                       // gets data that already knows its manager.
                                       a.Bind(m_link);
                                       m_col.New(a.Article());
                                     });
}
HRESULT CVyxArticleCol::Add(IDispatch* pObj) {
  // Accepts the article itself or a typed view of it, so a script can add what it got as a task or
  // document. An object of another kind is refused with E_POINTER before the guard is entered.
  CVyxArticle* article = ArticleOf(pObj);
  if (!article) return E_POINTER;
  return Guard(ARTICLECOL_SITE, [&] {
    // The mode is fixed to addShare; the caller has no say in it.
    m_col.Add(article->Article(), QelDataMan::MArticleCol::addShare);
    return S_OK;
  });
}
HRESULT CVyxArticleCol::Read(LONG ID, IDispatch** ppObj) {
  return NewElementOrNone<CVyxArticle>(ARTICLECOL_SITE, IID_IDispatch, ppObj, [&](CVyxArticle& a) {
    a.Bind(m_link);
    // The result tells NewElementOrNone whether the ID led to an article. The bound object is only
    // worth handing out if it did.
    return m_col.Read(ID, a.Article());
  });
}
HRESULT CVyxArticleCol::Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) {
  return NewEnumerator<CVyxArticleEnum>(ARTICLECOL_SITE, m_link, ppEnum, [&](QelDataMan::MArticleEnum& items) {
    // The parameter is converted inside the lambda, so a failure there is guarded along with the
    // search itself.
    m_col.Find(FromBstr(Parameter), FindType, items);
  });
}
HRESULT CVyxArticleCol::Remove(LONG ID, short DeleteFlag) {
  return Guard(ARTICLECOL_SITE, [&] {
    // Unlike the collections that ignore their second argument, this one passes the delete flag
    // on, so its value matters to callers.
    m_col.Remove(ID, DeleteFlag);
    return S_OK;
  });
}
HRESULT CVyxArticleCol::get_ParentID(LONG* pVal) { return OutValue(pVal, m_col.GetParent()); }

// ---- full-text search.
bool HasCurrentElement(const QelDataMan::MArticleEnumZD& hits) {
  // There is no direct question for a current hit here, so the function tries to get one and drops
  // the result. A QelErrDataMan means no, whatever its number; exceptions of other types pass
  // through to the caller, which must be ready for them.
  try {
    hits.GetCurrent();
    return true;
  } catch (const KelmirShare::QelErrDataMan&) {
    return false;  // 12009: no hit read yet
  }
}
void BindEnumerator(QelDataMan::MArticleEnumZD& hits, const QelDataMan::MManager* man) {
  // The qualified name picks the Initialize of the base MPManHandler, even if the enumerator class
  // declares one of its own that would hide it.
  hits.MPManHandler::Initialize(man);
}
HRESULT CVyxArticleColZD::Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) {
  return NewEnumerator<CVyxArticleEnumZD>(VYX_GUARD_SITE("ArticleColZD.cpp"), m_link, ppEnum,
                                          [&](QelDataMan::MArticleEnumZD& hits) {
                                            // The hits land in an enumerator type of their own,
                                            // not in the one CVyxArticleCol::Find fills, so the
                                            // two results can't be exchanged for each other.
                                            m_col.Find(FromBstr(Parameter), FindType, hits);
                                          });
}
// The second argument is ignored: a delete flag changes nothing for the search collection, unlike
// in CVyxArticleCol::Remove.
HRESULT CVyxArticleColZD::Remove(LONG ID, short) {
  return GuardedCall(VYX_GUARD_SITE("ArticleColZD.cpp"), [&] { m_col.Remove(ID); });
}

// ---- the manager's article members.
HRESULT CVyxManager::NewSearch(IDispatch** ppObj) {
  return GuardNewObject<CVyxArticleColZD>(VYX_GUARD_SITE("Manager.cpp"), IID_IDispatch,
                                          reinterpret_cast<void**>(ppObj), [&](CVyxArticleColZD& col) {
                                            col.SetLink(Link());
                                            // The search collection isn't filled by a manager
                                            // method, so it gets the manager directly, through the
                                            // base class's Initialize as in BindEnumerator. The
                                            // link set before it serves the enumerators that Find
                                            // creates.
                                            col.Col().MPManHandler::Initialize(m_man.get());
                                          });
}
HRESULT CVyxManager::get_Articles(VyxQueryArtType Type, IVyxCollection** pVal) {
  return GuardNewObject<CVyxArticleCol>(VYX_GUARD_SITE("Manager.cpp"), IID_IVyxCollection,
                                        reinterpret_cast<void**>(pVal), [&](CVyxArticleCol& col) {
                                          // The link must be on the collection before it goes out,
                                          // since New, Read and Find pass it on to their articles
                                          // and enumerators. Type only decides what the manager
                                          // puts into the collection.
                                          col.SetLink(Link());
                                          m_man->GetArticles(Type, col.Col());
                                        });
}

HRESULT CVyxManager::ReadArtGUID(BSTR GUID, ReadArtGUIDType Type, IVyxArticle** ppArt) {
  return NewElementOrNone<CVyxArticle>(VYX_GUARD_SITE("Manager.cpp"), IID_IVyxArticle, ppArt, [&](CVyxArticle& a) {
    // Bound first, so the manager fills an article that already has its link. The result of the
    // read then decides whether the caller gets an article.
    a.Bind(Link());
    return m_man->ReadArtGUID(FromBstr(GUID), Type, a.Article());
  });
}

// Wraps a list that the caller has already built, where Find fills a fresh one. Take receives it
// as a non-const reference, so callers shouldn't rely on the contents of articles afterwards.
HRESULT CVyxManager::HandOutArticles(QelDataMan::MArticleEnum& articles, IEnumerator** ppEnum) {
  return GuardNewObject<CVyxArticleEnum>(VYX_GUARD_SITE("Manager.cpp"), IID_IEnumerator,
                                         reinterpret_cast<void**>(ppEnum),
                                         [&](CVyxArticleEnum& e) { e.Take(Link(), articles); });
}

}  // namespace VyxMan

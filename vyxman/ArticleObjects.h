// The article object, its collection and enumerators.
#pragma once

#include "kelmirshare/datamanager/ArticleZD.h"
#include "vyxman/VyxCollections.h"

namespace VyxMan {

// A document link put by a script or another client of the object model: only a file
// inside the theme's data folder (a relative name is taken inside it); 12055 for any
// other. An empty text removes the link.
CString LinkFromCaller(const QelDataMan::MArticleEx& article, BSTR text);

// Any article of any type: the article row and values of the data manager, bound to
// the data manager of the manager object it holds.
class CVyxArticle final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxArticleNotImpl<> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxArticle, IID_IVyxArticle)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  void Bind(const CManagerLink& link);
  void Assign(const CManagerLink& link, const QelDataMan::MArticleEx& article);
  QelDataMan::MArticleEx& Article() { return m_article; }
  const QelDataMan::MArticleEx& Row() const { return m_article; }
  const CManagerLink& Link() const { return m_link; }

  HRESULT get_ArtReference(BSTR* pVal) override;
  HRESULT get_Categories(CatType Type, IVyxCollection** pVal) override;
  HRESULT get_ModifyInfo(IVyxModifyInfo** pVal) override;
  HRESULT get_CategoryAssMI(LONG CatID, IVyxModifyInfo** pVal) override;
  HRESULT get_Permissions(IVyxCollection** pVal) override;
  HRESULT get_Relations(VyxQueryArtType ArtType, IVyxQuery** pVal) override;
  HRESULT get_Shortcuts(IVyxCollection** pVal) override;
  HRESULT put_ArtReference(BSTR newVal) override;
  HRESULT put_ExpiryDate(DATE newVal) override;
  HRESULT get_ExpiryDate(DATE* pVal) override;
  HRESULT get_Hidden(VyxHiddenFlags* pVal) override;
  HRESULT put_Hidden(VyxHiddenFlags newVal) override;
  HRESULT get_ID(LONG* pVal) override;
  HRESULT get_IsDiscTopic(VARIANT_BOOL* pVal) override;
  HRESULT get_Link(BSTR* pVal) override;
  HRESULT put_Link(BSTR newVal) override;
  HRESULT get_Manager(IVyxManager** pVal) override;
  HRESULT get_MasterLoc(VARIANT_BOOL* pVal) override;
  HRESULT get_ModifyInfoSet(VyxModifyType Type, VARIANT_BOOL* pVal) override;
  HRESULT put_ModifyInfoSet(VyxModifyType Type, VARIANT_BOOL newVal) override;
  HRESULT get_NamedProps(BSTR* pVal) override;
  HRESULT put_NamedProps(BSTR newVal) override;
  HRESULT get_QueryAddValue(BSTR Key, BSTR* pVal) override;
  HRESULT get_QueryAddValueI(BSTR Key, LONG* pVal) override;
  HRESULT get_SharedState(VyxSharedState* pVal) override;
  HRESULT put_SharedState(VyxSharedState newVal) override;
  HRESULT get_SharedType(VyxSharedType* pVal) override;
  HRESULT get_SyncNeed(VARIANT_BOOL* pVal) override;
  HRESULT get_Text(BSTR* pVal) override;
  HRESULT put_Text(BSTR newVal) override;
  HRESULT get_TextTransformed(TextTransforming Type, BSTR* pVal) override;
  HRESULT get_Theme(IVyxTheme** pVal) override;
  HRESULT get_ThemeID(LONG* pVal) override;
  HRESULT get_Title(BSTR* pVal) override;
  HRESULT put_Title(BSTR newVal) override;
  HRESULT get_Type(VyxArticleType* pVal) override;
  HRESULT get_Value(LONG Key, BSTR* pVal) override;
  HRESULT put_Value(LONG Key, BSTR newVal) override;
  HRESULT get_ValueB(LONG Key, VARIANT_BOOL* pVal) override;
  HRESULT put_ValueB(LONG Key, VARIANT_BOOL newVal) override;
  HRESULT get_ValueD(LONG Key, DATE* pVal) override;
  HRESULT put_ValueD(LONG Key, DATE newVal) override;
  HRESULT get_ValueL(LONG Key, LONG* pVal) override;
  HRESULT put_ValueL(LONG Key, LONG newVal) override;
  HRESULT get_XML(BSTR* pVal) override;
  HRESULT put_XML(BSTR newVal) override;
  HRESULT BuildSearchIndex() override;
  HRESULT MoveLink(BSTR newPath) override;
  HRESULT Update() override;
  HRESULT Update2(ArticleUpdateType Type) override;
  HRESULT CopyPermissions(LONG SrcArtID, VyxArticleCopyPermType Type, VyxPermissionType PermMask,
                          VyxFlowControlType CnrlMask) override;
  HRESULT GetOthersPermission(VyxPermissionType* pVal) override;
  HRESULT GetUserPermission(LONG RoleID, VyxPermissionType* pVal) override;
  HRESULT GrantPermission(LONG RoleID, VyxPermissionType Val) override;
  HRESULT RemoveFullPermission(LONG RoleID) override;
  HRESULT RemovePermission(LONG RoleID, VyxPermissionType Val) override;

 private:
  CManagerLink m_link;
  QelDataMan::MArticleEx m_article;
};

// The article behind an object of this server: an article object or one of its typed
// views (they stand for the article too); null for anything else.
CVyxArticle* ArticleOf(IUnknown* object);
template <>
inline CVyxArticle* ElementOf<CVyxArticle>(IUnknown* object) {
  return ArticleOf(object);
}

using CVyxArticleEnum = CVyxEnumT<CVyxArticle, QelDataMan::MArticleEnum>;
using CVyxArticleEnumAdd = CVyxEnumAddT<CVyxArticle, QelDataMan::MArticleEnumAdd>;

using CVyxArticleEnumZD = CVyxEnumT<CVyxArticle, QelDataMan::MArticleEnumZD>;

// The full-text search of the current theme.
class CVyxArticleColZD final : public CVyxCollectionOver<QelDataMan::MArticleColZD> {
 public:
  HRESULT Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) override;
  HRESULT Remove(LONG ID, short DeleteFlag) override;
};

// The articles of a folder, of some kinds in the current theme, or of a query.
class CVyxArticleCol final : public CVyxCollectionOver<QelDataMan::MArticleCol> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
  HRESULT New(IDispatch** ppObj) override;
  HRESULT Add(IDispatch* pObj) override;
  HRESULT Read(LONG ID, IDispatch** ppObj) override;
  HRESULT Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) override;
  HRESULT Remove(LONG ID, short DeleteFlag) override;
  HRESULT get_ParentID(LONG* pVal) override;
};

}  // namespace VyxMan

namespace VyxMan {

// A typed view of an article (IVyxTask, ...): a new object per QueryInterface of the
// article, holding a counted reference to it and a facade bound to its data. Every
// interface is asked of the article (its own too, which gives a new view), so a script
// reaches the article's identity and its other typed views from any of them.
// The part of every typed view that knows its article.
class CVyxTypedBase : public CVyxObjectRoot {
 public:
  ~CVyxTypedBase() override {
    if (m_owner) m_owner->Release();
  }
  CVyxArticle& Owner() { return *m_owner; }

 protected:
  CVyxArticle* m_owner = nullptr;
};

template <class I, const IID* Iid, class Facade>
class CVyxTypedT : public CVyxTypedBase, public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IVyxImplementation) {
      *ppv = static_cast<CVyxObjectRoot*>(this);
      InternalAddRef();
      return S_OK;
    }
    // Everything else, its own interface too, is the article's to answer.
    return m_owner ? m_owner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(I, *Iid)

  // Hands the view out with its first reference.
  void HandOut(void** ppv) {
    InternalAddRef();
    *ppv = static_cast<I*>(this);
  }

  // Takes the article and binds the facade (whose type check may refuse it: 12049).
  void Attach(CVyxArticle* owner) {
    owner->AddRef();
    m_owner = owner;
    m_facade.SetPArt(&owner->Article());
  }
  static const IID& InterfaceId() { return *Iid; }

 protected:
  Facade m_facade;
};

}  // namespace VyxMan

// The query object: a stored query definition that yields an article collection.
#include "vyxman/QueryObjects.h"

namespace VyxMan {

#define QUERY_SITE VYX_GUARD_SITE("Query.cpp")

HRESULT CVyxQuery::QueryInterface(REFIID riid, void** ppv) {
  return QueryDual<IVyxQuery>(this, this, this, IID_IVyxQuery, riid, ppv);
}

// Has to come before Collection, Enumerator or Update. m_link holds the reference that keeps the
// manager alive, while m_query gets the plain pointer.
void CVyxQuery::Bind(const CManagerLink& link) {
  m_link = link;
  m_query.MPManHandler::Initialize(link.Man());
}

// The accessors work on the definition in m_query. Running it is left to get_Collection and
// storing it to Update, so a script can set the parts in any order before either.
HRESULT CVyxQuery::get_ArtTypes(VyxQueryArtType* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<VyxQueryArtType>(m_query.GetArtType());
  return S_OK;
}
HRESULT CVyxQuery::put_ArtTypes(VyxQueryArtType newVal) {
  m_query.SetArtType(newVal);
  return S_OK;
}
HRESULT CVyxQuery::get_Code(VyxQueryCode* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<VyxQueryCode>(m_query.GetCode());
  return S_OK;
}
HRESULT CVyxQuery::put_Code(VyxQueryCode newVal) {
  m_query.SetCode(newVal);
  return S_OK;
}
HRESULT CVyxQuery::get_Collection(IVyxCollection** pVal) {
  return GuardNewObject<CVyxArticleCol>(QUERY_SITE, IID_IVyxCollection, reinterpret_cast<void**>(pVal),
                                        [&](CVyxArticleCol& col) {
                                          col.SetLink(m_link);
                                          // The collection gets the same manager as the query, and
                                          // the address of the definition in place of a finished
                                          // list. Each call makes a new collection.
                                          col.Col().Initialize(m_link.Man(), &m_query);
                                        });
}
// Goes through a temporary collection, so enumerating directly and through Collection gives the
// same articles.
HRESULT CVyxQuery::get_Enumerator(IEnumerator** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  IVyxCollection* col = nullptr;
  HRESULT hr = get_Collection(&col);
  // On failure col is still null, so it must be neither used nor released.
  if (FAILED(hr)) return hr;
  hr = col->GetEnumerator(pVal);
  // Released whether or not GetEnumerator succeeded, so the collection does not leak. The
  // enumerator has to live on without this reference.
  col->Release();
  return hr;
}
HRESULT CVyxQuery::get_Empty(VARIANT_BOOL* pVal) {
  // VariantBool converts to the COM form, where true is -1.
  if (!pVal) return E_POINTER;
  *pVal = VariantBool(m_query.IsEmpty());
  return S_OK;
}
HRESULT CVyxQuery::get_ParentID(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_query.GetParentID();
  return S_OK;
}
HRESULT CVyxQuery::put_ParentID(LONG newVal) {
  // What a script sets as ParentID is the query holder, the value that Update checks.
  m_query.SetQueryHolder(newVal);
  return S_OK;
}
HRESULT CVyxQuery::put_ThemeID(LONG newVal) {
  // The theme can be set but has no getter in this class.
  m_query.SetTheme(newVal);
  return S_OK;
}
HRESULT CVyxQuery::get_XMLQuery(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = NewBstr(m_query.GetXMLQuery());
  return S_OK;
}
HRESULT CVyxQuery::put_XMLQuery(BSTR newVal) {
  m_query.SetXMLQuery(FromBstr(newVal));
  return S_OK;
}
HRESULT CVyxQuery::Update() {
  return Guard(QUERY_SITE, [&] {
    // A query can be stored only under a holder: 1 passes, while 0 or a negative number ends with
    // error 12009 before the data manager's Update is reached. Running a query has no such check
    // here.
    if (m_query.GetQueryHolder() <= 0) QelDataMan::ThrowEnumError(12009);
    m_query.Update();
    return S_OK;
  });
}

// ---- the rectangle.
HRESULT CVyxRect::QueryInterface(REFIID riid, void** ppv) {
  return QueryDual<IVyxRect>(this, this, this, IID_IVyxRect, riid, ppv);
}
void CVyxRect::Bind(const CManagerLink& link) {
  m_link = link;
  m_rect.MPManHandler::Initialize(link.Man());
}
HRESULT CVyxRect::get_Bottom(LONG* pVal) { return OutValue(pVal, m_rect.GetBottom()); }
// The edge setters change one edge each in m_rect and do not compare it with the others, so Left
// may pass Right between two calls.
HRESULT CVyxRect::put_Bottom(LONG newVal) {
  m_rect.SetBottom(newVal);
  return S_OK;
}
HRESULT CVyxRect::get_Left(LONG* pVal) { return OutValue(pVal, m_rect.GetLeft()); }
HRESULT CVyxRect::put_Left(LONG newVal) {
  m_rect.SetLeft(newVal);
  return S_OK;
}
HRESULT CVyxRect::get_Right(LONG* pVal) { return OutValue(pVal, m_rect.GetRight()); }
HRESULT CVyxRect::put_Right(LONG newVal) {
  m_rect.SetRight(newVal);
  return S_OK;
}
HRESULT CVyxRect::get_Top(LONG* pVal) { return OutValue(pVal, m_rect.GetTop()); }
HRESULT CVyxRect::put_Top(LONG newVal) {
  m_rect.SetTop(newVal);
  return S_OK;
}
HRESULT CVyxRect::get_Value(BSTR* pVal) { return OutText(pVal, m_rect.GetValue()); }
HRESULT CVyxRect::put_Value(BSTR newVal) {
  m_rect.SetValue(FromBstr(newVal));
  return S_OK;
}
HRESULT CVyxRect::get_ValueL(LONG* pVal) { return OutValue(pVal, m_rect.GetValueL()); }
HRESULT CVyxRect::put_ValueL(LONG newVal) {
  // SetValue takes text in put_Value and a number here; the cast names the long overload
  // explicitly, whatever type LONG is on the platform.
  m_rect.SetValue(static_cast<long>(newVal));
  return S_OK;
}
HRESULT CVyxRect::SetPosition(LONG Left, LONG Top, LONG Right, LONG Bottom) {
  // The order is left, top, right, bottom. All are LONG, so swapped arguments would compile
  // unnoticed.
  m_rect.SetPosition(Left, Top, Right, Bottom);
  return S_OK;
}
HRESULT CVyxRect::Update() {
  // The site is written out because QUERY_SITE would put the name Query.cpp into the report.
  return GuardedCall(VYX_GUARD_SITE("Rect.cpp"), [&] { m_rect.Update(); });
}

}  // namespace VyxMan

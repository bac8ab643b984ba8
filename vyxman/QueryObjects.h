// The query object.
#pragma once

#include "kelmirshare/datamanager/RelRect.h"
#include "kelmirshare/find/StoredQuery.h"
#include "vyxman/ArticleObjects.h"

namespace VyxMan {

// Comes from NewObject(objQuery), where the script fills it in, or from an article's
// get_Relations, where the data manager does. It repeats the bind-then-fill pattern of the entity
// classes without sharing their template.
class CVyxQuery final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxQueryNotImpl<> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxQuery, IID_IVyxQuery)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IVyxQuery ? S_OK : S_FALSE; }

  void Bind(const CManagerLink& link);
  // Writable access for get_Relations, which fills the definition in place after Bind.
  QelDataMan::CQuery& Query() { return m_query; }

  HRESULT get_ArtTypes(VyxQueryArtType* pVal) override;
  HRESULT put_ArtTypes(VyxQueryArtType newVal) override;
  HRESULT get_Code(VyxQueryCode* pVal) override;
  HRESULT put_Code(VyxQueryCode newVal) override;
  HRESULT get_Collection(IVyxCollection** pVal) override;
  // A shortcut for Collection followed by GetEnumerator.
  HRESULT get_Enumerator(IEnumerator** pVal) override;
  HRESULT get_Empty(VARIANT_BOOL* pVal) override;
  HRESULT get_ParentID(LONG* pVal) override;
  HRESULT put_ParentID(LONG newVal) override;
  HRESULT put_ThemeID(LONG newVal) override;
  HRESULT get_XMLQuery(BSTR* pVal) override;
  HRESULT put_XMLQuery(BSTR newVal) override;
  HRESULT Update() override;

 private:
  // Declared before m_query, so the manager is released after the query has been destroyed.
  CManagerLink m_link;
  QelDataMan::CQuery m_query;
};

// The position of an article in a folder's view, with its value text.
class CVyxRect final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxRectNotImpl<> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxRect, IID_IVyxRect)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IVyxRect ? S_OK : S_FALSE; }

  // Needed before Update; the position setters themselves touch just m_rect.
  void Bind(const CManagerLink& link);
  // Lets the code that makes the object fill the position directly, without going through the COM
  // setters.
  QelDataMan::CRect& Rect() { return m_rect; }

  HRESULT get_Bottom(LONG* pVal) override;
  HRESULT put_Bottom(LONG newVal) override;
  HRESULT get_Left(LONG* pVal) override;
  HRESULT put_Left(LONG newVal) override;
  HRESULT get_Right(LONG* pVal) override;
  HRESULT put_Right(LONG newVal) override;
  HRESULT get_Top(LONG* pVal) override;
  HRESULT put_Top(LONG newVal) override;
  HRESULT get_Value(BSTR* pVal) override;
  HRESULT put_Value(BSTR newVal) override;
  // Value and ValueL reach the value as text and as a number; both setters end in SetValue of the
  // same m_rect, so the later one counts.
  HRESULT get_ValueL(LONG* pVal) override;
  HRESULT put_ValueL(LONG newVal) override;
  HRESULT SetPosition(LONG Left, LONG Top, LONG Right, LONG Bottom) override;
  // The setters and SetPosition change the object in memory; Update passes the change on to the
  // data manager's rectangle for storing.
  HRESULT Update() override;

 private:
  // Comes first for the same reason as in CVyxQuery: members are destroyed in reverse order, so
  // m_rect goes before its manager can.
  CManagerLink m_link;
  QelDataMan::CRect m_rect;
};

}  // namespace VyxMan

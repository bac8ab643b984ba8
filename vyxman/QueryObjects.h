// The query object.
#pragma once

#include "kelmirshare/find/StoredQuery.h"
#include "vyxman/ArticleObjects.h"

namespace VyxMan {

class CVyxQuery final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxQueryNotImpl<> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxQuery, IID_IVyxQuery)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IVyxQuery ? S_OK : S_FALSE; }

  void Bind(const CManagerLink& link);
  QelDataMan::CQuery& Query() { return m_query; }

  HRESULT get_ArtTypes(VyxQueryArtType* pVal) override;
  HRESULT put_ArtTypes(VyxQueryArtType newVal) override;
  HRESULT get_Code(VyxQueryCode* pVal) override;
  HRESULT put_Code(VyxQueryCode newVal) override;
  HRESULT get_Collection(IVyxCollection** pVal) override;
  HRESULT get_Enumerator(IEnumerator** pVal) override;
  HRESULT get_Empty(VARIANT_BOOL* pVal) override;
  HRESULT get_ParentID(LONG* pVal) override;
  HRESULT put_ParentID(LONG newVal) override;
  HRESULT put_ThemeID(LONG newVal) override;
  HRESULT get_XMLQuery(BSTR* pVal) override;
  HRESULT put_XMLQuery(BSTR newVal) override;
  HRESULT Update() override;

 private:
  CManagerLink m_link;
  QelDataMan::CQuery m_query;
};

}  // namespace VyxMan

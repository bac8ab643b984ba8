// The theme collection and enumerators (the theme object is in VyxClasses.h).
#pragma once

#include "vyxman/VyxCollections.h"

namespace VyxMan {

using CVyxThemeEnum = CVyxEnumT<CVyxTheme, QelDataMan::MThemeEnum>;
using CVyxThemeEnumAdd = CVyxEnumAddT<CVyxTheme, QelDataMan::MThemeEnumAdd>;

class CVyxThemeCol final : public CVyxCollectionOver<QelDataMan::MThemeCol> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
  HRESULT New(IDispatch** ppObj) override;
  HRESULT Read(LONG ID, IDispatch** ppObj) override;
  HRESULT Find(BSTR Parameter, VyxFindType FindType, IEnumerator** ppEnum) override;
  HRESULT Remove(LONG ID, short DeleteFlag) override;
};

}  // namespace VyxMan

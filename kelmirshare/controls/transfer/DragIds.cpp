#include "kelmirshare/controls/transfer/DragIds.h"

#include "kelmirshare/controls/transfer/KelmirDataObject.h"

HRESULT DragIds(QelDataMan::MManagerEx* man, const std::vector<long>& ids, UINT format, long secondId, DWORD* effect) {
  // Each object is made holding one reference, ours, given back after the drag.
  auto* data = new CKelmirDataObject();
  data->SetVyxMan(man);
  data->SetData(ids, format, secondId);
  auto* source = new CButtonsDropSource();
  DWORD chosen = 0;
  const HRESULT hr = ::DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &chosen);
  source->Release();
  data->Release();
  if (effect) *effect = chosen;
  return hr;
}

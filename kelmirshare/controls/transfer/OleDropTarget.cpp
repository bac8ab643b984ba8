// The drop target dispatcher and the private-format handlers: see OleDropTarget.h.
#include "kelmirshare/controls/transfer/OleDropTarget.h"

#include "kelmirshare/foundation/StaticTables.h"
#include "platform/win/WindowUi.h"

namespace OleDropTarget {

// Compares the format id alone; the storage medium and the aspect of the offer are not looked at.
bool CFormatEtc::IsPresent(IDataObject* data) const {
  if (!data) return false;
  _com_ptr_t<IEnumFORMATETC> formats;
  if (FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || !formats) return false;
  FORMATETC fe{};
  while (formats->Next(1, &fe, nullptr) == S_OK)
    if (fe.cfFormat == cfFormat) return true;
  return false;
}

void CStgMedium::ReInit() {
  // Each lock taken through GethGlobal is undone before the block is released; the other kinds of
  // medium have no locks to undo.
  while (m_locks > 0 && m_medium.tymed == TYMED_HGLOBAL) {
    GlobalUnlock(m_medium.hGlobal);
    --m_locks;
  }
  m_locks = 0;
  if (m_medium.tymed != TYMED_NULL) ReleaseStgMedium(&m_medium);
  Clear();
}

// Only forgets the medium. Whatever it still holds must have been released before, as ReInit does.
void CStgMedium::Clear() {
  m_medium.tymed = TYMED_NULL;
  m_medium.hGlobal = nullptr;
  m_medium.pUnkForRelease = nullptr;
  m_locks = 0;
}

// Each successful call adds a lock that ReInit gives back, so the pointer holds until then and the
// caller does not unlock it.
void* CStgMedium::GethGlobal() {
  if (m_medium.tymed != TYMED_HGLOBAL || !m_medium.hGlobal) return nullptr;
  void* p = GlobalLock(m_medium.hGlobal);
  if (p) ++m_locks;
  return p;
}

// The returned pointer holds a reference of its own, so the stream can outlast the medium.
_com_ptr_t<IStream> CStgMedium::GetStream() const {
  return m_medium.tymed == TYMED_ISTREAM && m_medium.pstm ? _com_ptr_t<IStream>(m_medium.pstm) : nullptr;
}

_com_ptr_t<IStorage> CStgMedium::GetStorage() const {
  return m_medium.tymed == TYMED_ISTORAGE && m_medium.pstg ? _com_ptr_t<IStorage>(m_medium.pstg) : nullptr;
}

COleDropTarget::~COleDropTarget() {
  UnRegister();
  m_handlers.clear();
}

bool COleDropTarget::Register(HWND hwnd) {
  if (m_hWnd && m_hWnd == hwnd) return true;
  UnRegister();
  // The lock keeps the object alive while it is registered. It is taken before the registration
  // and given back if that fails, so the counts stay balanced.
  CoLockObjectExternal(this, TRUE, FALSE);
  if (FAILED(RegisterDragDrop(hwnd, this))) {
    CoLockObjectExternal(this, FALSE, FALSE);
    return false;
  }
  m_hWnd = hwnd;
  return true;
}

void COleDropTarget::UnRegister() {
  if (!m_hWnd) return;
  // Cleared first, so a nested call during the revocation finds nothing left to undo.
  HWND hwnd = std::exchange(m_hWnd, nullptr);
  // The registration's reference goes before the lock's, so the object outlives both.
  AddRef();
  RevokeDragDrop(hwnd);
  CoLockObjectExternal(this, FALSE, TRUE);
  Release();
}

HRESULT COleDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  m_current = nullptr;
  m_enterEffect = 0;
  // The first handler with a non-zero offer decides: if its global check then refuses, the search
  // ends and later handlers are not asked.
  for (IOleDropTarget* handler : m_handlers) {
    const DWORD offered = handler->DragEnter(data, keyState, point);
    if (offered == 0) continue;
    if (!handler->DragEnterGlobalCheck(data, keyState)) break;
    m_current = handler;
    m_enterEffect = offered;
    // Kept for Drop, which comes after the button was released and no longer sees it in its own
    // key state. A drag entered with the right button reaches the handler with MK_RBUTTON set
    // again.
    m_keyState = keyState;
    if (effect) *effect = offered;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT COleDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  if (!m_current) return E_INVALIDARG;
  const DWORD offered = m_current->DragOver(keyState, point);
  // The handler stays current after a refusal, so the next move can be accepted again.
  if (offered == 0) return E_INVALIDARG;
  // A handler answers -1 to keep the effect it offered on entry.
  if (effect) *effect = offered == static_cast<DWORD>(-1) ? m_enterEffect : offered;
  return S_OK;
}

HRESULT COleDropTarget::DragLeave() {
  if (m_current) m_current->DragLeave();
  m_current = nullptr;
  return S_OK;
}

HRESULT COleDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  if (!m_current) return E_INVALIDARG;
  const DWORD buttons = m_keyState & (MK_LBUTTON | MK_RBUTTON);
  return m_current->Drop(data, keyState | buttons, point, effect) ? S_OK : E_INVALIDARG;
}

}  // namespace OleDropTarget

// The items work on the medium's own block, not on a copy, so the medium must outlive them.
std::unique_ptr<VyxClipboard::CItems> COleDropTargetKelmir::GetItems(IDataObject* data,
                                                                     OleDropTarget::CStgMedium& medium) {
  if (!data) return nullptr;
  if (data->GetData(&m_fe, &medium) != S_OK || medium.Get().tymed != TYMED_HGLOBAL || !medium.Get().hGlobal)
    return nullptr;
  return std::make_unique<VyxClipboard::CItems>(medium.Get().hGlobal);
}

DWORD COleDropTargetKelmir::DragEnter(IDataObject* data, DWORD, POINTL&) {
  return data && data->QueryGetData(&m_fe) == S_OK ? DROPEFFECT_LINK : 0;
}

bool COleDropTargetKelmir::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD*) {
  // Declared before the items and therefore destroyed after them.
  OleDropTarget::CStgMedium medium;
  std::unique_ptr<VyxClipboard::CItems> items = GetItems(data, medium);
  if (!items) return false;
  OnDropItems(keyState, point, *items);
  items->Clean();  // unlocked before the medium is released
  return true;
}

COleDropTrgtKelmirArts::COleDropTrgtKelmirArts() : COleDropTargetKelmir(gKelmirArtsClipFrmt) {}
COleDropTrgtKelmirViews::COleDropTrgtKelmirViews() : COleDropTargetKelmir(gKelmirViewsClipFrmt) {}
COleDropTrgtKelmirThemes::COleDropTrgtKelmirThemes() : COleDropTargetKelmir(gKelmirThemesClipFrmt) {}

void COleDropTargetParoxy::Add(IUnknown* object) {
  if (!object) return;
  _com_ptr_t<IDropTarget> target;
  const HRESULT hr = object->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&target));
  if (hr == E_NOINTERFACE || !target) return;
  if (FAILED(hr)) _com_issue_error(hr);
  m_targets.push_back(target);
}

HRESULT COleDropTargetParoxy::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  m_current = nullptr;
  if (m_targets.empty()) return E_UNEXPECTED;
  const DWORD asked = effect ? *effect : 0;
  for (auto& t : m_targets) {
    // Every target starts from the effect the source allowed; otherwise a refusal that wrote 0
    // would spoil the question to the next one.
    DWORD e = asked;
    const HRESULT hr = t->DragEnter(data, keyState, point, &e);
    if (SUCCEEDED(hr) && e != 0) {
      m_current = t.GetInterfacePtr();
      if (effect) *effect = e;
      return hr;
    }
  }
  // With no taker the first target answers for all. m_current stays null, so a drop right now
  // would be refused.
  return m_targets.front()->DragEnter(data, keyState, point, effect);
}

HRESULT COleDropTargetParoxy::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  // A target once chosen keeps the drag until it leaves or enters anew. Without one, every move
  // repeats the search, because a target may refuse at one point and accept at another.
  if (m_current) return m_current->DragOver(keyState, point, effect);
  if (m_targets.empty()) return E_UNEXPECTED;
  const DWORD asked = effect ? *effect : 0;
  for (auto& t : m_targets) {
    DWORD e = asked;
    const HRESULT hr = t->DragOver(keyState, point, &e);
    if (SUCCEEDED(hr) && e != 0) {
      m_current = t.GetInterfacePtr();
      if (effect) *effect = e;
      return hr;
    }
  }
  return m_targets.front()->DragOver(keyState, point, effect);
}

HRESULT COleDropTargetParoxy::DragLeave() {
  // All targets are told, not just the chosen one, since those that refused were also sent
  // DragEnter and may hold state from it.
  for (auto& t : m_targets) t->DragLeave();
  m_current = nullptr;
  return S_OK;
}

HRESULT COleDropTargetParoxy::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  if (!m_current) return E_INVALIDARG;
  return m_current->Drop(data, keyState, point, effect);
}

// OLE data transfer: see OleTransfer.h.
#include "platform/ole/OleTransfer.h"

#include <map>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/win/Window.h"
#include "platform/win/WindowUi.h"

const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IEnumFORMATETC = {0x00000103, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDropSource = {0x00000121, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  // With pUnkForRelease set, that object answers for the content, so freeing it here as well could
  // free it twice.
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else {
    switch (medium->tymed) {
      case TYMED_HGLOBAL:
        if (medium->hGlobal) GlobalFree(medium->hGlobal);
        break;
      case TYMED_ISTREAM:
        if (medium->pstm) medium->pstm->Release();
        break;
      case TYMED_ISTORAGE:
        if (medium->pstg) medium->pstg->Release();
        break;
      case TYMED_FILE:
        if (medium->lpszFileName) CoTaskMemFree(medium->lpszFileName);
        break;
      default:
        break;
    }
  }
  medium->tymed = TYMED_NULL;
  // Clears the whole union, whose members are all handles or pointers. With TYMED_NULL set, a
  // second call on the same medium releases nothing.
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

namespace {

class FormatEnum final : public kel::com::ComObject<IEnumFORMATETC> {
 public:
  FormatEnum(std::vector<FORMATETC> formats, size_t pos) : m_formats(std::move(formats)), m_pos(pos) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IEnumFORMATETC); }
  HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    // Without fetched a caller could not tell how many entries a short batch filled, so only a
    // count of 1 may leave it out.
    if (count != 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && m_pos < m_formats.size()) out[n++] = m_formats[m_pos++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = m_formats.size() - m_pos;
    // The clamp keeps m_pos at or below the size, which the subtraction above relies on: with 3
    // formats and m_pos at 2, Skip(5) stops at 3 and returns S_FALSE.
    m_pos += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_pos = 0;
    return S_OK;
  }
  // The clone starts at this enumerator's current place and then moves independently of it.
  HRESULT Clone(IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    *out = new FormatEnum(m_formats, m_pos);
    return S_OK;
  }

 private:
  std::vector<FORMATETC> m_formats;
  size_t m_pos;
};

// Guards the two maps, the driver pointer, the queued steps and the last effect. It is not
// recursive, so Release, Run and the drag callbacks are called with it released, as they may come
// back into these functions.
std::mutex g_lock;
// Each entry holds one reference, taken by RegisterDragDrop and given back by RevokeDragDrop.
std::map<HWND, IDropTarget*>& Targets() {
  static std::map<HWND, IDropTarget*> targets;
  return targets;
}
// The count is the number of references held for the object; an entry is erased when it reaches
// zero.
std::map<IUnknown*, int>& ExternalLocks() {
  static std::map<IUnknown*, int> locks;
  return locks;
}
// Not owned; null makes DoDragDrop use the simulated driver.
kel::ole::DragDriver* g_driver = nullptr;
std::vector<kel::ole::DragStep> g_queued;
DWORD g_lastEffect = DROPEFFECT_NONE;

class SimulatedDriver final : public kel::ole::DragDriver {
 public:
  HRESULT Run(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) override {
    std::vector<kel::ole::DragStep> steps;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      // The swap empties the queue, so a script is replayed once. A drag with nothing queued runs
      // no step and returns DRAGDROP_S_CANCEL.
      steps.swap(g_queued);
    }
    return kel::ole::RunDrag(data, source, allowed, effect, steps);
  }
};

}  // namespace

HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out) {
  if (!out || (count && !formats)) return E_INVALIDARG;
  *out = new FormatEnum(std::vector<FORMATETC>(formats, formats + count), 0);
  return S_OK;
}

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  if (!target) return E_INVALIDARG;
  if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Targets().find(hwnd);
  if (it != Targets().end()) return DRAGDROP_E_ALREADYREGISTERED;
  target->AddRef();
  Targets()[hwnd] = target;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Targets().find(hwnd);
    if (it == Targets().end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    Targets().erase(it);
  }
  // This may be the last reference, and a destructor that called back into these functions under
  // g_lock would deadlock.
  target->Release();
  return S_OK;
}

HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases) {
  if (!object) return E_INVALIDARG;
  int release = 0;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // operator[] makes a zero entry for an object without locks; an unlock that finds zero erases
    // it again and still succeeds.
    int& count = ExternalLocks()[object];
    if (lock) {
      ++count;
      object->AddRef();
      return S_OK;
    }
    if (count == 0) {
      ExternalLocks().erase(object);
      return S_OK;
    }
    // A plain unlock gives back one reference; with the flag set, a count of 3 leads to 3 Release
    // calls.
    release = lastUnlockReleases ? count : 1;
    count -= release;
    if (count == 0) ExternalLocks().erase(object);
  }
  while (release-- > 0) object->Release();
  return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowedEffects, DWORD* effect) {
  if (!data || !source || !effect) return E_INVALIDARG;
  static SimulatedDriver simulated;
  kel::ole::DragDriver* driver = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Only the pointer is read under the lock, so an installed driver must stay alive until its
    // drags have ended. Run follows outside it because RunDrag takes g_lock itself.
    driver = g_driver ? g_driver : &simulated;
  }
  return driver->Run(data, source, allowedEffects, effect);
}

namespace kel::ole {

_com_ptr_t<IDropTarget> DropTargetAt(HWND hwnd) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (HWND w = hwnd; w && IsWindow(w); w = GetParent(w)) {
    auto it = Targets().find(w);
    // The reference is taken while the lock is held, so RevokeDragDrop on another thread cannot
    // release the target first.
    if (it != Targets().end()) return _com_ptr_t<IDropTarget>(it->second);
  }
  return nullptr;
}

bool IsDropTargetRegistered(HWND hwnd) {
  std::lock_guard<std::mutex> guard(g_lock);
  return Targets().count(hwnd) != 0;
}

DragDriver* SetDragDriver(DragDriver* driver) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The previous driver is handed back so that the caller can restore it later.
  return std::exchange(g_driver, driver);
}

HRESULT RunDrag(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect,
                const std::vector<DragStep>& steps) {
  _com_ptr_t<IDropTarget> current;
  DWORD shown = DROPEFFECT_NONE;
  *effect = DROPEFFECT_NONE;
  // This result stands when the steps run out without a drop.
  HRESULT result = DRAGDROP_S_CANCEL;
  for (const DragStep& step : steps) {
    // The source is asked before the step's window is looked up, so a drop goes to the target that
    // an earlier step reached.
    const HRESULT go = source->QueryContinueDrag(step.escape ? TRUE : FALSE, step.keyState);
    if (go == DRAGDROP_S_CANCEL) break;
    if (go == DRAGDROP_S_DROP) {
      if (current && shown != DROPEFFECT_NONE) {
        // The target starts from the effect it showed last and may change it.
        DWORD chosen = shown;
        // With allowed 3 (copy and move), a target that answers 6 (move and link) yields 6 & 3 =
        // 2, a move.
        if (FAILED(current->Drop(data, step.keyState, step.point, &chosen))) chosen = DROPEFFECT_NONE;
        *effect = chosen & allowed;
        // Drop ends the target's part in the drag, so it must not get the DragLeave below. A
        // target that showed no effect is not dropped on and does get it.
        current = nullptr;
      }
      result = DRAGDROP_S_DROP;
      break;
    }
    _com_ptr_t<IDropTarget> under = DropTargetAt(step.window);
    DWORD offered = allowed;
    // Targets are compared, not windows: moving between two children that share an ancestor's
    // target is a DragOver.
    if (under.GetInterfacePtr() != current.GetInterfacePtr()) {
      if (current) current->DragLeave();
      current = under;
      if (current && FAILED(current->DragEnter(data, step.keyState, step.point, &offered))) offered = DROPEFFECT_NONE;
    } else if (current && FAILED(current->DragOver(step.keyState, step.point, &offered))) {
      // A failing target stays current and still receives later DragOver and DragLeave calls; it
      // just shows no effect for this step.
      offered = DROPEFFECT_NONE;
    }
    shown = current ? (offered & allowed) : DROPEFFECT_NONE;
    source->GiveFeedback(shown);
  }
  if (current) current->DragLeave();
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_lastEffect = *effect;
  }
  return result;
}

void DragDropService::QueueSteps(std::vector<DragStep> steps) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Replaces steps still waiting instead of adding to them.
  g_queued = std::move(steps);
}

DWORD DragDropService::LastEffect() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_lastEffect;
}

}  // namespace kel::ole

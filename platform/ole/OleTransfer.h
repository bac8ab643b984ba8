// OLE data transfer: IDataObject, IDropSource, IDropTarget, the registration of drop
// targets per window and DoDragDrop, with the format enumerator and the medium.
//
// DoDragDrop runs the drag through the process-wide kel::ole::DragDriver: the window
// layer's driver (a toolkit drag) where there is one, else a simulated drag that a
// test scripts step by step (DragDropService). Both take the same path: the target
// window's registered IDropTarget gets DragEnter/DragOver/DragLeave/Drop with the
// key state and the point, and the source is asked QueryContinueDrag and
// GiveFeedback, as OLE does.
#pragma once

#include <vector>

#include "platform/com/ComBase.h"
#include "platform/com/ComUtil.h"
#include "platform/storage/Storage.h"
#include "platform/win/Clipboard.h"
#include "platform/win/GlobalMemory.h"

struct POINTL {
  LONG x;
  LONG y;
};

typedef DWORD DROPEFFECT;
#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000u

#define DATADIR_GET 1
#define DATADIR_SET 2

#define DV_E_FORMATETC ((HRESULT)0x80040064L)
#define DV_E_TYMED ((HRESULT)0x80040069L)
#define DV_E_DVASPECT ((HRESULT)0x8004006BL)
#define DV_E_LINDEX ((HRESULT)0x80040068L)
#define OLE_E_ADVISENOTSUPPORTED ((HRESULT)0x80040003L)
#define OLE_S_USEREG ((HRESULT)0x00040000L)
#define DATA_S_SAMEFORMATETC ((HRESULT)0x00040130L)
#define DRAGDROP_S_DROP ((HRESULT)0x00040100L)
#define DRAGDROP_S_CANCEL ((HRESULT)0x00040101L)
#define DRAGDROP_S_USEDEFAULTCURSORS ((HRESULT)0x00040102L)
#define DRAGDROP_E_NOTREGISTERED ((HRESULT)0x80040100L)
#define DRAGDROP_E_ALREADYREGISTERED ((HRESULT)0x80040101L)
#define DRAGDROP_E_INVALIDHWND ((HRESULT)0x80040102L)

struct STGMEDIUM {
  DWORD tymed;
  union {
    HGLOBAL hGlobal;
    IStream* pstm;
    IStorage* pstg;
    LPOLESTR lpszFileName;
  };
  IUnknown* pUnkForRelease;
};
typedef STGMEDIUM* LPSTGMEDIUM;

// Frees what the medium holds (the block, the stream's or storage's reference) unless
// pUnkForRelease is set, which is released instead; the medium becomes TYMED_NULL.
void ReleaseStgMedium(STGMEDIUM* medium);

struct IEnumFORMATETC : public IUnknown {
  virtual HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** out) = 0;

 protected:
  ~IEnumFORMATETC() = default;
};

struct IAdviseSink;
struct IEnumSTATDATA;

struct IDataObject : public IUnknown {
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** out) = 0;

 protected:
  ~IDataObject() = default;
};
typedef IDataObject* LPDATAOBJECT;

struct IDropSource : public IUnknown {
  virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
  virtual HRESULT GiveFeedback(DWORD effect) = 0;

 protected:
  ~IDropSource() = default;
};

struct IDropTarget : public IUnknown {
  virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;

 protected:
  ~IDropTarget() = default;
};
typedef IDropTarget* LPDROPTARGET;

extern const IID IID_IDataObject;
extern const IID IID_IEnumFORMATETC;
extern const IID IID_IDropSource;
extern const IID IID_IDropTarget;

// A standard enumerator over a copy of the formats.
HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out);

// Registers the window's drop target (one reference held until RevokeDragDrop or the
// window's destruction); DRAGDROP_E_ALREADYREGISTERED, DRAGDROP_E_INVALIDHWND.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);
// Keeps an object alive while "externally locked" (one reference per lock); with
// lastUnlockReleases the final unlock also drops every lock.
HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases);

// Runs a drag of the data from the source; *effect receives the effect the target
// chose. DRAGDROP_S_DROP, DRAGDROP_S_CANCEL or an error.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowedEffects, DWORD* effect);

namespace kel::ole {

// The registered target of a window (a new reference), walking up to the nearest
// ancestor that has one; null when none does.
_com_ptr_t<IDropTarget> DropTargetAt(HWND hwnd);
// The window a target was registered for (for tests and the drivers).
bool IsDropTargetRegistered(HWND hwnd);

// One step of a drag over the windows: the pointer is over window (null: over none)
// at the screen point with the key and button state (MK_*); escape cancels.
struct DragStep {
  HWND window = nullptr;
  POINTL point{0, 0};
  DWORD keyState = 0;
  bool escape = false;
};

// Carries out DoDragDrop. The simulated driver (used when no other is installed)
// replays the steps a test queued with DragDropService: every step asks the source
// QueryContinueDrag (buttons released in the step's key state mean drop), moves
// between targets with DragLeave/DragEnter, calls DragOver otherwise, and tells the
// source the effect through GiveFeedback.
class DragDriver {
 public:
  virtual ~DragDriver() = default;
  virtual HRESULT Run(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) = 0;
};
DragDriver* SetDragDriver(DragDriver* driver);

// The drag path every DoDragDrop takes, over a script of steps.
HRESULT RunDrag(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect,
                const std::vector<DragStep>& steps);

// Scripted drags for tests: queue the steps, then start the drag (DoDragDrop) as the
// code under test does.
class DragDropService {
 public:
  static void QueueSteps(std::vector<DragStep> steps);
  // What the targets saw last: the effect DoDragDrop returned.
  static DWORD LastEffect();
};

}  // namespace kel::ole

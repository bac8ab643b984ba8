// The drop target a window registers, with one handler per kind of data it accepts,
// asked in the order they were added: the first that recognises a drag takes all of
// it. Also the private-format handlers and a drop target that chains ready-made
// IDropTarget objects (a browser control's own target behind the editor's).
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "platform/com/ComObject.h"
#include "platform/ole/OleTransfer.h"

namespace OleDropTarget {

// One kind of data a window accepts.
class IOleDropTarget {
 public:
  virtual ~IOleDropTarget() = default;
  // The effect to show, 0 to decline.
  virtual DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) = 0;
  // A handler that recognised the data but answers false vetoes the whole drop.
  virtual bool DragEnterGlobalCheck(IDataObject* data, DWORD keyState) { return true; }
  // The effect; -1 keeps the DragEnter effect, 0 is no place to drop.
  virtual DWORD DragOver(DWORD keyState, POINTL& point) { return static_cast<DWORD>(-1); }
  virtual void DragLeave() {}
  // True when the drop was handled.
  virtual bool Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
};

class CStgMedium {
 public:
  CStgMedium() { Clear(); }
  ~CStgMedium() { ReInit(); }
  CStgMedium(const CStgMedium&) = delete;
  CStgMedium& operator=(const CStgMedium&) = delete;
  // Releases what is held (unlocking first) and clears.
  void ReInit();
  void Clear();
  STGMEDIUM* operator&() {
    ReInit();
    return &m_medium;
  }
  // The locked memory of a TYMED_HGLOBAL medium, or null.
  void* GethGlobal();
  _com_ptr_t<IStream> GetStream() const;
  _com_ptr_t<IStorage> GetStorage() const;
  const STGMEDIUM& Get() const { return m_medium; }

 private:
  STGMEDIUM m_medium;
  int m_locks = 0;
};

// The dispatcher: a COM drop target owned by its window; the handlers are borrowed.
class COleDropTarget : public kel::com::ComObject<IDropTarget> {
 public:
  COleDropTarget() = default;
  ~COleDropTarget() override;
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDropTarget); }

  bool Register(HWND hwnd);
  void UnRegister();
  void Add(IOleDropTarget* handler) {
    if (handler) m_handlers.push_back(handler);
  }
  IOleDropTarget* GetCurrent() const { return m_current; }

  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

 private:
  HWND m_hWnd = nullptr;
  std::vector<IOleDropTarget*> m_handlers;
  IOleDropTarget* m_current = nullptr;
  DWORD m_keyState = 0;
  DWORD m_enterEffect = 0;
};

}  // namespace OleDropTarget

// A handler for one private format: shows the link effect unless a subclass decides
// otherwise, and hands the dropped block to OnDropItems.
class COleDropTargetKelmir : public OleDropTarget::IOleDropTarget {
 public:
  explicit COleDropTargetKelmir(UINT format) : m_fe(static_cast<CLIPFORMAT>(format), -1, TYMED_HGLOBAL) {}
  // The dropped block (locked), or null when the data object does not give it as
  // global memory; *medium keeps the medium to release after use.
  std::unique_ptr<VyxClipboard::CItems> GetItems(IDataObject* data, OleDropTarget::CStgMedium& medium);
  DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override;
  bool Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  virtual bool OnDropItems(DWORD keyState, POINTL& point, VyxClipboard::CItems& items) = 0;

 protected:
  OleDropTarget::CFormatEtc m_fe;
};

class COleDropTrgtKelmirArts : public COleDropTargetKelmir {
 public:
  COleDropTrgtKelmirArts();
};
class COleDropTrgtKelmirViews : public COleDropTargetKelmir {
 public:
  COleDropTrgtKelmirViews();
};
class COleDropTrgtKelmirThemes : public COleDropTargetKelmir {
 public:
  COleDropTrgtKelmirThemes();
};

// Several drop targets in order; the first that takes a drag serves it.
class COleDropTargetParoxy : public kel::com::ComObject<IDropTarget> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDropTarget); }
  // Adds the object's IDropTarget (null and objects without one are skipped; another
  // error is raised as a COM error).
  void Add(IUnknown* object);
  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

 private:
  std::vector<_com_ptr_t<IDropTarget>> m_targets;
  IDropTarget* m_current = nullptr;
};

// Drop handlers for things from outside the system: files (also virtual files of a
// file group descriptor), internet shortcuts and URLs, Outlook mails, Internet
// messages and Outlook Express messages. Each is a handler of the dispatcher
// (OleDropTarget.h); the window implements its drop callback.
//
// Blocks from drops are read only inside their allocated size: a CF_HDROP block whose
// file list starts outside it, or whose last name runs past it, gives the names that
// lie wholly inside; a file group descriptor whose records do not all fit gives none.
// A virtual file is stored under its name reduced to a plain file name.
#pragma once

#include <functional>
#include <list>
#include <vector>

#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "platform/text/CString.h"

struct DROPFILES {
  DWORD pFiles;  // offset of the file list
  POINT pt;
  BOOL fNC;
  BOOL fWide;
};

namespace OleDropTarget {

class CHDropFormatEtc : public CFormatEtc {
 public:
  CHDropFormatEtc() : CFormatEtc(CF_HDROP, -1, TYMED_HGLOBAL) {}
  bool GetFiles(IDataObject* data, std::list<CString>& files);
  // Appends the paths of a block of size bytes; true when the list is not empty.
  static bool GetFiles(const BYTE* block, size_t size, std::list<CString>& files);
};

class CDropFile {
 public:
  explicit CDropFile(const CString& name) : m_name(name) {}
  // Names only: streams stay with their entry, and an entry given another's name has none.
  CDropFile(const CDropFile& other) : m_name(other.m_name) {}
  CDropFile& operator=(const CDropFile& other) {
    if (this != &other) {
      m_name = other.m_name;
      m_stream = nullptr;
    }
    return *this;
  }
  const CString& GetName() const { return m_name; }
  void SetStream(_com_ptr_t<IStream> stream) { m_stream = std::move(stream); }
  bool IsEmptyStream() const { return !m_stream; }
  // Writes the stream into a new file at path; message 1534 when it cannot be made.
  bool StoreStreamFile(const CString& path);
  // Stores the stream in a free place for the name in the folder; the path, or empty.
  CString StoreStreamPath(const CString& folder);

 private:
  CString m_name;
  _com_ptr_t<IStream> m_stream;
};

// The virtual files of the data object (Unicode descriptor first); true when any.
bool CollectVirtualFiles(IDataObject* data, std::list<CDropFile>& files);

class COleDropTargetFiles : public IOleDropTarget {
 public:
  DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override;
  bool Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  virtual bool OnDropFiles(std::list<CDropFile>& files, POINTL& point, DWORD keyState) = 0;

 protected:
  CHDropFormatEtc m_hdrop;
};

class COleDropTargetURL : public IOleDropTarget {
 public:
  struct CURL {
    CURL(const CString& url, const CString& title) : m_url(url), m_title(title.IsEmpty() ? url : title) {}
    virtual ~CURL() = default;
    CString m_url;
    CString m_title;
  };
  COleDropTargetURL();
  bool GetUrls(IDataObject* data, std::list<CURL>& urls);
  DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override;
  bool Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  virtual bool OnDropUrls(std::list<CURL>& urls, POINTL& point, DWORD keyState) = 0;

 protected:
  UINT m_cfUrl;
  CHDropFormatEtc m_hdrop;
};

// Outlook's selection, from the running Outlook; false when none runs. Installed by
// the mail integration; without it no Outlook runs.
using OutlookSelectionSource = std::function<bool(std::vector<_com_ptr_t<IDispatch>>& selection)>;
OutlookSelectionSource SetOutlookSelectionSource(OutlookSelectionSource source);

class COleDropTargetOutlook : public IOleDropTarget {
 public:
  COleDropTargetOutlook();
  DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override;
  bool Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  virtual bool OnDropOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items, POINTL& point, DWORD keyState) = 0;
  // Whether a dropped name is the item's file: "<subject>.msg" with the characters a
  // file name cannot hold as blanks, "Untitled.msg" for an empty subject.
  static bool NameMatchesSubject(const CString& name, const CString& subject);

 protected:
  UINT m_cfSourceFolder;
  UINT m_cfMessages;
};

class COleDropTargetIMsg : public IOleDropTarget {
 public:
  COleDropTargetIMsg();
  DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override;
  bool Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  virtual bool OnDropMessage(_com_ptr_t<IStream> message, DWORD keyState) = 0;

 protected:
  UINT m_cfMessage;
};

class COleDropTargetOutlExp : public IOleDropTarget {
 public:
  COleDropTargetOutlExp();
  DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override;
  DWORD DragOver(DWORD, POINTL&) override { return DROPEFFECT_COPY; }
  bool Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  virtual bool OnDropFiles(std::list<CDropFile>& files, POINTL& point, DWORD keyState) = 0;

 protected:
  UINT m_cfMessages;
};

}  // namespace OleDropTarget

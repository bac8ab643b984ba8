// The data object every drag of articles, views or themes carries: the private block
// under one of the three private formats and, for articles with a data manager, the
// local files of document articles as shell file formats ("FileName", "FileNameW",
// "FileGroupDescriptorW", "FileContents"), offered in the order they were added.
//
// Documents whose local path does not fit the fixed 260-character file-name fields
// are left out of the file formats (a cut path would name another file).
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "platform/com/ComObject.h"
#include "platform/ole/OleTransfer.h"
#include "platform/text/CString.h"

// The local paths of the documents among the articles whose file exists and is up to
// date, in the order of the ids (what a drag or a copy offers other programs).
std::vector<CString> ExistingDocumentPaths(QelDataMan::MManagerEx* dm, const std::vector<long>& articleIds);

class CKelmirDataObject : public kel::com::ComObject<IDataObject> {
 public:
  // Produces a block for a request on demand.
  class IHglobalSource {
   public:
    virtual ~IHglobalSource() = default;
    virtual HGLOBAL Produce(const FORMATETC& format) = 0;
  };
  // The whole file of document lindex.
  class CFileContentsSource : public IHglobalSource {
   public:
    explicit CFileContentsSource(std::vector<CString> paths) : m_paths(std::move(paths)) {}
    HGLOBAL Produce(const FORMATETC& format) override;

   private:
    std::vector<CString> m_paths;
  };
  struct CItem {
    FORMATETC m_fe{};
    HGLOBAL m_hGlobal = nullptr;  // owned
    std::unique_ptr<IHglobalSource> m_source;
    ~CItem() {
      if (m_hGlobal) GlobalFree(m_hGlobal);
    }
  };

  CKelmirDataObject() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDataObject); }

  // The data manager (borrowed: it must outlive the object).
  void SetVyxMan(QelDataMan::MManagerEx& dm) { m_dm = &dm; }
  void SetVyxMan(QelDataMan::MManagerEx* dm) {
    if (dm) m_dm = dm;
  }
  void SetData(const CKelmirDragSourceParams& params, UINT format);
  void SetData(const std::vector<long>& ids, UINT format, long secondId);
  void SetData(long id, UINT format, long secondId) { SetData(std::vector<long>{id}, format, secondId); }

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return DATA_S_SAMEFORMATETC; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 protected:
  CItem* Find(UINT format);
  CItem& CreateNew(UINT format);
  CItem& CreateNew(UINT format, HGLOBAL block);
  void SetDataThemeID(VyxClipboard::CItems& items);
  void SetDataDropFiles(const std::vector<long>& articleIds);
  // The local paths of the dragged documents whose file exists and is up to date, in
  // the order of the ids.
  virtual std::vector<CString> GetDocumentPaths(const std::vector<long>& articleIds);
  void Fill(VyxClipboard::CItems* items, UINT format, const std::vector<long>& ids);

 private:
  std::vector<std::unique_ptr<CItem>> m_items;
  QelDataMan::MManagerEx* m_dm = nullptr;
};

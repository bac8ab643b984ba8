// The multi-language service (MLang): charset names to code pages, and text
// conversion between UTF-16 and a code page, as the HTML code asks for it.
//
// Charset names are the internet names (and their aliases) of the common code pages;
// Windows-1252 converts through the system's one codec (Codec.h), other code pages
// through iconv. Characters that the target code page lacks become '?'.
#pragma once

#include "platform/com/OleAuto.h"
#include "platform/win/WinTypes.h"

#define MAX_MIMECSET_NAME 50

struct MIMECSETINFO {
  UINT uiCodePage;          // the Windows code page of the family
  UINT uiInternetEncoding;  // the code page of the charset itself
  WCHAR wszCharset[MAX_MIMECSET_NAME];
};
typedef MIMECSETINFO* PMIMECSETINFO;

struct IMultiLanguage : public IUnknown {
  // The code pages of a charset name (compared without case); E_FAIL for a name the
  // service does not know.
  virtual HRESULT GetCharsetInfo(BSTR charset, PMIMECSETINFO info) = 0;
  // Converts srcSize characters (in: -1 for a zero-terminated text; out: how many
  // were converted) into the code page. With dst null, dstSize receives the number of
  // bytes needed; otherwise dstSize is the buffer's size in, the bytes written out.
  // E_FAIL when the code page is unknown or the buffer is too small (then nothing is
  // written). mode may be null (no state is kept between calls).
  virtual HRESULT ConvertStringFromUnicode(DWORD* mode, DWORD encoding, WCHAR* src, UINT* srcSize, CHAR* dst,
                                           UINT* dstSize) = 0;
  // The same the other way: srcSize bytes (-1: zero-terminated) into dstSize characters.
  virtual HRESULT ConvertStringToUnicode(DWORD* mode, DWORD encoding, CHAR* src, UINT* srcSize, WCHAR* dst,
                                         UINT* dstSize) = 0;

 protected:
  ~IMultiLanguage() = default;
};

extern const CLSID CLSID_CMultiLanguage;
extern const IID IID_IMultiLanguage;
// The service is made by CoCreateInstance(CLSID_CMultiLanguage, ...).

/*
 * Reads the targets out of shortcut files through the shell's COM objects, and opens such a target
 * under one rule. The resolvers clear their output first, so a failure leaves it empty. Internet
 * shortcuts and shell links are loaded from a file by way of IPersistFile, while a channel entry
 * is asked of its folder and named through the desktop folder. OpenShortcutTarget stands apart
 * from them: it takes any target text, and turns a file URL into a path before testing it against
 * the folder.
 */
#include "kelmirshare/foundation/UrlTool.h"

#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "platform/shell/ShellOpen.h"
#include "platform/text/Codec.h"

namespace {

// The path of a file URL ("file:///a/b", "file://localhost/a/b"), percent-decoded as
// UTF-8; empty for another host or a malformed escape.
CString FileUrlPath(const CString& url) {
  // Both cuts keep the slash that begins the path: "//localhost/a" loses 11 characters and "///a"
  // loses 2, and each leaves "/a".
  CString rest = url.Mid(5);  // after "file:"
  if (kel::StartsWithNoCase(rest.View(), u"//localhost/"))
    rest = rest.Mid(11);
  else if (kel::StartsWithNoCase(rest.View(), u"///"))
    rest = rest.Mid(2);
  else
    return CString();
  std::string bytes;
  // Characters written as they are go over to UTF-8 a run at a time, so that a
  // surrogate pair stays one character.
  std::u16string run;
  auto flush = [&] {
    bytes += kel::Utf16ToUtf8(run);
    run.clear();
  };
  for (int i = 0; i < rest.GetLength(); ++i) {
    char16_t c = rest[i];
    // The pending run must go out before an escape adds its byte, or the bytes would change order.
    if (c == u'%' || c == u'?' || c == u'#') flush();
    if (c == u'%') {
      // When two more characters do not follow, hi and then lo become -1, so the one test of lo
      // also rejects a cut-off escape such as "%4".
      int hi = i + 2 < rest.GetLength() ? kel::HexDigitValue(rest[i + 1]) : -1;
      int lo = hi >= 0 ? kel::HexDigitValue(rest[i + 2]) : -1;
      if (lo < 0) return CString();
      // An escape is one UTF-8 byte, not one character: "%C3%A9" adds two bytes that become a
      // single "é" when the whole is decoded at the end.
      bytes.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == u'?' || c == u'#') {
      break;
    } else {
      run.push_back(c);
    }
  }
  flush();
  return CString::FromUtf8(bytes);
}

}  // namespace

CUrlTool::CUrlTool() {
  HRESULT hr = SHGetMalloc(&m_malloc);
  if (FAILED(hr)) _com_issue_error(hr);
}

bool CUrlTool::ResolveInternetShortcut(LPCWSTR path, CString& url) {
  url.Empty();
  CString file(path);
  int dot = file.ReverseFind(u'.');
  if (dot < 0 || file.Mid(dot).CompareNoCase(u".url") != 0) return false;
  IUniformResourceLocatorWPtr locator;
  if (FAILED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorW,
                              reinterpret_cast<void**>(&locator))))
    return false;
  IPersistFilePtr persist;
  if (FAILED(locator->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) ||
      FAILED(persist->Load(file, 0)))
    return false;
  LPWSTR text = nullptr;
  if (SUCCEEDED(locator->GetURL(&text)) && text) {
    url = text;
    // GetURL hands over a string from the shell's task allocator, which the caller must free.
    m_malloc->Free(text);
  }
  return !url.IsEmpty();
}

bool CUrlTool::ResolveLink(LPCWSTR path, CString& target) {
  target.Empty();
  IShellLinkWPtr link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFilePtr persist;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) ||
      FAILED(persist->Load(path, 0)))
    return false;
  if (SUCCEEDED(link->Resolve(nullptr, SLR_NO_UI))) {
    WCHAR buf[MAX_PATH] = {};
    if (SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH))) target = buf;
  }
  return !target.IsEmpty();
}

bool CUrlTool::ResolveChannel(IShellFolder* folder, PCUITEMID_CHILD item, CString& url) {
  url.Empty();
  if (!folder) return false;
  IShellLinkWPtr link;
  if (FAILED(folder->GetUIObjectOf(nullptr, 1, &item, IID_IShellLinkW, nullptr, reinterpret_cast<void**>(&link))))
    return false;
  PIDLIST_ABSOLUTE target = nullptr;
  if (SUCCEEDED(link->GetIDList(&target)) && target) {
    IShellFolderPtr desktop;
    STRRET name{};
    if (SUCCEEDED(SHGetDesktopFolder(&desktop)) && SUCCEEDED(desktop->GetDisplayNameOf(target, SHGDN_NORMAL, &name)))
      url = StrRetToStrW(name, target);
    // Freed only after StrRetToStrW has copied the name, since an STRRET_OFFSET name lies inside
    // this item list.
    ILFree(target);
  }
  return true;
}

CString CUrlTool::StrRetToStrW(STRRET& str, LPCITEMIDLIST pidl) {
  switch (str.uType) {
    case STRRET_WSTR: {
      CString text = str.pOleStr ? CString(str.pOleStr) : CString();
      // The string belongs to the caller of the shell; clearing the pointer keeps a second call
      // from freeing it again.
      CoTaskMemFree(str.pOleStr);
      str.pOleStr = nullptr;
      return text;
    }
    case STRRET_OFFSET:
      return pidl ? CString(reinterpret_cast<const char*>(pidl) + str.uOffset) : CString();
    case STRRET_CSTR: {
      // The count stops at the buffer's end, so a name that fills cStr without a terminator is not
      // read past it.
      size_t n = 0;
      while (n < sizeof str.cStr && str.cStr[n]) ++n;
      return CString(str.cStr, static_cast<int>(n));
    }
    default:
      return CString();
  }
}

bool CUrlTool::OpenShortcutTarget(const CString& target, LPCWSTR fileFolder) {
  if (kel::IsWebLink(target.View())) return kel::ShellOpen(target);
  if (!fileFolder || !*fileFolder) return false;
  CString path = kel::StartsWithNoCase(target.View(), u"file:") ? FileUrlPath(target) : target;
  // Any other scheme is refused: only an absolute path inside the folder is opened.
  if (path.IsEmpty() || !kel::IsPathSeparator(path[0]) || !kel::IsPathInside(fileFolder, path)) return false;
  return kel::ShellOpen(path);
}

// Drop handlers for outside formats: see OleDropTargetOuter.h.
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/UrlTool.h"
#include "platform/ole/DropFiles.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"

namespace OleDropTarget {
namespace {

// Turns drags from other programs into file names, streams, addresses or mail items and hands them
// to the window's callbacks. DragEnter mostly just tests which formats are offered; Drop fetches
// the data again and can still decline when it turns out unreadable. File drops prefer real paths
// and fall back to virtual files, whose names come from a descriptor block and whose content comes
// as one stream per record. Outlook drops use the descriptor names only to pick items out of the
// selection that an installed source reports; that source is the one piece of shared state, kept
// under a lock.
constexpr size_t kDescriptorW = 592;
constexpr size_t kDescriptorA = 332;
// The name is the last field of a record and has MAX_PATH (260) places: 72 + 260 * 2 = 592 bytes
// for the wide record, 72 + 260 = 332 for the ANSI one.
constexpr size_t kNameAt = 72;

uint32_t Get32(const BYTE* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// An index of -1 asks for the data as a whole; file contents need the number of the file instead.
FORMATETC Fe(UINT format, LONG lindex = -1, DWORD tymed = TYMED_HGLOBAL) {
  return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, lindex, tymed};
}

bool Present(IDataObject* data, UINT format) {
  return CFormatEtc(static_cast<CLIPFORMAT>(format)).IsPresent(data);
}

// The bytes of a global-memory answer for the format (empty and false otherwise).
bool GetBytes(IDataObject* data, UINT format, std::string& bytes) {
  bytes.clear();
  if (!data) return false;
  FORMATETC fe = Fe(format);
  CStgMedium medium;
  // The answer's type is checked as well as the result, since a source may answer with another
  // kind of medium than the one asked for.
  if (data->GetData(&fe, &medium) != S_OK || medium.Get().tymed != TYMED_HGLOBAL) return false;
  const void* p = medium.GethGlobal();
  if (!p) return false;
  // GlobalSize can exceed what the source asked for when it allocated, so the copy may end in
  // surplus bytes. Readers must go by counts and terminators, not by the length.
  bytes.assign(static_cast<const char*>(p), GlobalSize(medium.Get().hGlobal));
  return true;
}

std::mutex g_outlookLock;
// Built on first use. Callers hold g_outlookLock while they touch the returned reference.
OutlookSelectionSource& Outlook() {
  static OutlookSelectionSource source;
  return source;
}

// The names of a descriptor block that holds together (count > 0, every record inside).
std::vector<CString> DescriptorNames(const std::string& block, bool wide) {
  std::vector<CString> names;
  if (block.size() < 4) return names;
  const uint32_t count = Get32(reinterpret_cast<const BYTE*>(block.data()));
  const size_t record = wide ? kDescriptorW : kDescriptorA;
  // Dividing avoids an overflow that count * record could have. A wide block of 1188 bytes has
  // room for (1188 - 4) / 592 = 2 records: a count of 2 is read, a count of 3 gives no names at
  // all.
  if (count == 0 || (block.size() - 4) / record < count) return names;
  for (uint32_t i = 0; i < count; ++i) {
    // Records follow the 4-byte count directly, so the second wide name starts at 4 + 592 + 72 =
    // 668.
    const char* name = block.data() + 4 + record * i + kNameAt;
    if (wide) {
      std::u16string text = kel::LeBytesToUtf16(std::string_view(name, size_t{MAX_PATH} * 2), true);
      names.emplace_back(text);
    } else {
      // strnlen keeps a name without a terminator from running on into the next record.
      names.emplace_back(kel::AnsiToUtf16(std::string_view(name, strnlen(name, size_t{MAX_PATH}))));
    }
  }
  return names;
}

// Cuts at the last separator of either kind and, if asked, at the last dot: "C:\in\a.b.txt" gives
// "a.b.txt" or "a.b". A name that is nothing but an extension, such as ".msg", becomes empty.
std::u16string BaseName(const CString& path, bool dropExtension) {
  std::u16string name = path.Str();
  const size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name = name.substr(slash + 1);
  if (dropExtension) {
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name = name.substr(0, dot);
  }
  return name;
}

}  // namespace

bool CHDropFormatEtc::GetFiles(IDataObject* data, std::list<CString>& files) {
  std::string bytes;
  if (!GetBytes(data, CF_HDROP, bytes)) return false;
  return GetFiles(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), files);
}

bool CHDropFormatEtc::GetFiles(const BYTE* block, size_t size, std::list<CString>& files) {
  for (const std::u16string& path : kel::ole::ReadDropFiles(block, size)) files.emplace_back(path);
  return !files.empty();
}

bool CDropFile::StoreStreamFile(const CString& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the
  // link's target is not overwritten. The mode 0600 applies only to a file created here; an
  // existing one is truncated and keeps its mode.
  const int fd = ::open(kel::ToPosixPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Saved at once, because the calls that build the message may change errno.
    const int error = errno;
    // Win32 error numbers for the message text: 3 is "path not found", 5 is "access denied", which
    // stands for every failure other than ENOENT.
    ShowInfo(1534, path.GetString(), MLastSysError::GetErrText(static_cast<DWORD>(error == ENOENT ? 3 : 5)));
    return false;
  }
  // A file that was there keeps its place but not an execute bit: dropped content never runs.
  struct stat st{};
  // Runs before the first byte is written: 0755 becomes 0644, and if the mode can't be read or
  // changed, no content is stored. Without a stream the file stays empty and the call still
  // succeeds.
  bool ok = fstat(fd, &st) == 0 && ((st.st_mode & 0111) == 0 || fchmod(fd, st.st_mode & 07777 & ~0111) == 0);
  if (ok && m_stream) {
    LARGE_INTEGER zero{};
    // Back to the start, since the stream may have been read before, for instance by an earlier
    // store.
    m_stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    BYTE buffer[256];
    for (;;) {
      ULONG read = 0;
      if (FAILED(m_stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
      if (!kel::WriteAll(fd, buffer, read)) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  return ok;
}

CString CDropFile::StoreStreamPath(const CString& folder) {
  if (IsEmptyStream()) return CString();
  // The name is the source's own text, so folders are cut off first: "..\..\x.txt" goes on as
  // "x.txt". Only then is it turned into a document file name, and an empty result stops the
  // store.
  const CString name = QelDataMan::DocFileNameFromOutside(CString(BaseName(m_name, false)));
  if (name.IsEmpty()) return CString();
  const CString path = CFile::GetNewFilePos(folder.GetString(), name.GetString());
  if (path.IsEmpty()) return CString();
  return StoreStreamFile(path) ? path : CString();
}

bool CollectVirtualFiles(IDataObject* data, std::list<CDropFile>& files) {
  files.clear();
  // The ANSI descriptor is only tried when the wide one gave no entry, so a source that offers
  // both does not list its files twice.
  for (bool wide : {true, false}) {
    std::string block;
    if (!GetBytes(data, RegisterClipboardFormatW(wide ? CFSTR_FILEDESCRIPTORW : CFSTR_FILEDESCRIPTORA), block))
      continue;
    const std::vector<CString> names = DescriptorNames(block, wide);
    for (size_t i = 0; i < names.size(); ++i) {
      // Built in place and given its stream afterwards, because copying a CDropFile drops the
      // stream.
      files.emplace_back(names[i]);
      // The contents are asked for by position: record i of the descriptor belongs to index i.
      // Skipping a record must therefore not shift the numbering.
      FORMATETC fe = Fe(RegisterClipboardFormatW(CFSTR_FILECONTENTS), static_cast<LONG>(i), TYMED_ISTREAM);
      CStgMedium medium;
      if (data->GetData(&fe, &medium) != S_OK) continue;  // stays, without a stream
      // An answer that succeeds but holds no stream removes the entry just added, unlike a failed
      // request, which leaves the name in the list.
      _com_ptr_t<IStream> stream = medium.GetStream();
      if (stream)
        files.back().SetStream(stream);
      else
        files.pop_back();
    }
    if (!files.empty()) break;
  }
  return !files.empty();
}

DWORD COleDropTargetFiles::DragEnter(IDataObject* data, DWORD, POINTL&) {
  return m_hdrop.IsPresent(data) || Present(data, RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORA)) ||
                 Present(data, RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW))
             ? DROPEFFECT_LINK
             : 0;
}

bool COleDropTargetFiles::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD*) {
  std::list<CDropFile> files;
  std::list<CString> paths;
  // Real paths win over virtual files. Their entries carry no stream, so the callback has to use
  // the name as a path.
  if (m_hdrop.GetFiles(data, paths)) {
    for (const CString& p : paths) files.emplace_back(p);
  } else if (!CollectVirtualFiles(data, files)) {
    return false;
  }
  OnDropFiles(files, point, keyState);
  return true;
}

COleDropTargetURL::COleDropTargetURL() : m_cfUrl(RegisterClipboardFormatW(u"UniformResourceLocator")) {}

bool COleDropTargetURL::GetUrls(IDataObject* data, std::list<CURL>& urls) {
  urls.clear();
  std::string bytes;
  // When this format is present it decides alone: an empty address ends in false, without a look
  // at dropped files.
  if (GetBytes(data, m_cfUrl, bytes)) {
    const std::u16string url = kel::AnsiToUtf16(std::string_view(bytes.data(), strnlen(bytes.data(), bytes.size())));
    if (!url.empty()) urls.emplace_back(CString(url), CString(url));
    return !urls.empty();
  }
  std::list<CString> paths;
  if (!m_hdrop.GetFiles(data, paths)) return false;
  CUrlTool tool;
  for (const CString& path : paths) {
    CString url;
    // Files that do not resolve are skipped, so a mixed drop gives only its shortcuts. The title
    // is the file name without extension: "C:\Links\News.url" is shown as "News".
    if (tool.ResolveInternetShortcut(path.GetString(), url)) urls.emplace_back(url, CString(BaseName(path, true)));
  }
  return !urls.empty();
}

DWORD COleDropTargetURL::DragEnter(IDataObject* data, DWORD, POINTL&) {
  // Reads the data already here, because a file list alone does not tell whether any of the files
  // is a shortcut.
  std::list<CURL> scratch;
  return GetUrls(data, scratch) ? DROPEFFECT_LINK : 0;
}

bool COleDropTargetURL::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD*) {
  std::list<CURL> urls;
  if (GetUrls(data, urls)) OnDropUrls(urls, point, keyState);
  return true;
}

OutlookSelectionSource SetOutlookSelectionSource(OutlookSelectionSource source) {
  std::lock_guard<std::mutex> guard(g_outlookLock);
  // Gives back the previous source, so a caller can restore it later; an empty function
  // uninstalls.
  return std::exchange(Outlook(), std::move(source));
}

COleDropTargetOutlook::COleDropTargetOutlook()
    : m_cfSourceFolder(RegisterClipboardFormatW(u"RenPrivateSourceFolder")),
      m_cfMessages(RegisterClipboardFormatW(u"RenPrivateMessages")) {}

DWORD COleDropTargetOutlook::DragEnter(IDataObject* data, DWORD, POINTL&) {
  // The folder format marks the drag as Outlook's, and the descriptor supplies the names that Drop
  // matches against the selection, so both are needed.
  return Present(data, m_cfSourceFolder) && (Present(data, RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORA)) ||
                                             Present(data, RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW)))
             ? DROPEFFECT_LINK
             : 0;
}

bool COleDropTargetOutlook::NameMatchesSubject(const CString& name, const CString& subject) {
  if (!kel::EndsWithNoCase(name.View(), u".msg")) return false;
  std::u16string cleaned = subject.Str();
  // One blank per character, with runs kept: "Re: v1.2?" becomes "Re  v1 2 " and matches "Re  v1 2
  // .msg". Collapsing or trimming blanks would break the comparison.
  for (char16_t& c : cleaned)
    if (std::u16string_view(u"*=[]\\|;:?/\"<>,.\n\r").find(c) != std::u16string_view::npos) c = u' ';
  const std::u16string base = BaseName(name, true);
  return kel::CompareNoCase(base, cleaned) == 0 || (cleaned.empty() && kel::CompareNoCase(base, u"Untitled") == 0);
}

namespace {

// Reads the property by name through IDispatch, without Outlook's type library. Any failure gives
// an empty text, which the caller can't tell from an empty subject.
CString SubjectOf(IDispatch* item) {
  if (!item) return CString();
  // A writable array, because GetIDsOfNames takes non-const strings.
  OLECHAR name[] = u"Subject";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  if (FAILED(item->GetIDsOfNames(GUID_NULL, names, 1, 0, &id))) return CString();
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  _variant_t value;
  if (FAILED(item->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr))) return CString();
  if (value.vt != VT_BSTR || !value.bstrVal) return CString();
  return CString(std::u16string(value.bstrVal, SysStringLen(value.bstrVal)));
}

}  // namespace

bool COleDropTargetOutlook::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD*) {
  OutlookSelectionSource source;
  {
    // Only the copy is made under the lock. The source runs after it is released, as one that
    // called SetOutlookSelectionSource would otherwise block on the mutex its own thread holds.
    std::lock_guard<std::mutex> guard(g_outlookLock);
    source = Outlook();
  }
  std::vector<_com_ptr_t<IDispatch>> selection;
  if (!source || !source(selection)) {
    ShowInfo(1550);
    return false;
  }
  std::vector<_com_ptr_t<IDispatch>> matched;
  for (bool wide : {true, false}) {
    std::string block;
    if (!GetBytes(data, RegisterClipboardFormatW(wide ? CFSTR_FILEDESCRIPTORW : CFSTR_FILEDESCRIPTORA), block))
      continue;
    size_t k = 0;
    for (const CString& name : DescriptorNames(block, wide)) {
      if (k >= selection.size()) break;
      if (!kel::EndsWithNoCase(name.View(), u".msg")) continue;
      // Walks names and selection side by side and moves on in the selection only after a match,
      // so both must be in the same order. With "A.msg", "B.msg" and a selection of B alone, the
      // first name is passed over and the second matches.
      if (NameMatchesSubject(name, SubjectOf(selection[k].GetInterfacePtr()))) matched.push_back(selection[k++]);
    }
    if (!matched.empty()) break;
  }
  if (matched.empty()) return false;
  OnDropOutlookItems(matched, point, keyState);
  return true;
}

COleDropTargetIMsg::COleDropTargetIMsg() : m_cfMessage(RegisterClipboardFormatW(u"Internet Message (rfc822/rfc1522)")) {}

DWORD COleDropTargetIMsg::DragEnter(IDataObject* data, DWORD, POINTL&) {
  return Present(data, m_cfMessage) ? DROPEFFECT_LINK : 0;
}

bool COleDropTargetIMsg::Drop(IDataObject* data, DWORD keyState, POINTL, DWORD*) {
  if (!data) return false;
  // Asks for a stream, so GetBytes, which accepts only global memory, can't be used here.
  FORMATETC fe = Fe(m_cfMessage, -1, TYMED_ISTREAM);
  CStgMedium medium;
  if (data->GetData(&fe, &medium) != S_OK) return false;
  _com_ptr_t<IStream> stream = medium.GetStream();
  if (!stream) return false;
  OnDropMessage(stream, keyState);
  return true;
}

COleDropTargetOutlExp::COleDropTargetOutlExp() : m_cfMessages(RegisterClipboardFormatW(u"Outlook Express Messages")) {}

DWORD COleDropTargetOutlExp::DragEnter(IDataObject* data, DWORD, POINTL&) {
  // Insists on the ANSI descriptor, although CollectVirtualFiles will prefer a wide one if the
  // source offers that too.
  return Present(data, m_cfMessages) && Present(data, RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORA))
             ? DROPEFFECT_LINK
             : 0;
}

bool COleDropTargetOutlExp::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD*) {
  std::list<CDropFile> files;
  if (!CollectVirtualFiles(data, files)) return false;
  OnDropFiles(files, point, keyState);
  return true;
}

}  // namespace OleDropTarget

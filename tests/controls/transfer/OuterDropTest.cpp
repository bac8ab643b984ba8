// Drops from outside: file lists, virtual files, internet shortcuts and URLs, Outlook
// mails matched by subject.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>

#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "platform/paths/FileIO.h"
#include "platform/win/GlobalMemory.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace OleDropTarget;

// A data object offering blocks by format and streams by (format, lindex).
class TestData final : public kel::com::ComObject<IDataObject> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDataObject); }
  // Formats are later enumerated in the order they were put.
  void Put(UINT format, std::string bytes) {
    blocks[format] = std::move(bytes);
    order.push_back(format);
  }
  void PutStream(UINT format, LONG lindex, std::string bytes) {
    streams[{format, lindex}] = std::move(bytes);
    // Several streams share one format and differ by lindex, so the format is listed once.
    if (std::find(order.begin(), order.end(), format) == order.end()) order.push_back(format);
  }
  HRESULT GetData(FORMATETC* fe, STGMEDIUM* m) override {
    // A null pUnkForRelease means that the receiver frees the medium itself.
    m->pUnkForRelease = nullptr;
    auto s = streams.find({fe->cfFormat, fe->lindex});
    if (s != streams.end() && (fe->tymed & TYMED_ISTREAM)) {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, s->second.size());
      std::memcpy(GlobalLock(block), s->second.data(), s->second.size());
      GlobalUnlock(block);
      m->tymed = TYMED_ISTREAM;
      // TRUE hands the memory block to the stream, which frees it with its last release; it must
      // not be freed here as well.
      return CreateStreamOnHGlobal(block, TRUE, &m->pstm);
    }
    auto b = blocks.find(fe->cfFormat);
    // The caller must accept global memory too: a known format asked for in another medium is
    // refused.
    if (b == blocks.end() || !(fe->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = GlobalAlloc(GMEM_MOVEABLE, b->second.size());
    std::memcpy(GlobalLock(m->hGlobal), b->second.data(), b->second.size());
    GlobalUnlock(m->hGlobal);
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Looks at the blocks only. Contents put as streams are refused here and have to be asked for
  // through GetData.
  HRESULT QueryGetData(FORMATETC* fe) override { return blocks.count(fe->cfFormat) ? S_OK : DV_E_FORMATETC; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    std::vector<FORMATETC> fes;
    for (UINT f : order) fes.push_back({static_cast<CLIPFORMAT>(f), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    return SHCreateStdEnumFmtEtc(static_cast<UINT>(fes.size()), fes.data(), out);
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  std::map<UINT, std::string> blocks;
  std::map<std::pair<UINT, LONG>, std::string> streams;
  std::vector<UINT> order;
};

// Low byte first, whatever the host's byte order: 20 becomes 14 00 00 00.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Builds a CF_HDROP block: a header of five 32-bit values, 20 bytes, whose first is the offset of
// the list and whose last says whether the names are UTF-16. A larger start leaves zero bytes
// between header and list, as a longer header would.
std::string HDrop(const std::vector<std::u16string>& paths, bool wide, uint32_t start = 20) {
  std::string out = Le32(start) + Le32(0) + Le32(0) + Le32(0) + Le32(wide ? 1 : 0);
  out.resize(start, '\0');
  for (const auto& p : paths) out += wide ? kel::Utf16ToLeBytes(p) + std::string(2, '\0') : kel::Utf16ToAnsi(p) + '\0';
  // Each name has its own terminator; one more empty name ends the list.
  out += wide ? std::string(2, '\0') : std::string(1, '\0');
  return out;
}

// Builds a file group descriptor: a 32-bit count followed by one fixed-size record per name.
std::string Descriptor(const std::vector<std::u16string>& names, bool wide) {
  // The name follows 72 bytes of other fields and has room for 260 characters: 72 + 520 is 592 for
  // UTF-16, 72 + 260 is 332 for 8-bit text. A name must stay below 260 so that a zero is left to
  // end it.
  const size_t record = wide ? 592 : 332;
  std::string out = Le32(static_cast<uint32_t>(names.size()));
  for (const auto& n : names) {
    std::string r(record, '\0');
    const std::string bytes = wide ? kel::Utf16ToLeBytes(n) : kel::Utf16ToAnsi(n);
    std::memcpy(r.data() + 72, bytes.data(), bytes.size());
    out += r;
  }
  return out;
}

TEST(OuterDrop, FileListsAreReadInsideTheirBlock) {
  // The damaged blocks each break one rule. The cut at 20 leaves an offset that equals the block
  // size, an offset of 4 points into the header, and 3 bytes cannot even hold the offset. The cut
  // at 25 keeps "/a" with its zero but only "/b" of the second name, so that unterminated name is
  // dropped and the first one stays.
  struct Case {
    const char* what;
    std::string block;
    std::vector<std::u16string> paths;
  } cases[] = {
      {"wide", HDrop({u"/a/ü.txt", u"/b"}, true), {u"/a/ü.txt", u"/b"}},
      {"ansi", HDrop({u"/a/ü.txt"}, false), {u"/a/ü.txt"}},
      {"list after a longer header", HDrop({u"/c"}, true, 28), {u"/c"}},
      {"list starting past the block", HDrop({u"/c"}, true).substr(0, 20) + "", {}},
      {"offset inside the header", Le32(4) + std::string(16, '\0') + "/x", {}},
      {"last name cut off", HDrop({u"/a", u"/bbbb"}, false).substr(0, 25), {u"/a"}},
      {"short block", std::string("\x14\0\0", 3), {}},
  };
  for (const Case& c : cases) {
    std::list<CString> files;
    // The size is passed separately because the list's own end mark may be missing; reading has to
    // stop at the block's end.
    CHDropFormatEtc::GetFiles(reinterpret_cast<const BYTE*>(c.block.data()), c.block.size(), files);
    std::vector<std::u16string> got;
    for (const CString& f : files) got.push_back(f.Str());
    EXPECT_EQ(got, c.paths) << c.what;
  }
}

struct FilesTarget : COleDropTargetFiles {
  bool OnDropFiles(std::list<CDropFile>& files, POINTL&, DWORD) override {
    for (CDropFile& f : files) {
      names.push_back(f.GetName().Str());
      // Tells a file that exists on disk from one whose content comes as a stream.
      streams.push_back(!f.IsEmptyStream());
      // Streams are stored inside the callback, while the drop is still going on, and only when a
      // test has set a folder.
      if (!folder.IsEmpty()) stored.push_back(f.StoreStreamPath(folder).Str());
    }
    return true;
  }
  std::vector<std::u16string> names, stored;
  std::vector<bool> streams;
  CString folder;
};

TEST(OuterDrop, ExplorerFilesComeWithoutStreamsAndVirtualFilesFromTheUnicodeDescriptor) {
  // The false makes the smart pointer take over the new object's reference without adding another,
  // so the object goes away with the pointer.
  _com_ptr_t<TestData> explorer(new TestData(), false);
  explorer->Put(CF_HDROP, HDrop({u"/x/one.txt", u"/x/two.txt"}, true));
  FilesTarget target;
  POINTL pt{0, 0};
  // DragEnter comes before Drop, as in a real drag, and no modifier keys are held.
  EXPECT_EQ(target.DragEnter(explorer.GetInterfacePtr(), 0, pt), static_cast<DWORD>(DROPEFFECT_LINK));
  ASSERT_TRUE(target.Drop(explorer.GetInterfacePtr(), 0, pt, nullptr));
  EXPECT_EQ(target.names, (std::vector<std::u16string>{u"/x/one.txt", u"/x/two.txt"}));
  EXPECT_EQ(target.streams, (std::vector<bool>{false, false}));

  const std::string folder = kel::test::NewTempDir("drop");
  _com_ptr_t<TestData> mail(new TestData(), false);
  const UINT contents = RegisterClipboardFormatW(CFSTR_FILECONTENTS);
  // Both names end in a.txt, and the second also tries to climb out of the folder. The 8-bit
  // descriptor offers another name, so "ansi.txt" in the result would show that the wrong one was
  // read.
  mail->Put(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW), Descriptor({u"a.txt", u"..\\..\\a.txt"}, true));
  mail->Put(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORA), Descriptor({u"ansi.txt"}, false));
  mail->PutStream(contents, 0, "first");
  // The lindex is the file's place in the descriptor, so "second" belongs to the second name.
  mail->PutStream(contents, 1, "second");
  FilesTarget virtuals;
  virtuals.folder = CString::FromUtf8(folder);
  EXPECT_EQ(virtuals.DragEnter(mail.GetInterfacePtr(), 0, pt), static_cast<DWORD>(DROPEFFECT_LINK));
  ASSERT_TRUE(virtuals.Drop(mail.GetInterfacePtr(), 0, pt, nullptr));
  // GetName returns the name as the source sent it, path parts included. Staying inside the folder
  // is the work of StoreStreamPath, so code that builds a path from GetName gets no such limit.
  EXPECT_EQ(virtuals.names, (std::vector<std::u16string>{u"a.txt", u"..\\..\\a.txt"}));
  ASSERT_EQ(virtuals.stored.size(), 2u);
  // Two files with the same last name part must not overwrite each other.
  EXPECT_NE(virtuals.stored[0], virtuals.stored[1]);
  for (const auto& path : virtuals.stored) {
    EXPECT_EQ(kel::Utf16ToUtf8(path).rfind(folder, 0), 0u) << kel::Utf16ToUtf8(path);  // inside the folder
  }
  std::string bytes;
  ASSERT_TRUE(kel::ReadWholeFile(kel::Utf16ToUtf8(virtuals.stored[1]), &bytes));
  EXPECT_EQ(bytes, "second");

  _com_ptr_t<TestData> nothing(new TestData(), false);
  // Three wide records need 4 + 3 * 592 = 1780 bytes, but the block has 104. The count is not
  // believed, and the drop fails as a whole.
  nothing->Put(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW), Le32(3) + std::string(100, '\0'));  // too short
  EXPECT_FALSE(FilesTarget().Drop(nothing.GetInterfacePtr(), 0, pt, nullptr));
}

// Dropped content written over a file that was there takes the new bytes and never
// keeps an execute bit.
TEST(OuterDrop, AStoredStreamNeverKeepsAnExecuteBit) {
  const std::string folder = kel::test::NewTempDir("dropexec");
  const std::string path = folder + "/run.sh";
  // The old file can be executed, so a store that kept its mode would fail the last check.
  ASSERT_TRUE(kel::WriteFileReplacing(path, "old", 0755));
  IStream* raw = nullptr;
  // With a null handle the stream allocates its own memory and, because of TRUE, frees it on its
  // last release.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
  _com_ptr_t<IStream> stream(raw, false);
  const std::string content = "#!/bin/sh\necho new\n";
  ULONG written = 0;
  // Writing leaves the stream position at the end, so the store has to go back to the start to
  // find any content.
  ASSERT_EQ(stream->Write(content.data(), static_cast<ULONG>(content.size()), &written), S_OK);
  CDropFile file(u"run.sh");
  file.SetStream(stream);
  ASSERT_TRUE(file.StoreStreamFile(CString::FromUtf8(path)));
  std::string bytes;
  ASSERT_TRUE(kel::ReadWholeFile(path, &bytes));
  EXPECT_EQ(bytes, content);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask covers the execute bits of owner, group and others.
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

struct UrlTarget : COleDropTargetURL {
  bool OnDropUrls(std::list<CURL>& urls, POINTL&, DWORD) override {
    for (const CURL& u : urls) got.emplace_back(u.m_url.Str(), u.m_title.Str());
    return true;
  }
  std::vector<std::pair<std::u16string, std::u16string>> got;
};

TEST(OuterDrop, ShortcutsBecomeUrlsTitledByTheirName) {
  const std::string folder = kel::test::NewTempDir("url");
  kel::test::WriteFile(folder + "/Kelmir Home.url", "[InternetShortcut]\r\nURL=http://example.invalid/home\r\n");
  // This file has a URL line too but no .url extension, so it must add nothing to the result.
  kel::test::WriteFile(folder + "/notes.txt", "URL=http://no.invalid/\r\n");
  _com_ptr_t<TestData> files(new TestData(), false);
  files->Put(CF_HDROP, HDrop({kel::Utf8ToUtf16(folder + "/Kelmir Home.url"), kel::Utf8ToUtf16(folder + "/notes.txt")}, true));
  UrlTarget target;
  POINTL pt{0, 0};
  EXPECT_EQ(target.DragEnter(files.GetInterfacePtr(), 0, pt), static_cast<DWORD>(DROPEFFECT_LINK));
  target.Drop(files.GetInterfacePtr(), 0, pt, nullptr);
  EXPECT_EQ(target.got, (std::vector<std::pair<std::u16string, std::u16string>>{
                            {u"http://example.invalid/home", u"Kelmir Home"}}));
  _com_ptr_t<TestData> browser(new TestData(), false);
  // The explicit length keeps the bytes behind the zero: 17 for the address, 1 for the zero and 4
  // for "junk". The address has to end at the zero, not at the block's end.
  browser->Put(RegisterClipboardFormatW(u"UniformResourceLocator"), std::string("http://b.invalid/\0junk", 22));
  UrlTarget direct;
  direct.Drop(browser.GetInterfacePtr(), 0, pt, nullptr);
  // A bare address has no file name to take a title from, so it serves as its own title.
  EXPECT_EQ(direct.got, (std::vector<std::pair<std::u16string, std::u16string>>{
                            {u"http://b.invalid/", u"http://b.invalid/"}}));
}

TEST(OuterDrop, OutlookNamesMatchSubjectsWithForbiddenCharactersAsBlanks) {
  // The subject's forbidden characters become blanks before the comparison, so "Re: budget" is
  // looked for as "Re  budget" with two blanks. A file name that still has its colon therefore
  // does not match. Case is ignored, the name must end in .msg, and "Untitled" stands for an empty
  // subject.
  struct Case {
    const char16_t* name;
    const char16_t* subject;
    bool match;
  } cases[] = {
      {u"Re  budget.msg", u"Re: budget", true},  {u"Re: budget.msg", u"Re: budget", false},
      {u"Untitled.msg", u"", true},              {u"RE  BUDGET.MSG", u"re: budget", true},
      {u"Re  budget.txt", u"Re: budget", false}, {u"a b c.msg", u"a?b/c", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(COleDropTargetOutlook::NameMatchesSubject(c.name, c.subject), c.match) << kel::Utf16ToUtf8(c.name);
}

TEST(OuterDrop, OutlookExpressShowsCopyAndOutlookNeedsARunningOutlook) {
  struct OutlExp : COleDropTargetOutlExp {
    bool OnDropFiles(std::list<CDropFile>&, POINTL&, DWORD) override { return true; }
  } oe;
  POINTL pt{0, 0};
  // No DragEnter came first: the copy effect does not depend on having seen a data object.
  EXPECT_EQ(oe.DragOver(0, pt), static_cast<DWORD>(DROPEFFECT_COPY));
  struct Outlook : COleDropTargetOutlook {
    bool OnDropOutlookItems(std::vector<_com_ptr_t<IDispatch>>&, POINTL&, DWORD) override { return true; }
  } ol;
  _com_ptr_t<TestData> data(new TestData(), false);
  // The folder format and a .msg name are enough for DragEnter to accept the drag; no Outlook is
  // asked at that point.
  data->Put(RegisterClipboardFormatW(u"RenPrivateSourceFolder"), "x");
  data->Put(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW), Descriptor({u"Hi.msg"}, true));
  EXPECT_EQ(ol.DragEnter(data.GetInterfacePtr(), 0, pt), static_cast<DWORD>(DROPEFFECT_LINK));
  // With no selection source there are no items to match against the names, so the drop fails
  // although DragEnter accepted it.
  SetOutlookSelectionSource(nullptr);
  EXPECT_FALSE(ol.Drop(data.GetInterfacePtr(), 0, pt, nullptr));
}

}  // namespace

// Document records: links relative to a theme's data folder and its slot folders,
// identities and chunk digests of the files, state bits, storing with change
// records, copies, and names from the server that must stay plain file names inside
// the data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/FileStream.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs document records against a real database and real folders on disk. The fixture logs a
// manager into the first of two themes; a typical test adds an article row, gives the document a
// name or link, writes the file where the link resolves, lets UpdateRelease take in digest, size
// and date, and stores the result with Update. The order counts, because UpdateRelease reads the
// file as it is at that moment and later slot choices depend on rows and files already present.
// Expected digests are computed here from the raw bytes, independently of the record.
CString Identity(const std::string& bytes) {
  CMD5 digest;
  digest.Update(bytes.data(), bytes.size());
  return BinaryToString(digest, 16);
}

// Stored links use backslashes; this form can be compared with the std::string paths of the tests
// and passed to POSIX calls.
std::string Posix(const CString& path) { return kel::ToPosixPath(path); }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Writes a file, making its folder first.
void Put(const std::string& path, const std::string& bytes) {
  CFile::CreateDirForNewFile(kel::FromPosixPath(path));
  WriteFile(path, bytes);
}

// The protected operation of the synchronisation, for the tests.
class SyncedDoc : public MDocInfoBase {
 public:
  // MPManHandler is a virtual base, so the most derived class has to initialise it itself; the
  // initialiser inside MDocInfoBase is ignored for this object.
  explicit SyncedDoc(const MManager* man) : MPManHandler(man), MDocInfoBase(man) {}
  using MDocInfoBase::ProcessPathDuringSync;
};

TEST(DocInfoBinder, ANewRowIsMarkedForUploadAndEmpty) {
  MDocInfoBinder row;
  EXPECT_TRUE(row.IsUpload());
  EXPECT_FALSE(row.IsOrdered());
  EXPECT_TRUE(row.IsEmpty());
  EXPECT_TRUE(row.IsEmptyFileName());
  row.SetPath(u"a.txt");
  EXPECT_FALSE(row.IsEmptyFileName());
  // The name is cleared again so that the article number alone must make the row count as not
  // empty.
  row.SetPath(u"");
  row.SetArtID(3);
  EXPECT_FALSE(row.IsEmpty());
  EXPECT_EQ(CString(MDocInfoBinder::GetTableName()), CString(u"DocInfo"));
}

// Two themes with data folders of their own; logged into the first.
class DocInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = OpenManager();
    data = NewTempDir("T1");
    data2 = NewTempDir("T2");
    outside = NewTempDir("outside");
    theme = AddThemeRow(m.Dao(), u"One", kel::FromPosixPath(data));
    theme2 = AddThemeRow(m.Dao(), u"Two", kel::FromPosixPath(data2));
    // The role refers to the theme by number, so it can be added only after AddThemeRow has
    // returned one, and it is in place before the login. The second theme gets no role; tests
    // reach it through its articles.
    m.Dao().Execute(CString(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, IsPersonal) VALUES (") + sitoa(theme) +
                    u", 'Me', 1, 1)");
    m->Login(theme, false);
  }
  // Adds an article row and returns its new number, which a document then uses as its own key. The
  // theme is a parameter so that a document can belong to a theme other than the one logged into.
  long AddArticle(long themeId) {
    MRecordImpl<MArticleBinderData, 0, 1> rec(m.get());
    rec.ArtTheme = static_cast<LONG>(themeId);
    rec.ArtTitle = u"Document";
    return rec.Update(0);
  }
  // The document has an article and a travelling name but no link yet. Its DocInfo row does not
  // exist until the test calls Update.
  MDocInfoBase NewDoc(const CString& name) {
    MDocInfoBase doc(m.get());
    doc.SetArtID(AddArticle(theme));
    doc.SetPath(name);
    return doc;
  }
  long Count(const CString& sql) { return QueryValue(m.Dao(), sql).Long(); }

  Manager m;
  std::string data, data2, outside;
  long theme = 0, theme2 = 0;
};

TEST_F(DocInfoTest, RelativeLinksResolveOnlyInsideTheDataFolder) {
  // The link name lies inside the data folder but leads out of it, so a check on the text of the
  // path alone would accept .\escape\secret.txt.
  ASSERT_EQ(symlink(outside.c_str(), (data + "/escape").c_str()), 0);
  struct Case {
    CString link;
    std::string expected;  // empty: no path
  };
  // A link may climb as long as it ends inside: .\Sub\..\a.txt becomes a.txt in the data folder.
  // Links that end outside, and those that name the folder itself or nothing, give an empty path.
  const Case cases[] = {
      {u".\\report.doc", data + "/report.doc"},
      {u".\\Slot1\\a.txt", data + "/Slot1/a.txt"},
      {u"./Sub/a.txt", data + "/Sub/a.txt"},
      {u".\\Sub\\..\\a.txt", data + "/a.txt"},
      {u".\\..\\T1-neighbour.txt", ""},
      {u".\\..\\..\\..\\etc\\passwd", ""},
      {u".\\escape\\secret.txt", ""},
      {u".", ""},
      {u".\\", ""},
      {u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.ToUtf8());
    MDocInfoBase doc(m.get());
    doc.SetFileName(c.link);
    EXPECT_EQ(Posix(doc.GetDocLink()), c.expected);
  }
  MDocInfoBase absolute(m.get());
  // Both a POSIX path and a drive letter path count as absolute, whatever the platform, and
  // neither is checked against the data folder.
  for (const char16_t* link : {u"/srv/files/a.txt", u"E:\\x\\a.txt"}) {
    absolute.SetFileName(link);
    EXPECT_EQ(absolute.GetDocLink(), CString(link)) << "an absolute link is returned as stored";
  }
}

TEST_F(DocInfoTest, LinksInsideTheDataFolderAreStoredRelativeOthersAbsolute) {
  Put(data + "/Sub/a.txt", "alpha");
  MDocInfoBase doc(m.get());
  // Unlike SetFileName, which stores the link as given, SetDocLink works out the stored form,
  // takes the travelling name from the last path component and refreshes the release data.
  doc.SetDocLink(kel::FromPosixPath(data + "/Sub/a.txt"));
  EXPECT_EQ(doc.GetFileName(), CString(u".\\Sub\\a.txt"));
  EXPECT_EQ(doc.GetPath(), CString(u"a.txt"));
  EXPECT_TRUE(doc.IsChanged());
  EXPECT_TRUE(doc.IsReleaseChanged()) << "a new name";
  EXPECT_EQ(Posix(doc.GetDocLink()), data + "/Sub/a.txt");
  // The file's release data come with the link.
  EXPECT_EQ(doc.GetMD5Release(), Identity("alpha"));
  EXPECT_EQ(doc.GetServerSize(), 5);
  EXPECT_DOUBLE_EQ(doc.GetDate(), static_cast<double>(CFile(doc.GetDocLink()).GetModifyTime()));

  // No b.txt exists on disk; the link and the name are recorded all the same.
  doc.SetDocLink(u"b.txt");
  EXPECT_EQ(doc.GetFileName(), CString(u".\\b.txt")) << "a bare name lies in the data folder";
  EXPECT_EQ(doc.GetPath(), CString(u"b.txt"));

  Put(outside + "/c.txt", "gamma");
  doc.SetDocLink(kel::FromPosixPath(outside + "/c.txt"));
  EXPECT_EQ(Posix(doc.GetFileName()), outside + "/c.txt");
  EXPECT_EQ(doc.GetPath(), CString(u"c.txt"));
  doc.SetDocLink(u"E:\\x\\d.txt");
  EXPECT_EQ(doc.GetFileName(), CString(u"E:\\x\\d.txt"));
  EXPECT_EQ(doc.GetPath(), CString(u"d.txt"));
  // This builds "..\<outside folder>\c.txt". It resolves from the data folder because both
  // temporary folders share a parent.
  doc.SetDocLink(CString(u"..\\") + kel::FromPosixPath(outside.substr(outside.rfind('/') + 1)) + u"\\c.txt");
  EXPECT_EQ(Posix(doc.GetFileName()), outside + "/c.txt") << "a relative way out of the folder is stored in full";
  EXPECT_EQ(doc.GetPath(), CString(u"c.txt"));

  doc.CleanDocLink();
  EXPECT_TRUE(doc.GetFileName().IsEmpty());
  EXPECT_TRUE(doc.GetMD5Release().IsEmpty());
  EXPECT_EQ(doc.GetDate(), 0.0);
  EXPECT_EQ(doc.GetPath(), CString(u"c.txt")) << "the travelling name stays";
}

TEST_F(DocInfoTest, DocumentsOfTheSameNameTakeNumberedSlots) {
  // Every round has to write its file and store its row, since that is what makes the next round
  // find the place taken. The first document gets the data folder itself, the second Slot1 and the
  // third Slot2.
  const std::vector<CString> expected = {u".\\a.txt", u".\\Slot1\\a.txt", u".\\Slot2\\a.txt"};
  for (const CString& link : expected) {
    MDocInfoBase doc = NewDoc(u"a.txt");
    CString path = doc.CreateDocLink();
    EXPECT_EQ(doc.GetFileName(), link);
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_TRUE(CFile(CFile(path).GetFullPath()).IsDirectory()) << "the slot folder is made";
    Put(Posix(path), "x");
    doc.Update(0, nullptr, false);
  }
  // Slots are counted per file name: b.txt still fits into the data folder although three
  // documents named a.txt exist.
  MDocInfoBase other = NewDoc(u"b.txt");
  EXPECT_EQ(other.CreateDocLink(), kel::FromPosixPath(data + "/b.txt"));
  EXPECT_EQ(other.CreateDocLink(), kel::FromPosixPath(data + "/b.txt")) << "a link is kept";

  // A free slot is found also when the numbers recorded are taken by other files.
  Put(data + "/Slot3/a.txt", "not ours");
  // The rows account for the data folder, Slot1 and Slot2, so Slot3 would be next. The file lying
  // there has no row, and only a look at the disk leads on to Slot4.
  MDocInfoBase fourth = NewDoc(u"a.txt");
  fourth.TakeNewSlot();
  EXPECT_EQ(fourth.GetFileName(), CString(u".\\Slot4\\a.txt"));
}

TEST_F(DocInfoTest, ChunkDigestsCoverEveryChunkOf256KiB) {
  const int64_t chunkSize = CMD5::kChunkSize;
  ASSERT_EQ(chunkSize, 262144);
  // The sizes sit on the chunk borders. With 262144 bytes per chunk they give 0, 1, 1, 2 and 3
  // chunks: an empty file has none, one byte past a full chunk opens a second, and the last size
  // leaves 7 bytes for the third.
  for (int64_t size : {int64_t{0}, int64_t{1}, chunkSize, chunkSize + 1, 2 * chunkSize + 7}) {
    SCOPED_TRACE(size);
    std::string bytes(static_cast<size_t>(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    MDocInfoBase doc = NewDoc(u"big.bin");
    Put(Posix(doc.CreateDocLink()), bytes);
    ASSERT_TRUE(doc.UpdateRelease(true, true));
    EXPECT_EQ(doc.GetMD5Release(), Identity(bytes));
    const std::vector<CString>& chunks = doc.GetCalculatedChunks();
    ASSERT_EQ(static_cast<int64_t>(chunks.size()), (size + chunkSize - 1) / chunkSize);
    // substr stops at the end of the data, so the last digest covers just the remaining bytes,
    // without padding.
    for (size_t i = 0; i < chunks.size(); ++i)
      EXPECT_EQ(chunks[i], Identity(bytes.substr(i * chunkSize, chunkSize))) << "chunk " << i;
    EXPECT_EQ(doc.GetServerSize(), size);
    doc.Update(0, nullptr, false);
  }
}

TEST_F(DocInfoTest, ReleaseDataFollowTheFile) {
  MDocInfoBase doc = NewDoc(u"r.txt");
  const std::string path = Posix(doc.CreateDocLink());
  Put(path, "first");
  doc.SetMD5Server(Identity("server"));
  // The file exists, but the record holds no date or digest of it yet, so both comparisons with
  // the disk report a difference.
  EXPECT_TRUE(doc.IsReleaseDateChng());
  EXPECT_TRUE(doc.IsReleaseChng());

  // With false as the first argument the file is read only if its date differs from the recorded
  // one; true forces the reading. Tests that look at chunk digests pass true as the second.
  ASSERT_TRUE(doc.UpdateRelease(false, false));
  EXPECT_EQ(doc.GetMD5Release(), Identity("first"));
  EXPECT_EQ(doc.GetMD5Downl(), Identity("server")) << "an empty download identity takes the server's";
  EXPECT_TRUE(doc.IsReleaseChanged()) << "differs from the server's";
  EXPECT_TRUE(doc.IsChanged());
  // IsReleaseDateChng and IsReleaseChng compare the record with the file on disk, so they turn
  // false once UpdateRelease has caught up. IsReleaseChanged is the outcome of the last update and
  // stays true here.
  EXPECT_FALSE(doc.IsReleaseDateChng());
  EXPECT_FALSE(doc.IsReleaseChng());
  EXPECT_TRUE(doc.IsDownloadChng());
  EXPECT_FALSE(doc.UpdateRelease(false, false)) << "the file's date did not move";

  ASSERT_TRUE(doc.UpdateRelease(true, false));
  EXPECT_FALSE(doc.IsReleaseChanged()) << "same content";

  Put(path, "second");
  // Two quick writes can leave the same modification time, and an unforced UpdateRelease goes by
  // the date. Moving it forward makes the change certain to be noticed.
  CFile(kel::FromPosixPath(path)).SetModifyTime(doc.GetDate() + 0.5);
  EXPECT_TRUE(doc.IsReleaseDateChng());
  EXPECT_TRUE(doc.IsReleaseChng());
  // Both calls read the current file, although the record still holds the digest of "first".
  EXPECT_EQ(doc.GetLocalMD5(), Identity("second"));
  EXPECT_EQ(doc.CalcLocalMD5(), Identity("second"));
  ASSERT_TRUE(doc.UpdateRelease(false, false));
  EXPECT_TRUE(doc.IsReleaseChanged());
  EXPECT_EQ(doc.GetServerSize(), 6);

  // A file that matches the server's version is no release change.
  MDocInfoBase downloaded = NewDoc(u"s.txt");
  Put(Posix(downloaded.CreateDocLink()), "server");
  // The file's bytes are the text "server", so its digest equals the server identity set here.
  downloaded.SetMD5Server(Identity("server"));
  ASSERT_TRUE(downloaded.UpdateRelease(true, false));
  EXPECT_FALSE(downloaded.IsReleaseChanged());

  // A missing file: nothing to compute.
  MDocInfoBase missing = NewDoc(u"m.txt");
  missing.SetFileName(u".\\m.txt");
  // Even a forced update returns false when there is no file to read.
  EXPECT_FALSE(missing.UpdateRelease(true, true));
  EXPECT_TRUE(missing.CalcLocalMD5().IsEmpty());
  EXPECT_FALSE(missing.IsReleaseDateChng());
  EXPECT_EQ(missing.GetSize(), 0);
}

TEST_F(DocInfoTest, AnOpenStreamIsReadInsteadOfTheLinkedFile) {
  MDocInfoBase doc = NewDoc(u"l.txt");
  Put(Posix(doc.CreateDocLink()), "linked");
  Put(outside + "/download.tmp", "downloaded");
  MFileStream stream;
  ASSERT_TRUE(stream.OpenRead(kel::FromPosixPath(outside + "/download.tmp")));
  // The document gets a pointer to a local object, so the stream has to stay alive and open until
  // the next UpdateRelease has read it.
  doc.SetRecalcMD5pFile(&stream);
  ASSERT_TRUE(doc.UpdateRelease(true, true));
  EXPECT_EQ(doc.GetMD5Release(), Identity("downloaded"));
  ASSERT_EQ(doc.GetCalculatedChunks().size(), 1u);
  EXPECT_EQ(doc.GetCalculatedChunks()[0], Identity("downloaded"));
  ASSERT_TRUE(doc.UpdateRelease(true, false));
  EXPECT_EQ(doc.GetMD5Release(), Identity("linked")) << "the stream is used once";
}

TEST_F(DocInfoTest, StateBitsAreSetOnlyWhenAskedFor) {
  MDocInfoBase doc = NewDoc(u"st.txt");
  doc.SetFileName(u".\\st.txt");
  doc.SetMD5Server(Identity("server"));
  EXPECT_EQ(doc.GetState(dcsAll), dcsCanDownload | dcsWasExists) << "file missing, link recorded";
  EXPECT_EQ(doc.GetState(dcsExists), dcsEmpty);
  // dcsWasExists follows the recorded link and goes away with it; dcsCanDownload remains, as the
  // server identity is still set.
  doc.CleanFileName();
  EXPECT_EQ(doc.GetState(dcsAll), dcsCanDownload);

  Put(Posix(doc.CreateDocLink()), "local");
  ASSERT_TRUE(doc.UpdateRelease(true, false));
  // The result holds no bit that was not asked for: the same document answers dcsExists alone with
  // that one bit, and a question about server and release changes with 0.
  struct Case {
    long asked, expected;
  };
  // Download identity = server's; release = the file.
  for (const Case& c : {Case{dcsAll, dcsExists | dcsCanDownload | dcsWasExists | dcsDownloadChanged},
                        Case{dcsExists, dcsExists}, Case{dcsServerChanged | dcsReleaseChanged, 0},
                        Case{dcsDownloadChanged, dcsDownloadChanged}}) {
    EXPECT_EQ(doc.GetState(c.asked), c.expected) << c.asked;
  }
  // The download identity was equal to the server's until now. Once they differ, the server counts
  // as having a newer version.
  doc.SetMD5Downl(Identity("older"));
  EXPECT_EQ(doc.GetState(dcsServerChanged), dcsServerChanged);
  Put(Posix(doc.GetDocLink()), "edited");
  // UpdateRelease is not called after this edit, so GetState has to notice the newer file on disk
  // by itself.
  CFile(doc.GetDocLink()).SetModifyTime(doc.GetDate() + 1.0);
  EXPECT_EQ(doc.GetState(dcsReleaseChanged | dcsExists), dcsReleaseChanged | dcsExists);
}

TEST_F(DocInfoTest, TheArticlesOwnThemeResolvesLinksOnRequest) {
  MDocInfoBase doc(m.get());
  // The article belongs to the second theme while the manager is logged into the first, so one
  // stored link has two possible meanings.
  doc.SetArtID(AddArticle(theme2));
  doc.SetFileName(u".\\x.txt");
  EXPECT_EQ(Posix(doc.GetDocLink()), data + "/x.txt") << "the current theme";
  EXPECT_EQ(Posix(doc.GetDocLinkReadDefThemeLoc()), data2 + "/x.txt");
  Put(data2 + "/x.txt", "two");
  EXPECT_EQ(doc.GetState(dcsExists), dcsEmpty);
  // x.txt exists only in the second theme's folder. dcsDiffTheme changes where GetState looks and
  // is not itself part of the answer.
  EXPECT_EQ(doc.GetState(dcsExists | dcsDiffTheme), dcsExists);
  EXPECT_EQ(doc.GetLocalMD5ReadDefThemeLoc(), Identity("two"));
  // From here on the plain GetDocLink also uses the article's theme.
  doc.SetReadThemePathFromDba();
  EXPECT_EQ(Posix(doc.GetDocLink()), data2 + "/x.txt");

  MDocInfoBase fresh(m.get());
  fresh.SetFileName(u".\\y.txt");
  EXPECT_EQ(Posix(fresh.GetDocLinkReadDefThemeLoc()), data + "/y.txt") << "a new article lies in the current theme";
  m->Logout(false);
  // This document has no article and there is no current theme any more, so no folder can be found
  // and the path is empty. The next one has an article number, from which its theme is read.
  EXPECT_EQ(Posix(fresh.GetDocLink()), "");
  MDocInfoBase other(m.get());
  other.SetArtID(doc.GetArtID());
  other.SetFileName(u".\\x.txt");
  EXPECT_EQ(Posix(other.GetDocLink()), data2 + "/x.txt") << "without a current theme";
}

TEST_F(DocInfoTest, StoringAddsOrEditsTheRowAndReportsReleaseChanges) {
  MDocInfoBase doc = NewDoc(u"");
  Put(data + "/u.txt", "upload");
  doc.SetDocLink(u"u.txt");
  doc.SetOrdered(true);
  ASSERT_TRUE(doc.IsReleaseChanged());
  // Theme 0 stands for the current theme, and the last argument asks for a change record. Storing
  // also clears the changed flag.
  doc.Update(0, nullptr, true);
  EXPECT_FALSE(doc.IsChanged());
  const long id = doc.GetArtID();
  MModInfo info(m.get());
  ASSERT_TRUE(info.Read(id, entDocument, modifyCreated, false));
  EXPECT_EQ(info.GetDirty(), mdSyncAll) << "a new document";
  // The server's number stays NULL, not 0, until there is one.
  EXPECT_TRUE(QueryValue(m.Dao(), CString(u"SELECT DocIDServer FROM DocInfo WHERE ArtID=") + sitoa(id)).IsNull());

  MDocInfoRecord read(m.get(), id);
  EXPECT_EQ(read.GetArtID(), id);
  EXPECT_EQ(read.GetFileName(), CString(u".\\u.txt"));
  EXPECT_EQ(read.GetPath(), CString(u"u.txt"));
  EXPECT_EQ(read.GetMD5Release(), Identity("upload"));
  EXPECT_TRUE(read.IsOrdered());
  EXPECT_TRUE(read.IsUpload());
  EXPECT_EQ(read.GetServerSize(), 6);
  EXPECT_DOUBLE_EQ(read.GetDate(), doc.GetDate());
  // A failed Read does not leave the previous row in place: the article number is 0 afterwards.
  EXPECT_FALSE(read.Read(0));
  EXPECT_FALSE(read.Read(id + 1000));
  EXPECT_EQ(read.GetArtID(), 0);

  // An existing row: edited; the release change sets dirty bit 1.
  m.Dao().Execute(u"UPDATE ModInfo SET ModDirty=0");
  doc.SetDocLink(u"v.txt");
  doc.Update(0, nullptr, true);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM DocInfo"), 1);
  ASSERT_TRUE(info.Read(id, entDocument, modifyCreated, false));
  EXPECT_EQ(info.GetDirty(), mdArticle);
  // Without the report, or without a release change, nothing is recorded.
  m.Dao().Execute(u"UPDATE ModInfo SET ModDirty=0");
  doc.SetDocLink(u"w.txt");
  doc.Update(0, nullptr, false);
  MDocInfoRecord stored(m.get(), id);
  // Only the upload flag differs from the stored row. MDocInfoRecord::Update takes the report flag
  // first, so a report is asked for here, yet without a release change ModDirty stays 0.
  stored.SetUpload(false);
  EXPECT_FALSE(stored.IsReleaseChanged());
  stored.Update(true, 0);
  ASSERT_TRUE(info.Read(id, entDocument, modifyCreated, false));
  EXPECT_EQ(info.GetDirty(), 0);
  EXPECT_EQ(MDocInfoRecord(m.get(), id).GetFileName(), CString(u".\\w.txt"));
  EXPECT_FALSE(MDocInfoRecord(m.get(), id).IsUpload());

  // A report needs a theme: without one nothing is written.
  MDocInfoBase late = NewDoc(u"");
  late.SetDocLink(u"late.txt");
  m->Logout(false);
  // The theme is checked before anything is written, so the count stays at 1. Naming the theme
  // explicitly then stores the same document while logged out.
  EXPECT_EQ(DataManErrorOf([&] { late.Update(0, nullptr, true); }), 12045);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM DocInfo"), 1);
  late.Update(theme, nullptr, true);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM DocInfo"), 2);
}

TEST_F(DocInfoTest, CopyingGivesTheTargetTheSourcesContent) {
  MDocInfoBase source = NewDoc(u"report.txt");
  Put(Posix(source.CreateDocLink()), "content");
  source.UpdateRelease(true, false);
  source.Update(0, nullptr, false);

  // Without a link: a slot of its own beside the source's file.
  MDocInfoBase copy = NewDoc(u"");
  // The target has neither name nor link, so it takes the source's name; report.txt is taken in
  // the data folder, which leads to Slot1.
  copy.CopyDoc(source);
  EXPECT_EQ(copy.GetFileName(), CString(u".\\Slot1\\report.txt"));
  EXPECT_EQ(ReadFile(Posix(copy.GetDocLink())), "content");
  EXPECT_EQ(copy.GetMD5Release(), Identity("content"));
  copy.Update(0, nullptr, false);

  // With a link: the source's file replaces the target's.
  Put(Posix(source.GetDocLink()), "revised");
  // The source record still holds the digest of "content". The newer date lets CopyDoc notice the
  // edit, and the target ends up with the digest of "revised".
  CFile(source.GetDocLink()).SetModifyTime(source.GetDate() + 1.0);
  copy.CopyDoc(source);
  EXPECT_EQ(copy.GetFileName(), CString(u".\\Slot1\\report.txt"));
  EXPECT_EQ(ReadFile(Posix(copy.GetDocLink())), "revised");
  EXPECT_EQ(copy.GetMD5Release(), Identity("revised"));

  // The same content: nothing is copied.
  Put(Posix(copy.GetDocLink()), "revised");  // a new date, the same content
  // The date is read after the rewrite, so a needless copy would show up as a later modification
  // time.
  const double date = static_cast<double>(CFile(copy.GetDocLink()).GetModifyTime());
  copy.CopyDoc(source);
  EXPECT_DOUBLE_EQ(static_cast<double>(CFile(copy.GetDocLink()).GetModifyTime()), date);

  MDocInfoBase nothing(m.get());
  // An empty source leaves the target's link as it was.
  copy.CopyDoc(nothing);
  EXPECT_EQ(copy.GetFileName(), CString(u".\\Slot1\\report.txt"));
}

// Names that arrive from the server become plain file names, and files move only
// inside the theme's data folder.
TEST_F(DocInfoTest, ServerNamesStayPlainFileNamesInsideTheDataFolder) {
  struct Case {
    CString name;
    CString docPath;  // empty: refused
  };
  // Separators and characters such as ':' and '?' are dropped and outer spaces trimmed, so
  // "..\..\evil.txt" becomes "....evil.txt", a plain name. The last case is only ".." after this
  // cleaning, which is why the refusal has to look at the cleaned name.
  const Case cases[] = {
      {u"b.txt", u"b.txt"},
      {u"..\\..\\evil.txt", u"....evil.txt"},
      {u"../../../etc/passwd", u"......etcpasswd"},
      {u"/tmp/abs.txt", u"tmpabs.txt"},
      {u" c:d?.txt ", u"cd.txt"},
      {u"..", u""},
      {u".", u""},
      {u"", u""},
      {u"   ", u""},
      {u"/", u""},
      {u"\\..\\", u""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.ToUtf8());
    // A folder per case keeps a file renamed in one round from occupying a name in the next.
    const std::string folder = data + "/Sub" + std::to_string(++n);
    Put(folder + "/a.txt", "doc");
    SyncedDoc doc(m.get());
    doc.SetArtID(AddArticle(theme));
    doc.SetDocLink(kel::FromPosixPath(folder + "/a.txt"));
    doc.ProcessPathDuringSync(c.name);
    // A refused name leaves the travelling name, the file and the link untouched. An accepted one
    // renames the file within its own folder and moves the link along.
    if (c.docPath.IsEmpty()) {
      EXPECT_EQ(doc.GetPath(), CString(u"a.txt"));
      EXPECT_TRUE(Exists(folder + "/a.txt"));
      EXPECT_EQ(Posix(doc.GetDocLink()), folder + "/a.txt");
    } else {
      EXPECT_EQ(doc.GetPath(), c.docPath);
      EXPECT_FALSE(Exists(folder + "/a.txt"));
      EXPECT_EQ(Posix(doc.GetDocLink()), folder + "/" + Posix(c.docPath));
      EXPECT_EQ(ReadFile(Posix(doc.GetDocLink())), "doc");
      EXPECT_TRUE(kel::IsPathInside(kel::FromPosixPath(data), doc.GetDocLink()));
    }
  }
  EXPECT_FALSE(Exists(data + "/../evil.txt"));
  EXPECT_FALSE(Exists("/etc/passwd.kelmir") || Exists(outside + "/evil.txt"));

  // A taken name in the file's folder: a free place of the data folder.
  Put(data + "/Taken/a.txt", "doc");
  Put(data + "/Taken/b.txt", "someone else's");
  Put(data + "/b.txt", "and another");
  SyncedDoc taken(m.get());
  taken.SetArtID(AddArticle(theme));
  taken.SetDocLink(kel::FromPosixPath(data + "/Taken/a.txt"));
  // b.txt is taken both beside the file and in the data folder, so the file moves to Slot1 and
  // neither existing b.txt is overwritten.
  taken.ProcessPathDuringSync(u"b.txt");
  EXPECT_EQ(taken.GetFileName(), CString(u".\\Slot1\\b.txt"));
  EXPECT_EQ(ReadFile(data + "/Taken/b.txt"), "someone else's");
  EXPECT_EQ(ReadFile(data + "/Slot1/b.txt"), "doc");

  // A file the user linked outside the data folder is never moved by the server.
  Put(outside + "/mine.txt", "mine");
  SyncedDoc external(m.get());
  external.SetDocLink(kel::FromPosixPath(outside + "/mine.txt"));
  external.ProcessPathDuringSync(u"renamed.txt");
  // The travelling name still takes the server's value; just the file and its link stay where they
  // are.
  EXPECT_EQ(external.GetPath(), CString(u"renamed.txt"));
  EXPECT_TRUE(Exists(outside + "/mine.txt"));
  EXPECT_EQ(Posix(external.GetDocLink()), outside + "/mine.txt");

  // A case change of the name moves nothing.
  SyncedDoc same(m.get());
  Put(data + "/same.txt", "s");
  same.SetDocLink(u"same.txt");
  same.ProcessPathDuringSync(u"SAME.txt");
  EXPECT_EQ(same.GetPath(), CString(u"SAME.txt"));
  EXPECT_TRUE(Exists(data + "/same.txt"));
}

TEST_F(DocInfoTest, SlotsAreTakenOnlyForPlainFileNames) {
  struct Case {
    CString docPath;
    CString link;  // empty: the document's number names the file
  };
  const Case cases[] = {
      {u"..", u""},
      {u".", u""},
      {u"", u""},
      {u"..\\..\\x.txt", u".\\....x.txt"},
      {u"sub/y.txt", u".\\suby.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docPath.ToUtf8());
    MDocInfoBase doc = NewDoc(c.docPath);
    // A name that is no file name never leaves the folder, and still gives a file.
    CString link = c.link;
    // The article number makes the fallback name unique, for example "Document 12" for article 12,
    // with no extension.
    if (link.IsEmpty()) link.Format(u".\\Document %d", static_cast<int>(doc.GetArtID()));
    // Mid(2) cuts the leading ".\" so that the rest can be appended to the data folder.
    EXPECT_EQ(Posix(doc.CreateDocLink()), data + "/" + Posix(link.Mid(2)));
    EXPECT_EQ(doc.GetFileName(), link);
  }
  // All resulting names differ, so no document had to move into a slot.
  EXPECT_FALSE(Exists(data + "/Slot1"));
}

}  // namespace
}  // namespace kel::test

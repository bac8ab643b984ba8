// The document and folder views of articles, and the rectangle of a filed article.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ReadOnlyScope.h"
#include "platform/text/Codec.h"
#include "tests/vyxman/ObjectModelFixture.h"

namespace {

using kel::test::DataManHr;
using kel::test::Dsp;
using kel::test::ForeignArticle;
using kel::test::ObjectModel;
using kel::test::Outcome;
using kel::test::View;
using kel::test::StoredText;

// Each case sets up a theme through the fixture, then creates or reads articles by name through
// the late-bound Dsp wrapper. Raw interface pointers take over where an exact argument value or a
// call past the dispatch layer matters. Results are checked outside the object that made them: by
// a fresh Read, on the file system or by a query on the database. Deletion, link and read-only
// cases share one concern, which file on disk may go together with its article.
TEST_F(ObjectModel, TypedViewsCheckTheArticleType) {
  NewTheme();
  Dsp task = NewArticle(u"A task");
  HRESULT hr = S_OK;
  Dsp folder = View<IVyxFolder>(task, IID_IVyxFolder, &hr);
  EXPECT_EQ(hr, DataManHr(12049));
  EXPECT_FALSE(folder);
  Dsp document = View<IVyxDocument>(task, IID_IVyxDocument, &hr);
  EXPECT_EQ(hr, S_OK) << "every article has a document side";
  EXPECT_EQ(document.Long(u"ID"), task.Long(u"ID"));
  Dsp top = manager.Obj(u"DefaultThemeTop");
  ASSERT_TRUE(top);
  EXPECT_TRUE(View<IVyxDocument>(top, IID_IVyxDocument)) << "a folder too";
  // COM identity: asking any interface of one object for IUnknown must give the same pointer.
  // Equal pointers prove that the document view is the task itself, not a second object loaded for
  // the same ID. Both queries add a reference, hence the two releases.
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  document.get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  task.get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();
}

// The current theme's data folder as a POSIX path.
std::filesystem::path DataFolder(const Dsp& manager) {
  std::string dir = kel::Utf16ToUtf8(manager.Obj(u"CurrentTheme").Text(u"DataDir"));
  // On a POSIX system a backslash is an ordinary character in a file name, so without this loop
  // "a\b" would be one path component instead of folder a with entry b.
  for (char& c : dir)
    if (c == '\\') c = '/';
  return std::filesystem::path(dir);
}

TEST_F(ObjectModel, DocumentDeleteRemovesTheFileOnlyForTrue) {
  NewTheme();
  const std::filesystem::path dir = DataFolder(manager) / "Slot1";
  std::filesystem::create_directories(dir);
  Dsp documents = manager.Obj(u"Articles", {_variant_t(long{queryDocuments})});
  // VARIANT_TRUE is -1, so 1 is non-zero but not equal to it. The first pass deletes with 1 and
  // must leave one.txt; the second deletes with -1 and must remove true.txt. The article goes in
  // both passes.
  for (VARIANT_BOOL flag : {static_cast<VARIANT_BOOL>(1), VARIANT_TRUE}) {
    const std::filesystem::path file = dir / (flag == VARIANT_TRUE ? "true.txt" : "one.txt");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the article is linked to it.
    std::ofstream(file) << "text";
    Dsp article = documents.Obj(u"New");
    article.Put(u"Title", u"Document");
    article.Put(u"Link", kel::Utf8ToUtf16(file.string()).c_str());
    ASSERT_EQ(article.Hr(u"Update"), S_OK);
    const long id = article.Long(u"ID");
    // The direct interface is needed to deliver a VARIANT_BOOL of exactly 1. On a late-bound call
    // the usual coercion from a number turns every non-zero value into -1, and the two passes
    // would no longer differ.
    IVyxDocument* document = nullptr;
    ASSERT_EQ(article.get()->QueryInterface(IID_IVyxDocument, reinterpret_cast<void**>(&document)), S_OK);
    // Ordered accepts 1 and reads back as -1, whereas Delete below compares with -1 strictly. The
    // two flags follow different rules and must not be unified.
    EXPECT_EQ(document->put_Ordered(static_cast<VARIANT_BOOL>(1)), S_OK);
    VARIANT_BOOL ordered = VARIANT_FALSE;
    EXPECT_EQ(document->get_Ordered(&ordered), S_OK);
    EXPECT_EQ(ordered, VARIANT_TRUE) << "any non-zero value orders";
    EXPECT_EQ(document->Delete(flag), S_OK);
    document->Release();
    EXPECT_EQ(std::filesystem::exists(file), flag != VARIANT_TRUE) << "the file goes only for -1";
    EXPECT_FALSE(Dsp(documents.Get(u"Read", {_variant_t(id)}))) << "the article is gone";
  }
}

// Links put through the object model (by a script or any other client) name only files
// of the theme's data folder; a document linked elsewhere by the user keeps its file
// when the article is deleted with its file.
TEST_F(ObjectModel, DocumentLinksStayInsideTheDataFolder) {
  NewTheme();
  const std::filesystem::path data = DataFolder(manager);
  const std::filesystem::path outside = std::filesystem::temp_directory_path() / "vyxdoc-outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(data / "Slot2");
  std::ofstream(outside / "victim.txt") << "keep";
  // The path data/escape/victim.txt looks as if it lay inside the data folder, but it resolves to
  // the outside file. Comparing the text of the path alone would accept it.
  std::filesystem::create_directory_symlink(outside, data / "escape");
  struct LinkCase {
    const char* name;
    std::u16string link;
    bool accepted;
  };
  // An accepted link need not name an existing file: report.txt is never created here. Backslashes
  // count as separators, both in the accepted "Slot2\report.txt" and in the refused climb out of
  // the folder.
  const LinkCase cases[] = {
      {"a name", u"report.txt", true},
      {"a name in a slot, Windows form", u"Slot2\\report.txt", true},
      {"a full path inside", kel::Utf8ToUtf16((data / "Slot2" / "full.txt").string()), true},
      {"a full path outside", kel::Utf8ToUtf16((outside / "victim.txt").string()), false},
      {"up and out", u"..\\..\\victim.txt", false},
      {"through a link out of the folder", u"escape/victim.txt", false},
      {"a drive letter", u"C:\\victim.txt", false},
  };
  Dsp documents = manager.Obj(u"Articles", {_variant_t(long{queryDocuments})});
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dsp article = documents.Obj(u"New");
    article.Put(u"Title", u"Document");
    // The put goes through Call so that its HRESULT can be compared; a refusal is part of the
    // expected results here.
    const Outcome put = article.Call(u"Link", DISPATCH_PROPERTYPUT, {_variant_t(c.link.c_str())});
    EXPECT_EQ(put.hr, c.accepted ? S_OK : DataManHr(12055));
    if (c.accepted) {
      const std::string stored = kel::Utf16ToUtf8(article.Text(u"Link"));
      // rfind with start position 0 matches only at the beginning, so this is a "starts with"
      // check. A bare "report.txt" therefore has to come back as a full path under the data
      // folder.
      EXPECT_EQ(stored.rfind(data.string(), 0), 0u) << stored;
    } else {
      EXPECT_EQ(article.Text(u"Link"), u"") << "a refused link leaves none";
    }
  }

  // A user's own file linked from elsewhere (as the client links it, through the data
  // store) stays.
  Dsp linked = documents.Obj(u"New");
  linked.Put(u"Title", u"Linked");
  // The article must be stored first: the second session below finds it by its ID.
  ASSERT_EQ(linked.Hr(u"Update"), S_OK);
  const std::string victim = (outside / "victim.txt").string();
  {
    QelDataMan::MManager store;
    // A separate session on the same database file sets the link with SetLinkUser, which takes the
    // outside path that the object model refuses. The block ends this session before the article
    // is read again.
    store.Open(CString::FromUtf8(kel::test::DatabaseFile(manager)));
    store.Login(manager.Obj(u"CurrentTheme").Long(u"ID"), false);
    QelDataMan::MArticleEx article(&store, linked.Long(u"ID"));
    article.SetLinkUser(CString::FromUtf8(victim));
    article.Update2(QelDataMan::autDefault);
  }
  // The link was written by the other session after "linked" was created, so the article is read
  // anew instead of relying on that object.
  Dsp again(documents.Get(u"Read", {_variant_t(linked.Long(u"ID"))}));
  // This has to hold before the deletion means anything: had the outside link not been stored, the
  // file would survive for the wrong reason.
  ASSERT_EQ(kel::Utf16ToUtf8(again.Text(u"Link")), victim);
  EXPECT_EQ(View<IVyxDocument>(again, IID_IVyxDocument).Hr(u"Delete", {_variant_t(VARIANT_TRUE)}), S_OK);
  EXPECT_FALSE(Dsp(documents.Get(u"Read", {_variant_t(linked.Long(u"ID"))}))) << "the article is gone";
  EXPECT_TRUE(std::filesystem::exists(victim)) << "the file outside the data folder stays";
  std::filesystem::remove_all(outside);
}

// A manager made inside a read-only scope (a report's) opens its data read-only: even
// calls past the script's dispatch change nothing, and a refused deletion keeps the
// document's file.
TEST_F(ObjectModel, AManagerMadeForAReportChangesNothingEvenCalledDirectly) {
  const long themeId = NewTheme();
  const std::filesystem::path kept = DataFolder(manager) / "kept.txt";
  std::ofstream(kept) << "kept";
  Dsp documents = manager.Obj(u"Articles", {_variant_t(long{queryDocuments})});
  Dsp made = documents.Obj(u"New");
  made.Put(u"Title", u"Kept");
  // The relative name refers to the file just written in the data folder, so it is one that a
  // permitted deletion with VARIANT_TRUE would remove.
  made.Put(u"Link", u"kept.txt");
  ASSERT_EQ(made.Hr(u"Update"), S_OK);
  const long id = made.Long(u"ID");

  // Declared outside the block so that the manager outlives the scope. Login and all later calls
  // run after the scope has ended, so the read-only state must stay with the manager from its
  // creation.
  Dsp reading;
  {
    QelDataMan::CReadOnlyScope scope;
    reading = kel::test::NewManager();
  }
  ASSERT_EQ(reading.Hr(u"Login", {_variant_t(themeId), _variant_t(false)}), S_OK);
  Dsp article(reading.Obj(u"Articles", {_variant_t(long{queryDocuments})}).Get(u"Read", {_variant_t(id)}));
  ASSERT_TRUE(article);
  IVyxArticle* raw = nullptr;
  ASSERT_EQ(article.get()->QueryInterface(IID_IVyxArticle, reinterpret_cast<void**>(&raw)), S_OK);
  BSTR title = SysAllocString(u"Changed");
  // Setting a property changes only the loaded article; the refusal comes at Update, where data
  // would be written. The BSTR stays the caller's and is freed after the call.
  EXPECT_EQ(raw->put_Title(title), S_OK) << "in memory";
  SysFreeString(title);
  EXPECT_NE(raw->Update(), S_OK);
  raw->Release();
  IVyxDocument* document = nullptr;
  ASSERT_EQ(article.get()->QueryInterface(IID_IVyxDocument, reinterpret_cast<void**>(&document)), S_OK);
  EXPECT_NE(document->Delete(VARIANT_TRUE), S_OK);
  document->Release();
  EXPECT_TRUE(std::filesystem::exists(kept)) << "the file stays with its article";
  // Read through the first, writable manager, so the check sees what is stored and not the changed
  // title held in the reading manager's article.
  Dsp stored(documents.Get(u"Read", {_variant_t(id)}));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.Text(u"Title"), u"Kept");
}

TEST_F(ObjectModel, FoldersFileCloneAndPlaceTheirArticles) {
  NewTheme();
  Dsp top = manager.Obj(u"DefaultThemeTop");
  ASSERT_TRUE(top);
  Dsp topArticle = View<IVyxArticle>(top, IID_IVyxArticle);
  ASSERT_TRUE(topArticle) << "the folder view leads to its article";
  IVyxFolder* early = nullptr;
  ASSERT_EQ(top.get()->QueryInterface(IID_IVyxFolder, reinterpret_cast<void**>(&early)), S_OK);
  EXPECT_EQ(early->put_Monitoring(static_cast<VARIANT_BOOL>(1)), S_OK);
  VARIANT_BOOL monitoring = VARIANT_FALSE;
  EXPECT_EQ(early->get_Monitoring(&monitoring), S_OK);
  EXPECT_EQ(monitoring, VARIANT_TRUE);

  // Arguments that are no objects of this server are refused.
  ForeignArticle foreign;
  IVyxArticle* copy = nullptr;
  // The cast passes an object that is not a folder of this server at all. Clone has to recognise
  // its own objects before using the pointer, and answers E_POINTER otherwise.
  EXPECT_EQ(early->Clone(reinterpret_cast<IVyxFolder*>(&foreign), &copy), E_POINTER);
  // The themes' enumerator does implement IEnumerator but does not list permissions, so supporting
  // the interface is not enough. The enumerator of the article's own permissions is accepted
  // below.
  Dsp themes = manager.Obj(u"Themes").Obj(u"GetEnumerator");
  IEnumerator* notPermissions = nullptr;
  themes.get()->QueryInterface(IID_IEnumerator, reinterpret_cast<void**>(&notPermissions));
  EXPECT_EQ(early->CopyPermissionsDiff(static_cast<VyxFolderCopyPermType>(1), notPermissions), E_POINTER);
  notPermissions->Release();
  Dsp permissions = topArticle.Obj(u"Permissions").Obj(u"GetEnumerator");
  IEnumerator* own = nullptr;
  permissions.get()->QueryInterface(IID_IEnumerator, reinterpret_cast<void**>(&own));
  EXPECT_EQ(early->CopyPermissionsDiff(static_cast<VyxFolderCopyPermType>(1), own), S_OK);
  own->Release();
  early->Release();

  // The typed null makes a variant that holds an object reference to nothing, which is an explicit
  // null parent and not a left-out argument.
  Dsp clone = top.Obj(u"Clone", {_variant_t(static_cast<IDispatch*>(nullptr))});
  ASSERT_TRUE(clone);
  HRESULT hr = S_OK;
  Dsp cloneFolder = View<IVyxFolder>(clone, IID_IVyxFolder, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(cloneFolder.Long(u"ParentID"), 0) << "a null parent: the top level";
  EXPECT_EQ(cloneFolder.Long(u"IsRoot"), VARIANT_TRUE);

  Dsp article = NewArticle(u"Placed");
  Dsp filed = top.Obj(u"Articles", {_variant_t(long{queryAll})});
  EXPECT_EQ(filed.Hr(u"Add", {_variant_t(article.get())}), S_OK);
  Dsp rect = top.Obj(u"Position", {_variant_t(article.Long(u"ID"))});
  ASSERT_TRUE(rect);
  const char* relData = "SELECT RelData FROM Relation WHERE ArtID2 = ?";
  const std::string before = StoredText(manager, relData, article.Long(u"ID"));
  // Setting the rectangle to its own coordinates must not count as a change. RelData is compared
  // as stored text, so even a rewrite in another format would show.
  rect.Get(u"SetPosition", {_variant_t(rect.Long(u"Left")), _variant_t(rect.Long(u"Top")),
                            _variant_t(rect.Long(u"Right")), _variant_t(rect.Long(u"Bottom"))});
  EXPECT_EQ(rect.Hr(u"Update"), S_OK);
  EXPECT_EQ(StoredText(manager, relData, article.Long(u"ID")), before) << "nothing changed, nothing written";
  rect.Get(u"SetPosition", {_variant_t(1L), _variant_t(2L), _variant_t(30L), _variant_t(40L)});
  rect.Put(u"Value", u"7");
  EXPECT_EQ(rect.Long(u"ValueL"), 7);
  EXPECT_EQ(rect.Hr(u"Update"), S_OK);
  // The stored form is left, top, right, bottom separated by commas, then a semicolon and the
  // value. Value and ValueL are two views of that one value: "7" reads as 7, and 12 reads back as
  // "12".
  EXPECT_EQ(StoredText(manager, relData, article.Long(u"ID")), "1,2,30,40;7");
  rect.Put(u"ValueL", 12L);
  EXPECT_EQ(rect.Text(u"Value"), u"12");
}

}  // namespace

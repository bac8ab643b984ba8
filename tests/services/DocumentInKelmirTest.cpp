// Documents of files on disk, and the removal of local copies at shutdown.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/services/DocumentInKelmir.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::Fmt;
using QelDataMan::MArticleEx;

// Tests two services that work on documents linked to files on disk. One finds the theme that
// holds a document for a path, filtered by a mode; the other removes local copies of shared
// documents at shutdown. The fixture puts articles into a given sharing state directly in the
// database and swaps the message box service for a recorder, so progress windows can be examined
// as events. The list of themes to clean is static and outlives a test, so it is cleared before
// and after each one.
class DocumentInKelmirTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    DeleteDocAtShutDown::ClearThemes();
  }
  void TearDown() override {
    DeleteDocAtShutDown::ClearThemes();
    // Removes the application-wide switch that one of the tests writes, so it does not reach the
    // others.
    DeleteAppKey(u"Initial", u"DeleteDocsAtShutDown");
    ManLightTestBase::TearDown();
  }
  // Writes the two sharing columns by SQL, which reaches states such as "on hold" without a server
  // or a sync.
  void State(long id, int shareState, int shareType) {
    Sql(Fmt(u"UPDATE Article SET ArtShareState=%d, ArtShareType=%d WHERE ArtID=%d", shareState, shareType,
            static_cast<int>(id)));
  }
  kel::ui::RecordingMessageBoxService recorder;
  // Declared after the recorder it points to: members are destroyed in reverse order, so this one
  // goes while the recorder still exists.
  kel::ui::ScopedMessageBoxService useRecorder{&recorder};
};

TEST_F(DocumentInKelmirTest, ModesChooseWhichDocumentsCount) {
  const CString path = CString::FromUtf8(MakeFile("shared.txt", "x"));
  const long readOnly = LinkDocument(path);
  // Another user becomes the creator, and the rows below leave the current user with read
  // permission alone. As creator the user could have more rights than the row grants.
  SetCreator(readOnly, other);
  Sql(Fmt(u"DELETE FROM Permission WHERE ArtID=%d", static_cast<int>(readOnly)));
  Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermWrite, PermRelation, PermDelete) "
          u"VALUES (%d, %d, 1, 0, 0, 0)",
          static_cast<int>(readOnly), static_cast<int>(me)));
  State(readOnly, 1, 10);
  // The result is the id of the theme that holds the document, or 0 when no document passes the
  // mode.
  EXPECT_EQ(DocumentInKelmir::IsDocumentInKelmir(man, path, Quandel::idkAny), theme);
  EXPECT_EQ(DocumentInKelmir::IsDocumentInKelmir(man, path, Quandel::idkWritable), 0);
  EXPECT_EQ(DocumentInKelmir::IsDocumentInKelmir(man, path, static_cast<Quandel::IsDocumentInKelmirType>(6)), 0);
  // A second document for the same path. It satisfies idkWritable where the read-only one did not,
  // so the search has to go on past a document that fails the mode.
  const long mine = LinkDocument(path);  // writable, not published
  EXPECT_EQ(DocumentInKelmir::IsDocumentInKelmir(man, path, Quandel::idkWritable), theme);
  EXPECT_EQ(DocumentInKelmir::IsDocumentInKelmir(man, path, static_cast<Quandel::IsDocumentInKelmirType>(6)), 0);
  State(mine, -2, 0);  // on hold, private type
  // Under mode 6 the read-only document and the unpublished one both gave 0; putting the writable
  // one on hold is enough for it to count.
  EXPECT_EQ(DocumentInKelmir::IsDocumentInKelmir(man, path, static_cast<Quandel::IsDocumentInKelmirType>(6)), theme);
  EXPECT_EQ(DocumentInKelmir::IsDocumentInKelmir(man, CString(u"/no/such/file"), Quandel::idkAny), 0);
  // Two documents link this path, and each gives an entry although both lie in the same theme.
  EXPECT_EQ(DocumentInKelmir::FindDocumentThemes(man, path).size(), 2u);
}

TEST_F(DocumentInKelmirTest, OnlySharedThemesThatAskForItAreCleanedOnce) {
  DeleteDocAtShutDown::AddTheme(man, theme);
  EXPECT_TRUE(DeleteDocAtShutDown::GetThemes().empty());  // not asked for
  // This setting is what asks for the cleaning: the same AddTheme call was ignored before it.
  man.GetCurrentTheme()->SetSettingL(75, 1);
  DeleteDocAtShutDown::AddTheme(man, theme);
  DeleteDocAtShutDown::AddTheme(man, theme);
  // Adding a theme twice leaves one entry, so it is cleaned once.
  EXPECT_EQ(DeleteDocAtShutDown::GetThemes(), std::vector<long>{theme});

  DeleteDocAtShutDown::ClearThemes();
  // The application-wide switch is on for this part, so the local theme is left out because of its
  // kind and not because nobody asked.
  WriteAppLong(u"Initial", u"DeleteDocsAtShutDown", 1);
  const long local = AddTheme(u"Local", QelDataMan::stLocal, 0);
  man.Login(local, false);
  DeleteDocAtShutDown::AddTheme(man, local);
  EXPECT_TRUE(DeleteDocAtShutDown::GetThemes().empty());  // a local theme never
  EXPECT_TRUE(DeleteDocAtShutDown::Execute().IsEmpty());
  EXPECT_TRUE(recorder.UiEvents().empty());  // no progress window for an empty list
}

TEST_F(DocumentInKelmirTest, CleanUpRemovesOnlyCopiesInsideTheDataFolder) {
  const std::string inside = MakeFile("copy.txt", "server copy");
  const std::string outsideFolder = kel::test::NewTempDir("own");
  kel::test::WriteFile(outsideFolder + "/mine.txt", "the user's own file");
  const long copy = LinkDocument(CString::FromUtf8(inside));
  const long own = LinkDocument(CString::FromUtf8(outsideFolder + "/mine.txt"));
  const long held = LinkDocument(CString::FromUtf8(MakeFile("held.txt", "changed")));
  const long privateDoc = LinkDocument(CString::FromUtf8(MakeFile("private.txt", "p")));
  // Of the four documents, copy and own are marked as shared, held as on hold, and the private one
  // keeps the state LinkDocument gave it.
  State(copy, 1, 10);
  State(own, 1, 10);
  // The copy and the user's file are as they were downloaded.
  for (long id : {copy, own})
    Sql(Fmt(u"UPDATE DocInfo SET DocIDDownload=DocIDRelease WHERE ArtID=%d", static_cast<int>(id)));
  State(held, -2, 10);
  CVyxManLight light(-1L);
  std::vector<CString> messages;
  DeleteDocAtShutDown::CleanTheme(light, theme, messages, nullptr);
  // This file lies in the data folder and its document is as downloaded, so it goes. The next one
  // differs only in lying outside that folder, and stays.
  EXPECT_FALSE(std::filesystem::exists(inside));
  EXPECT_TRUE(std::filesystem::exists(outsideFolder + "/mine.txt"));
  EXPECT_TRUE(std::filesystem::exists(MakeFile("held.txt", "changed")));
  EXPECT_TRUE(std::filesystem::exists(MakeFile("private.txt", "p")));
  // The link is emptied along with the file. It is read through a new article object, because
  // CleanTheme worked through another manager.
  EXPECT_TRUE(QelDataMan::CDocument(std::make_unique<MArticleEx>(&man, copy).get()).GetLink().IsEmpty());
  // Only the held document is reported; the other kept files cause no message.
  ASSERT_EQ(messages.size(), 1u);  // the held one
  EXPECT_NE(messages[0].Find(u"held.txt"), -1);
  (void)privateDoc;
  light.LogOut();
}

}  // namespace

namespace {

TEST_F(DocumentInKelmirTest, TheProgressTitleNamesTheThemeBeingCleaned) {
  LinkDocument(CString::FromUtf8(MakeFile("kept.txt", "text")));
  man.GetCurrentTheme()->SetSettingL(75, 1);
  DeleteDocAtShutDown::AddTheme(man, theme);
  ASSERT_EQ(DeleteDocAtShutDown::GetThemes(), std::vector<long>{theme});
  DeleteDocAtShutDown::Execute();
  CString expected;
  // The title is built from the same template as the window's, with the theme's name in place of
  // %s.
  expected.Format(CStringResource(2297), u"Work");
  bool titled = false;
  // A text event for control 0 is the window's own title. Further titles may be set during the
  // run, so one match is enough.
  for (const auto& e : recorder.UiEvents())
    if (e.kind == kel::ui::RecordingMessageBoxService::UiEvent::kText && e.control == 0)
      titled = titled || e.text == expected.Str();
  EXPECT_TRUE(titled);
  // The window opens with the template's own caption, never an unformatted one.
  for (const auto& e : recorder.UiEvents()) {
    if (e.kind == kel::ui::RecordingMessageBoxService::UiEvent::kCreate) {
      // A caption that still contains %s would show the raw template until the first theme is
      // named.
      EXPECT_EQ(e.created.caption.find(u"%s"), std::u16string::npos);
    }
  }
}

}  // namespace

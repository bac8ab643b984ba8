// The light front end's file operations: documents without duplicates, the
// duplicate question and its answers for all files, copies into the theme, vCard
// files as contacts, and stored queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/paths/Folders.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using QelDataMan::CDocument;
using QelDataMan::MArticleExPtr;
using kel::test::Fmt;

// Runs CVyxManLight against a database and files on disk, and judges a call by the document
// returned, the number of articles in the theme and the message boxes raised. AddFileArticle
// recognises a file by its path or by its content; the flags passed in steer that check, and the
// same variable comes back with the user's answer added. The recorder replaces the message box
// service for the length of a test, so questions are answered from a queue. Outside supplies
// source files that lie in neither the theme nor the temporary folder, since a file's place
// decides whether it is linked or copied.
class ManLightFilesTest : public kel::test::ManLightTestBase {
 protected:
  // A file outside the theme and the temporary folder.
  CString Outside(const std::string& name, const std::string& text) {
    // The folder is made on first use and then shared by the files of one test; a second call with
    // the same name overwrites the file.
    if (m_outside.empty()) m_outside = kel::test::NewTempDir("files");
    kel::test::WriteFile(m_outside + "/" + name, text);
    return CString::FromUtf8(m_outside + "/" + name);
  }
  size_t Warnings() const { return recorder.Warnings().size(); }

  kel::ui::RecordingMessageBoxService recorder;
  // Declared after recorder because it takes its address: members are destroyed in reverse order,
  // so the service is put back while the recorder still exists.
  kel::ui::ScopedMessageBoxService useRecorder{&recorder};
  std::string m_outside;
};

TEST_F(ManLightFilesTest, AFileAddedTwiceGivesTheExistingDocument) {
  CVyxManLight light(man);
  const CString path = Outside("report.txt", "one");
  MArticleExPtr first = light.AddFileArticle(path);
  ASSERT_TRUE(first.get());
  EXPECT_EQ(first->GetTitle(), CString(u"report.txt"));
  EXPECT_EQ(CDocument(first.get()).GetLink(), path);  // linked where it is
  EXPECT_TRUE(recorder.Boxes().empty());

  MArticleExPtr second = light.AddFileArticle(path);
  ASSERT_TRUE(second.get());
  EXPECT_EQ(second->GetID(), first->GetID());
  ASSERT_EQ(recorder.Boxes().size(), 1u);  // 2232 with the path
  EXPECT_NE(recorder.Boxes()[0].text.find(path.Str()), std::u16string::npos);

  // The flags need a variable of their own, because AddFileArticle can write the answer back into
  // them.
  long quiet = CVyxManLight::aftQuiet;
  MArticleExPtr third = light.AddFileArticle(path, QelDataMan::MArticleExP(), quiet);
  EXPECT_EQ(third->GetID(), first->GetID());
  // aftQuiet drops the notice but not the check: the existing document is still returned and the
  // box count stays at 1.
  EXPECT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_EQ(Articles(QelDataMan::artDocument), 1);
}

TEST_F(ManLightFilesTest, ACopyUnderAnotherNameIsFoundByItsContentAndTheAnswersApply) {
  CVyxManLight light(man);
  ASSERT_TRUE(light.AddFileArticle(Outside("a.txt", "same content")).get());
  // One row is one call: the flags going in, the answer waiting in the queue, and the flags and
  // document count expected afterwards. Answer 5 takes the existing document and IDOK adds a new
  // one; the apply-to-all mark also leaves a flag for the files that follow. For example,
  // aftMultiple answered with {5, true} comes back as aftMultiple | aftAllExisting and adds no
  // document, and a later call with aftAllExisting is not asked at all.
  struct Case {
    const char* what;
    long type;
    kel::ui::WarningAnswer answer;  // button, apply to all
    bool asked;
    long typeAfter;
    bool added;
  } cases[] = {
      {"cancel", CVyxManLight::aftMultiple, {IDCANCEL, false}, true, CVyxManLight::aftMultiple | CVyxManLight::aftCanceled,
       false},
      {"take existing", CVyxManLight::aftMultiple, {5, false}, true, CVyxManLight::aftMultiple, false},
      {"existing for all", CVyxManLight::aftMultiple, {5, true}, true,
       CVyxManLight::aftMultiple | CVyxManLight::aftAllExisting, false},
      {"new for all", CVyxManLight::aftMultiple, {IDOK, true}, true, CVyxManLight::aftMultiple | CVyxManLight::aftAllAsNew,
       true},
      {"already existing for all", CVyxManLight::aftAllExisting, {IDOK, false}, false, CVyxManLight::aftAllExisting,
       false},
      {"already new for all", CVyxManLight::aftAllAsNew, {IDCANCEL, false}, false, CVyxManLight::aftAllAsNew, true},
      {"no content check", CVyxManLight::aftNoMD5Check, {IDCANCEL, false}, false, CVyxManLight::aftNoMD5Check, true},
      {"single file cancel", 0, {1375, false}, true, CVyxManLight::aftCanceled, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.Clear();
    // An answer is queued even where no question is expected. In the rows with IDCANCEL a wrongly
    // asked question would then show up as aftCanceled and a missing document.
    recorder.QueueWarningAnswer(c.answer);
    // Counted anew for each row, because the copies added by earlier rows stay in the theme.
    const long before = Articles(QelDataMan::artDocument);
    long type = c.type;
    // The counter gives each row a path not used before (copy0.txt, copy1.txt and so on), so only
    // the content can match.
    MArticleExPtr got = light.AddFileArticle(Outside("copy" + std::to_string(n++) + ".txt", "same content"),
                                             QelDataMan::MArticleExP(), type);
    EXPECT_EQ(recorder.Warnings().size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(recorder.Warnings()[0].templateId, CVyxManLight::kDuplicateDialog);
    }
    EXPECT_EQ(type, c.typeAfter);
    EXPECT_EQ(Articles(QelDataMan::artDocument), before + (c.added ? 1 : 0));
    // Null means cancelled and nothing else: when the existing document is taken, the count stays
    // the same but a document is still returned.
    EXPECT_EQ(got.get() == nullptr, (c.typeAfter & CVyxManLight::aftCanceled) != 0);
  }
}

TEST_F(ManLightFilesTest, InALocalThemeACopyIsANewDocumentWithoutAsking) {
  // The type is changed directly in the database, so the manager logs out, opens the database and
  // logs in again to work with the changed row.
  Sql(Fmt(u"UPDATE Themes SET Type=1 WHERE ThemeID=%d", static_cast<int>(theme)));
  man.Logout(true);
  man.Open(CString::FromUtf8(m.path));
  man.Login(theme, false);
  CVyxManLight light(man);
  ASSERT_TRUE(light.AddFileArticle(Outside("a.txt", "same")).get());
  ASSERT_TRUE(light.AddFileArticle(Outside("b.txt", "same")).get());
  EXPECT_TRUE(recorder.Warnings().empty());
  EXPECT_EQ(Articles(QelDataMan::artDocument), 2);
}

TEST_F(ManLightFilesTest, AFileInTheTemporaryFolderIsCopiedIntoASlotOfTheTheme) {
  CVyxManLight light(man);
  const std::string temp = kel::TempFolder() + "/dropped.txt";
  kel::test::WriteFile(temp, "dropped");
  MArticleExPtr doc = light.AddFileArticle(CString::FromUtf8(temp));
  ASSERT_TRUE(doc.get());
  const CString link = CDocument(doc.get()).GetLink();
  EXPECT_NE(link, CString::FromUtf8(temp));
  // A link into the temporary folder would break as soon as that file is removed, so the document
  // must point to a copy below the theme's data folder.
  EXPECT_TRUE(kel::IsPathInside(man.GetCurrentTheme()->GetDataDir(), link)) << link;
  EXPECT_EQ(kel::test::ReadFile(kel::ToPosixPath(link)), "dropped");
  EXPECT_EQ(Warnings(), 1u);  // 5011
  // Quiet: copied again, without the warning.
  kel::test::WriteFile(kel::TempFolder() + "/dropped2.txt", "other");
  long quiet = CVyxManLight::aftQuiet | CVyxManLight::aftNoMD5Check;
  doc = light.AddFileArticle(CString::FromUtf8(kel::TempFolder() + "/dropped2.txt"), QelDataMan::MArticleExP(), quiet);
  ASSERT_TRUE(doc.get());
  EXPECT_TRUE(kel::IsPathInside(man.GetCurrentTheme()->GetDataDir(), CDocument(doc.get()).GetLink()));
  // Still the one warning from the first file, so the quiet copy raised none.
  EXPECT_EQ(Warnings(), 1u);
}

TEST_F(ManLightFilesTest, MoveCopiesIntoTheThemeAndDeletesTheSource) {
  CVyxManLight light(man);
  const CString path = Outside("move.txt", "moved");
  long type = CVyxManLight::aftMove;
  MArticleExPtr doc = light.AddFileArticle(path, QelDataMan::MArticleExP(), type);
  ASSERT_TRUE(doc.get());
  EXPECT_FALSE(CFile(path).IsFileExists());
  // Reading through the document's link shows that it leads to the copy and not to the deleted
  // source.
  EXPECT_EQ(kel::test::ReadFile(kel::ToPosixPath(CDocument(doc.get()).GetLink())), "moved");
}

TEST_F(ManLightFilesTest, AVcfFileWithThreeCardsGivesTheThirdContact) {
  CVyxManLight light(man);
  std::string cards;
  for (const char* name : {"Anna", "Ben", "Cleo"})
    cards += std::string("BEGIN:VCARD\r\nVERSION:2.1\r\nN:") + name + "\r\nFN:" + name + "\r\nEND:VCARD\r\n";
  // The upper-case extension checks that vCard files are recognised whatever the case of their
  // ending.
  const CString path = Outside("team.VCF", cards);
  MArticleExPtr last = light.AddFileArticle(path);
  ASSERT_TRUE(last.get());
  EXPECT_EQ(last->GetType(), QelDataMan::artContact);
  EXPECT_EQ(last->GetTitle(), CString(u"Cleo"));
  EXPECT_EQ(Articles(QelDataMan::artContact), 3);
  // The cards become contacts and the file itself is not stored as a document.
  EXPECT_EQ(Articles(QelDataMan::artDocument), 0);
  // The same cards again: the contacts are reused.
  EXPECT_EQ(light.AddFileArticle(path)->GetID(), last->GetID());
  EXPECT_EQ(Articles(QelDataMan::artContact), 3);
}

TEST_F(ManLightFilesTest, StoredQueriesRunOnTheCurrentTheme) {
  CVyxManLight light(man);
  // The two files differ in content; equal content would raise the duplicate question and could
  // leave a single document.
  light.AddFileArticle(Outside("q1.txt", "1"));
  light.AddFileArticle(Outside("q2.txt", "2"));
  EXPECT_EQ(CVyxManLight::ExecQueryCount(man, QelDataMan::qcdUnfiled, QelDataMan::queryDocuments), 2);
  long n = 0;
  // The enumerator starts before the first article, so MoveNext must be called once before
  // anything is read, and it returns false at the end.
  for (auto e = light.ExecQuery(QelDataMan::qcdUnfiled, QelDataMan::queryDocuments); e->MoveNext();) ++n;
  EXPECT_EQ(n, 2);
  n = 0;
  // The static form takes the manager and theme as arguments and must find the same two documents.
  for (auto e = CVyxManLight::ExecQueryTheme(man, theme, QelDataMan::qcdUnfiled, QelDataMan::queryDocuments);
       e->MoveNext();)
    ++n;
  EXPECT_EQ(n, 2);
}

}  // namespace

namespace {

TEST_F(ManLightFilesTest, ErrorReportsGoToALogFileOrNowhere) {
  const std::string log = kel::test::NewTempDir("log") + "/errors.log";
  CVyxManLightFileError logging(CString::FromUtf8(log), man);
  logging.CommErrorLog(u"first \u00e4");
  logging.CommErrorLog(1012, u"second");
  const std::string text = kel::test::ReadFile(log);
  // The tab shows that something precedes the text on its line, and the single byte E4 shows that
  // the log is not UTF-8, where this letter takes two bytes.
  EXPECT_NE(text.find("\tfirst \xe4\n"), std::string::npos);  // Windows-1252
  EXPECT_NE(text.find("second\n"), std::string::npos);
  // One line feed ends the first entry; the second entry has its closing one and the one inside
  // message 1012.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);  // 1012 holds a line feed of its own
  CVyxManLightNoErr quiet;
  quiet.CommErrorLog(u"dropped");
  quiet.CommErrorLog(1012, u"dropped");
  // Neither class may raise a box: the first writes to its file and the second discards both forms
  // of the call.
  EXPECT_TRUE(recorder.Boxes().empty());
}

}  // namespace

namespace {

TEST_F(ManLightFilesTest, ADropWithoutContentsAddsNothingAndTheFullTextCollectionUsesTheInstance) {
  CVyxManLight light(man);
  OleDropTarget::CDropFile drop(u"mail.eml");  // a name only: no stream to store
  long type = 0;
  const long before = Articles(QelDataMan::artDocument);
  // A drop that cannot be stored gives an empty pointer, and the unchanged count below shows that
  // no half-made document stays behind.
  EXPECT_FALSE(light.AddFileArticleDrop(drop, QelDataMan::MArticleExP(), type).get());
  EXPECT_EQ(Articles(QelDataMan::artDocument), before);
  std::unique_ptr<QelDataMan::MArticleColZD> col = CVyxManLight::GetFullTextCol(man);
  ASSERT_TRUE(col);
  // The collection refers to the caller's manager and not to a copy, so man must outlive it.
  EXPECT_EQ(col->GetPMan(), &man);
}

}  // namespace

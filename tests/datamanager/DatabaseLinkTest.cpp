// The database engine link: opening with retries, read-only state, names,
// compaction and closing.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using QelDataMan::MDatabase;

// Drives MDatabase against temporary template files: Login opens a file, Logout closes it but
// keeps the engine object, and CloseEngine releases that object. Errors are caught through
// DataManErrorOf, which returns the error number and fills in the message text. Compaction goes
// through the same link but needs a loaded engine and no open file.
TEST(DatabaseLink, OpensTheFileAndClosesInSteps) {
  std::string path = NewTemplateFile();
  MDatabase db;
  EXPECT_FALSE(db.IsOpened());
  EXPECT_EQ(db.GetName(), CString());
  db.Login(CString::FromUtf8(path), nullptr, nullptr);
  EXPECT_TRUE(db.IsOpened());
  EXPECT_FALSE(db.IsReadOnly());
  // The name comes back as the resolved path, so the expected value passes through canonical()
  // too; a temporary folder reached through a symbolic link would not match otherwise.
  EXPECT_EQ(db.GetName().ToUtf8(), std::filesystem::canonical(path).string());
  ASSERT_TRUE(db.GetEngine());

  db.Logout();
  EXPECT_FALSE(db.IsOpened());
  EXPECT_TRUE(db.GetEngine()) << "the engine stays loaded after Logout";
  db.CloseEngine();
  EXPECT_FALSE(db.GetEngine());
}

TEST(DatabaseLink, ASecondLoginReplacesTheOpenFile) {
  std::string first = NewTemplateFile(), second = NewTemplateFile();
  MDatabase db;
  db.Login(CString::FromUtf8(first));
  db.Login(CString::FromUtf8(second), u"someone", u"secret");
  EXPECT_EQ(db.GetName().ToUtf8(), std::filesystem::canonical(second).string());
}

TEST(DatabaseLink, AFileThatStaysUnopenableFailsAfterFiveAttempts) {
  MDatabase db;
  std::string missing = NewTempDir("missing") + "/Kelmir.mdb";
  CString text;
  EXPECT_EQ(DataManErrorOf([&] { db.Login(CString::FromUtf8(missing)); }, &text), 12004);
  EXPECT_NE(text.Find(CString::FromUtf8(missing)), -1) << text;
  EXPECT_FALSE(db.IsOpened());
}

TEST(DatabaseLink, CompactsAClosedFileIntoANewOne) {
  MDatabase db;
  std::string source = NewTemplateFile();
  std::string target = std::filesystem::path(source).parent_path().string() + "/Compact.mdb";
  EXPECT_FALSE(db.CompactDatabase(CString::FromUtf8(source), CString::FromUtf8(target))) << "no engine yet";
  EXPECT_FALSE(std::filesystem::exists(target));

  // LoadDBEngine alone is enough here: no Login comes before the compaction, so the source stays
  // closed.
  db.LoadDBEngine();
  EXPECT_TRUE(db.CompactDatabase(CString::FromUtf8(source), CString::FromUtf8(target)));
  db.Login(CString::FromUtf8(target));
  // Reading a known template row from the target shows that the data came along, not just an empty
  // database.
  EXPECT_EQ(QueryValue(*db.GetDatabase(), u"SELECT PropValueL FROM Properties WHERE PropID=13").Long(), 8);
  db.Logout();

  // The destination must not exist yet.
  CString text;
  // The target still exists from the compaction above. This case raises an error, whereas the
  // missing engine only made the call return false.
  EXPECT_EQ(DataManErrorOf([&] { db.CompactDatabase(CString::FromUtf8(source), CString::FromUtf8(target)); }, &text),
            12000);
}

}  // namespace
}  // namespace kel::test

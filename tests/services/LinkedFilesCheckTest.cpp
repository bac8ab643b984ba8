// The client's search for moved document files over a real database: the documents
// given (or every one marked as a broken link) are found again in the folders their
// files lived in, relinked and unmarked; a second pass over other folders looks only
// for the rest, every folder scanned is announced, and the cancel flag stops it.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/services/LinkedFilesCheck.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/paths/PathText.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
namespace fs = std::filesystem;

// Remembers the folders it scans.
class RecordingCheck : public CLinkedFilesCheck {
 public:
  using CLinkedFilesCheck::CLinkedFilesCheck;
  std::vector<std::string> scanned;

 protected:
  void OnScanFolder(const std::string& folder) override { scanned.push_back(folder); }
};

class LinkedFilesCheckTest : public ManLightTestBase {
 protected:
  // A document of the theme linked to a file of the folder, its size and digest kept.
  long StoreDoc(const std::string& folder, const std::string& name, const std::string& text) {
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    WriteFile(path, text);
    MArticleEx doc(m.get());
    doc.ArtType = artDocument;
    doc.SetTitle(CString::FromUtf8(name));
    doc.SetDocLink(CString::FromUtf8(path));
    MDocInfoBase& row = *doc.GetDocInfo();
    row.SetMD5Release(MManagerEx::CalcFileMD5(CString::FromUtf8(path)));
    row.DocSize = static_cast<LONG>(text.size());
    doc.UpdateModDirtyRules();
    return doc.ArtID;
  }
  void MarkBroken(long id) {
    MArticleEx doc(m.get(), id);
    ASSERT_TRUE(CDocument(&doc).MarkBrokenLink());
  }
  std::string LinkOf(long id) { return kel::ToPosixPath(CDocument(std::make_unique<MArticleEx>(m.get(), id).get()).GetLink()); }
  long Mark(long id) { return MArticleEx(m.get(), id).GetValueLQuick(propBrokenLink, -7); }
};

TEST_F(LinkedFilesCheckTest, TheFilesOfAMovedFolderAreFoundAndRelinked) {
  const std::string home = ToPosixPath(CString::FromUtf8(std::getenv("HOME")));
  const std::string old = home + "/Projects/Old";
  std::vector<long> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(StoreDoc(old, "part" + std::to_string(i) + ".txt", "part " + std::to_string(i)));
  const long elsewhere = StoreDoc(home + "/Elsewhere", "far.txt", "far away");
  // The folder's files move to another folder below the same first folder; one file
  // goes elsewhere altogether.
  fs::create_directories(home + "/Projects/New");
  for (int i = 0; i < 3; ++i)
    fs::rename(old + "/part" + std::to_string(i) + ".txt", home + "/Projects/New/part" + std::to_string(i) + ".txt");
  fs::create_directories(home + "/Archive");
  fs::rename(home + "/Elsewhere/far.txt", home + "/Archive/far.txt");
  for (long id : ids) MarkBroken(id);
  MarkBroken(elsewhere);

  CVyxManLight light(man);
  RecordingCheck check(nullptr, &light);
  EXPECT_EQ(check.Remaining(), -1);
  EXPECT_EQ(check.CheckArticles(), nullptr);
  EXPECT_EQ(check.Remaining(), 4);
  EXPECT_EQ(check.Folders(), (std::vector<std::string>{home + "/Projects", home + "/Elsewhere"}))
      << "the first folder of each old place, once";
  check.ForEachFolder();
  EXPECT_EQ(check.Remaining(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(LinkOf(ids[i]), home + "/Projects/New/part" + std::to_string(i) + ".txt");
    EXPECT_EQ(Mark(ids[i]), 0);
  }
  EXPECT_EQ(Mark(elsewhere), 1);
  EXPECT_EQ(check.scanned.front(), home + "/Projects");

  // A second pass over the home folder finds the rest only.
  check.Folders() = {home};
  check.scanned.clear();
  check.ForEachFolder();
  EXPECT_EQ(check.Remaining(), 0);
  EXPECT_EQ(LinkOf(elsewhere), home + "/Archive/far.txt");
  EXPECT_EQ(check.scanned.front(), home);
}

TEST_F(LinkedFilesCheckTest, GivenDocumentsAreSearchedAndTheCancelFlagStopsEveryLoop) {
  const std::string home = ToPosixPath(CString::FromUtf8(std::getenv("HOME")));
  const long lost = StoreDoc(home + "/Work", "lost.txt", "the lost one");
  fs::create_directories(home + "/Work/Moved");
  fs::rename(home + "/Work/lost.txt", home + "/Work/Moved/lost.txt");
  CVyxManLight light(man);
  volatile bool cancel = true;
  const std::vector<long> ids{lost};
  RecordingCheck stopped(&ids, &light);
  stopped.SetCancelFlag(&cancel);
  EXPECT_EQ(stopped.CheckArticles(), &cancel);
  stopped.ForEachFolder();
  EXPECT_TRUE(stopped.scanned.empty());
  EXPECT_EQ(LinkOf(lost), home + "/Work/lost.txt") << "nothing relinked";

  cancel = false;
  RecordingCheck check(&ids, &light);
  check.SetCancelFlag(&cancel);
  EXPECT_EQ(check.CheckArticles(), nullptr);
  check.ForEachFolder();
  EXPECT_EQ(check.Remaining(), 0) << "a document given need not be marked";
  EXPECT_EQ(LinkOf(lost), home + "/Work/Moved/lost.txt");
}

}  // namespace
}  // namespace kel::test

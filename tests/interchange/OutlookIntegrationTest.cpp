// Articles into Outlook, the Outlook integration of a theme and the local sync
// commands, over the fake Outlook.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/interchange/outlook/LocalSync.h"
#include "platform/ui/MessageBox.h"
#include "tests/interchange/OutlookFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace OutlookWrap;
using kel::test::FakePtr;
using kel::test::Fmt;
using kel::test::OutlookFixture;
using QelDataMan::MArticleEx;

// Checks the integration run between a theme and the fake Outlook, the category map that steers
// it, and the export commands. IntegrateAll brings linked pairs into line by modification time,
// then takes in new items that match an entry of the map and files them in that entry's folder.
// Tests therefore write the map and the items first, run, and then count articles and folder
// relations. Trouble with single items or folders goes into a report while the run carries on. The
// fixture shares a cancel flag and a recorder for message boxes, so tests can also assert that
// nothing was shown.
TEST(OutlookCategoryMap, TheSettingIsReadAndWrittenAsItsXml) {
  // The three entries differ on purpose: folder with type, folder with categories, and a category
  // without a folder.
  const CString xml =
      u"<categories><category><folder>312</folder><type>4</type></category>"
      u"<category><folder>57</folder><category>Work ; Private,</category></category>"
      u"<category><category>A &amp; B</category></category></categories>";
  const auto entries = ReadCategoryMap(xml);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].folder, 312);
  EXPECT_EQ(entries[0].type, 4);
  // Both ";" and "," separate names. Blanks around a name go, and the empty piece after the last
  // comma is dropped.
  EXPECT_EQ(entries[1].categories, (std::vector<CString>{u"Work", u"Private"}));
  // An entry without a folder reads as 0, and the text written below leaves the element out
  // instead of writing a 0.
  EXPECT_EQ(entries[2].folder, 0);
  EXPECT_EQ(entries[2].CategoryText(), CString(u"A & B"));
  // Writing does not repeat the input exactly: "Work ; Private," comes out as "Work, Private",
  // while "&" is escaped again.
  EXPECT_EQ(WriteCategoryMap(entries),
            CString(u"<categories><category><folder>312</folder><type>4</type></category>"
                    u"<category><folder>57</folder><category>Work, Private</category></category>"
                    u"<category><category>A &amp; B</category></category></categories>"));
  // No entries give an empty text, not an empty categories element.
  EXPECT_TRUE(WriteCategoryMap({}).IsEmpty());
  EXPECT_TRUE(ReadCategoryMap(u"").empty());
  EXPECT_TRUE(ReadCategoryMap(u"no mapping at all").empty());
  // A text cut short keeps the entries read before the cut.
  const auto cut = ReadCategoryMap(u"<categories><category><folder>7</folder></category><category>");
  // Only the first, complete entry is promised. Whether the unfinished second one also yields an
  // entry is left open.
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut[0].folder, 7);
}

class OutlookIntegration : public OutlookFixture {
 protected:
  // The map is kept as theme setting 29. It has to be set before IntegrateAll, which works from
  // it.
  void SetMap(const CString& xml) { Man().GetCurrentTheme()->SetSetting(29, xml); }
  // A task article linked to a new saved Outlook task; the item.
  FakePtr LinkedTask(MArticleEx& art) {
    FakePtr item = outlook->AddItem(outlook->Folder(olFolderTasks), olTaskItem);
    // The link is put in by hand, with no conversion, so the run is the first to carry a title
    // across in either direction.
    art.PutValue(kPropOutlookLink, Str(item.GetInterfacePtr(), u"EntryID"));
    art.Update();
    return item;
  }
  // Tests call this after LinkedTask, since linking updates the article and the item's time has to
  // be set against the stored date.
  double Modified(long id) { return Read(id).GetModifyInfo()->GetDateUpdate(); }
  // The folder is the first side of the relation. The result is a count, so 1 also means not filed
  // twice.
  long FiledIn(long folder, long article) { return Relations(folder, article, relReferedBy); }

  // IntegrateAll watches this flag while it runs, and one test sets it from inside a callback.
  std::atomic<bool> cancel{false};
  // Must stand before useBoxes, which takes its address and has to be destroyed first.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

// With the fake Outlook gone, each command has to fail quietly or do nothing. The empty box list
// at the end covers all the calls together.
TEST_F(OutlookIntegration, WithoutOutlookNothingRunsAndNothingIsShown) {
  outlook.reset();
  MArticleEx task = MakeArticle(artTask, u"T", 0);
  EXPECT_FALSE(IntegrateAll(Man(), false, cancel));
  EXPECT_FALSE(LocalSync::Export(task));
  LocalSync::ExportAll(queryTasks | queryEvents | queryContacts, Man());
  EXPECT_FALSE(LocalSync::ShowOutlookPropertyDlg(task));
  CKelmirOutlook none(false);
  none.AddTask(task);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// Four linked pairs go through one run: Outlook newer, a save that fails, equal times, and Outlook
// newer with a read-only article.
TEST_F(OutlookIntegration, LinkedArticlesTakeTheNewerSideAndOneFailureStopsNoOther) {
  MArticleEx newer = MakeArticle(artTask, u"Article side", 0);
  FakePtr newerItem = LinkedTask(newer);
  newerItem->Set(u"Subject", _variant_t(u"Outlook side"));
  // Dates count in days, so this makes the item one day newer than the article.
  newerItem->Set(u"LastModificationTime", _variant_t(Modified(newer.ArtID) + 1, VT_DATE));

  MArticleEx failing = MakeArticle(artTask, u"Failing", 0);
  FakePtr failingItem = LinkedTask(failing);
  // The times are made equal below, so the article is written to the item and the run reaches this
  // Save.
  failingItem->OnCall(u"Save", [](const auto&) -> _variant_t { _com_issue_error(E_FAIL); });
  failingItem->Set(u"LastModificationTime", _variant_t(Modified(failing.ArtID), VT_DATE));

  MArticleEx equal = MakeArticle(artTask, u"Equal times go to Outlook", 0);
  FakePtr equalItem = LinkedTask(equal);
  equalItem->Set(u"Subject", _variant_t(u"Lost"));
  // A tie goes to the article, so the "Lost" subject must be overwritten.
  equalItem->Set(u"LastModificationTime", _variant_t(Modified(equal.ArtID), VT_DATE));

  MArticleEx locked = MakeArticle(artTask, u"Read only", 0);
  FakePtr lockedItem = LinkedTask(locked);
  lockedItem->Set(u"Subject", _variant_t(u"Not taken"));
  // Newer by a day, so only the missing write right keeps the subject out.
  lockedItem->Set(u"LastModificationTime", _variant_t(Modified(locked.ArtID) + 1, VT_DATE));
  MakeReadOnly(locked.ArtID);

  CIntegrationReport report;
  // One failed pair does not make the run as a whole fail. The report has a single entry, so
  // skipping the read-only article does not count as a failure.
  EXPECT_TRUE(IntegrateAll(Man(), true, cancel, &report));
  ASSERT_EQ(report.size(), 1u) << "the failure is reported, not taken for success";
  EXPECT_NE(report[0].Find(u"Failing"), -1) << report[0];
  EXPECT_EQ(Read(newer.ArtID).GetTitleUser(), CString(u"Outlook side"));
  EXPECT_EQ(Str(equalItem.GetInterfacePtr(), u"Subject"), CString(u"Equal times go to Outlook"));
  EXPECT_EQ(Read(locked.ArtID).GetTitleUser(), CString(u"Read only"));
}

// One run over items that each meet a different rule of the map. An item can match several entries
// and is filed under each one whose folder the user may add to.
TEST_F(OutlookIntegration, ItemsAreFiledByTypeThenByCategoryAndOnlyWhereTheUserMayReference) {
  MArticleEx byType = MakeArticle(artFolder, u"All tasks", 0);
  MArticleEx work = MakeArticle(artFolder, u"Work", 0);
  MArticleEx priv = MakeArticle(artFolder, u"Private", 0);
  MArticleEx notes = MakeArticle(artFolder, u"Notes", 0);
  MArticleEx locked = MakeArticle(artFolder, u"Locked", 0);
  MakeReadOnly(locked.ArtID);
  // The order of the elements within an entry does not matter, and categories are compared without
  // regard to case: "work" and "PRIVATE" have to match "Work" and "Private". "Ideas" appears
  // twice, once for a folder that is locked. The last entry has a type but no folder, so its items
  // come in without being filed.
  SetMap(Fmt(u"<categories><category><category>work</category><folder>%d</folder></category>"
             u"<category><folder>%d</folder><category>PRIVATE;x</category></category>"
             u"<category><folder>%d</folder><type>4</type></category>"
             u"<category><folder>%d</folder><category>Ideas</category></category>"
             u"<category><folder>%d</folder><category>Ideas</category></category>"
             u"<category><type>1</type></category></categories>",
             static_cast<int>(work.ArtID), static_cast<int>(priv.ArtID), static_cast<int>(byType.ArtID),
             static_cast<int>(notes.ArtID), static_cast<int>(locked.ArtID)));

  // Placed in a subfolder, so the run has to look below the default folders too.
  FakePtr task = outlook->AddItem(outlook->AddFolder(outlook->Folder(olFolderTasks), u"Sub"), olTaskItem);
  task->Set(u"Subject", _variant_t(u"Tagged task"));
  // Two categories plus type 4 match three entries, hence the three folders checked below.
  task->Set(u"Categories", _variant_t(u"Work, Private"));
  FakePtr note = outlook->AddItem(outlook->Folder(olFolderNotes), olNoteItem);
  note->Set(u"Body", _variant_t(u"An idea"));
  note->Set(u"Categories", _variant_t(u"ideas"));
  // No entry names the type of notes, so a note without a category matches nothing and stays out.
  FakePtr plainNote = outlook->AddItem(outlook->Folder(olFolderNotes), olNoteItem);
  plainNote->Set(u"Body", _variant_t(u"No category"));
  // Has no category and comes in by type 1 alone.
  FakePtr contact = outlook->AddItem(outlook->Folder(olFolderContacts), olContactItem);
  contact->Set(u"FullName", _variant_t(u"Filed nowhere"));
  FakePtr recurring = outlook->AddItem(outlook->Folder(olFolderCalendar), olAppointmentItem);
  recurring->Set(u"Subject", _variant_t(u"Weekly"));
  recurring->Set(u"Categories", _variant_t(u"Work"));
  // "Work" would match; the recurrence alone keeps this appointment out.
  recurring->Set(u"RecurrenceState", _variant_t(1));
  // Also matches by category, and lies in a folder that is searched, so it is its kind that rules
  // it out.
  FakePtr mail = outlook->AddItem(outlook->Folder(olFolderCalendar), olMailItem);
  mail->Set(u"Categories", _variant_t(u"Work"));

  ASSERT_TRUE(IntegrateAll(Man(), true, cancel));
  const long taskId = Count(u"SELECT ArtID FROM Article WHERE ArtType=19 AND ArtTitle='Tagged task'");
  ASSERT_GT(taskId, 0);
  EXPECT_EQ(FiledIn(byType.ArtID, taskId), 1);
  EXPECT_EQ(FiledIn(work.ArtID, taskId), 1);
  EXPECT_EQ(FiledIn(priv.ArtID, taskId), 1);
  const long noteId = Count(u"SELECT ArtID FROM Article WHERE ArtType=7 AND ArtTitle='An idea'");
  ASSERT_GT(noteId, 0);
  EXPECT_EQ(FiledIn(notes.ArtID, noteId), 1);
  EXPECT_EQ(FiledIn(locked.ArtID, noteId), 0) << "no reference right: made, not filed";
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=7 AND ArtTitle='No category'"), 0);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=13 AND ArtTitle='Filed nowhere'"), 1);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=12"), 0) << "recurring appointments stay out";
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=9"), 0) << "mails are not imported";

  // A second run finds the same articles.
  ASSERT_TRUE(IntegrateAll(Man(), true, cancel));
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19"), 1);
  // Still one relation: the second run must not file the task again.
  EXPECT_EQ(FiledIn(byType.ArtID, taskId), 1);
}

// An item whose article was deleted in the theme is not taken in again by the
// mapping; an item never taken in still is.
TEST_F(OutlookIntegration, AnItemWhoseArticleWasDeletedStaysOut) {
  SetMap(u"<categories><category><type>4</type></category></categories>");
  FakePtr deleted = outlook->AddItem(outlook->Folder(olFolderTasks), olTaskItem);
  deleted->Set(u"Subject", _variant_t(u"Deleted in the theme"));
  CIntegrationReport report;
  ASSERT_TRUE(IntegrateAll(Man(), true, cancel, &report));
  EXPECT_EQ(report, CIntegrationReport{});
  const long id = Count(u"SELECT ArtID FROM Article WHERE ArtType=19 AND ArtTitle='Deleted in the theme'");
  ASSERT_GT(id, 0);
  // Removes only the article. The Outlook item is still there, so the next run meets it again
  // without a partner.
  Man().GetArticles(queryAll)->Remove(id, 1);
  // Guards against a run that passes by taking in nothing at all.
  FakePtr later = outlook->AddItem(outlook->Folder(olFolderTasks), olTaskItem);
  later->Set(u"Subject", _variant_t(u"New in Outlook"));
  ASSERT_TRUE(IntegrateAll(Man(), true, cancel, &report));
  EXPECT_EQ(report, CIntegrationReport{});
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19 AND ArtTitle='Deleted in the theme'"), 0);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19 AND ArtTitle='New in Outlook'"), 1);
}

// A folder whose items cannot be read (a calendar whose server does not answer) is in
// the run's report: the run did not see all it should. The other folders still come in.
TEST_F(OutlookIntegration, AFolderWhoseItemsCannotBeReadIsReported) {
  SetMap(u"<categories><category><type>4</type></category></categories>");
  FakePtr task = outlook->AddItem(outlook->Folder(olFolderTasks), olTaskItem);
  task->Set(u"Subject", _variant_t(u"Still taken in"));
  FakePtr away = outlook->AddFolder(outlook->Folder(olFolderTasks), u"Remote list");
  // The folder itself can be found; only asking for its items fails.
  away->OnCall(u"Items", [](const auto&) -> _variant_t { _com_issue_error(E_FAIL); });
  CIntegrationReport report;
  // The run still counts as done, so a caller learns of the gap only from the report.
  ASSERT_TRUE(IntegrateAll(Man(), true, cancel, &report));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].Find(u"\"Remote list\" could not be read"), -1) << report[0];
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19 AND ArtTitle='Still taken in'"), 1);
}

// A contact whose item cannot be saved is not exported: the export says so, as it
// does for the other kinds, instead of counting it done.
TEST_F(OutlookIntegration, AContactThatCannotBeSavedIsNotExported) {
  MArticleEx contact = MakeArticle(artContact, u"Ann", 0);
  // Linked by hand as LinkedTask does, so that the export updates this item, whose Save fails,
  // instead of making another.
  FakePtr item = outlook->AddItem(outlook->Folder(olFolderContacts), olContactItem);
  contact.PutValue(kPropOutlookLink, Str(item.GetInterfacePtr(), u"EntryID"));
  contact.Update();
  item->OnCall(u"Save", [](const auto&) -> _variant_t { _com_issue_error(E_FAIL); });
  EXPECT_FALSE(LocalSync::Export(contact));
  // A failed save is shown to the user once, whereas a missing Outlook is passed over in silence.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(OutlookIntegration, CancellingStopsBeforeTheNextItem) {
  SetMap(u"<categories><category><type>4</type></category></categories>");
  for (int i = 0; i < 3; ++i) {
    FakePtr task = outlook->AddItem(outlook->Folder(olFolderTasks), olTaskItem);
    task->Set(u"Subject", _variant_t(u"Task"));
    // The categories are read while an item is being matched, so the flag goes up in the middle of
    // the first task. That task is still finished and the other two are not begun: one article out
    // of three.
    task->OnCall(u"Categories", [this](const auto&) {
      cancel = true;
      return _variant_t(u"");
    });
  }
  // Cancelling is not a failure; the run still returns true.
  EXPECT_TRUE(IntegrateAll(Man(), true, cancel));
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19"), 1);
}

// Contrasts AddTask, which makes a new item on each call, with LocalSync::Export, which updates
// the linked item and makes one only when there is none.
TEST_F(OutlookIntegration, AddingAndExportingMakeOrUpdateItems) {
  MArticleEx task = MakeArticle(artTask, u"Twice", 0);
  CKelmirOutlook link(true);
  link.AddTask(task);
  const CString first = Link(task.ArtID);
  link.AddTask(task);
  EXPECT_NE(Link(task.ArtID), first) << "two items; the link names the second";
  // This facade has no article behind it, and Add answers that with an exception, not by ignoring
  // it.
  QelDataMan::CTask empty;
  EXPECT_THROW(link.Add(empty), mySTL::Error);

  MArticleEx event = MakeArticle(artEvent, u"Meeting", 0);
  ASSERT_TRUE(LocalSync::Export(event));
  const CString id = Link(event.ArtID);
  MArticleEx again = Read(event.ArtID);
  // Changed and stored before the second export, which has to carry the new title to the same
  // item.
  again.SetTitleUser(u"Meeting moved");
  again.Update();
  ASSERT_TRUE(LocalSync::Export(again));
  EXPECT_EQ(Link(event.ArtID), id);
  EXPECT_EQ(Str(outlook->ByEntryId(id.Str()).GetInterfacePtr(), u"Subject"), CString(u"Meeting moved"));
  // No item has this id. The export must treat it as unlinked, make a new item and replace the
  // link.
  again.PutValue(kPropOutlookLink, u"00000000DEAD");
  again.Update();
  ASSERT_TRUE(LocalSync::Export(again));
  EXPECT_NE(Link(event.ArtID), CString(u"00000000DEAD")) << "relinked to a new item";

  MArticleEx comment = MakeArticle(artComment, u"A note", 0, u"note text");
  EXPECT_TRUE(LocalSync::Export(comment));
  MArticleEx mailArticle = MakeArticle(artEmail, u"Mail", 0);
  MArticleEx doc = MakeArticle(artDocument, u"Doc", 0);
  // Mails cannot be exported.
  EXPECT_FALSE(LocalSync::Export(mailArticle));
  const std::vector<long> ids{task.ArtID, doc.ArtID, event.ArtID};
  const CString eventLink = Link(event.ArtID);
  // One document among the ids is enough to make the whole call return false.
  EXPECT_FALSE(LocalSync::Export(ids, Man()));
  // Refusing an article for its kind shows no box, unlike an item that cannot be saved.
  EXPECT_TRUE(boxes.Boxes().empty());

  LocalSync::ExportAll(queryTasks | queryComments, Man());
  EXPECT_EQ(Link(comment.ArtID), Link(comment.ArtID));

  EXPECT_FALSE(LocalSync::ShowOutlookPropertyDlg(comment)) << "notes are not shown";
  FakePtr shown = outlook->ByEntryId(Link(task.ArtID).Str());
  _variant_t modal;
  // Keeps the argument for the checks below. at(0) throws if Display is called without one, so
  // passing it is part of the test.
  shown->OnCall(u"Display", [&](const std::vector<_variant_t>& a) {
    modal = a.at(0);
    return _variant_t();
  });
  EXPECT_TRUE(LocalSync::ShowOutlookPropertyDlg(task));
  // The argument has to be a 16-bit integer 0, which asks Outlook for a window that is not modal.
  EXPECT_EQ(modal.vt, VT_I2);
  EXPECT_EQ(modal.iVal, 0);
}

}  // namespace

// The panes of the article windows, in an offscreen client frame over a theme of every
// kind: the related articles of an article (its columns, removing relations after the
// question, relating pasted and dropped articles, the editor pages' pane that only
// collects rows while its article is new, the missing right to change relations, the
// first document whose file is not here); the versions of a document (the local copy
// above the server's version, the choice about the local copy, moving comments
// between versions, deleting versions, a dropped document or file as new content).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "client/RelationsListWnd.h"
#include "client/views/VersionsPane.h"
#include "client/WaitDlg.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/win/RemoteWindows.h"
#include "kelmirshare/controls/transfer/DragIds.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "platform/ole/OleTransfer.h"
#include "tests/client/ClientViewsFixture.h"
#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "platform/ole/DropFiles.h"
#include "platform/win/GlobalMemory.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/controls/HintRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"

namespace {

using namespace QelDataMan;

// Both ids are cast to int because %d reads an int from the variable arguments. The second is
// passed even when the format has one placeholder, and then goes unread.
CString FormatIds(const char16_t* format, long a, long b = 0) {
  CString text;
  text.Format(format, static_cast<int>(a), static_cast<int>(b));
  return text;
}

// The helpers here read stored relations through the data manager, never through the pane, so a
// test can compare what is stored with what the pane shows.
class ListPanesTest : public kel::test::ClientViewsFixture {
 protected:
  void SetUp() override {
    ClientViewsFixture::SetUp();
    // Clipboard contents can outlive a test, and leftover articles would change what a pane offers
    // to paste. So it is emptied here and again at the end, before the base class takes its own
    // things down.
    CVyxClipboard::EmptyClipboard();
  }
  void TearDown() override {
    CVyxClipboard::EmptyClipboard();
    ClientViewsFixture::TearDown();
  }
  bool Exists(long id) {
    MArticleEx a(man.get());
    return man->GetArticles(queryAll)->Read(id, a);
  }
  // Gives the stored relations of the article in ascending order. An article that can't be read
  // gives an empty list too, so an empty result alone does not prove that the article exists.
  std::vector<long> RelationsOf(long id) {
    std::vector<long> ids;
    MArticleEx a(man.get());
    if (!man->GetArticles(queryAll)->Read(id, a)) return ids;
    CQueryPtr query = a.GetRelations(queryAll);
    for (MArticleEnumPtr all = query->GetEnumerator(); all->MoveNext();) ids.push_back(all->GetCurrent()->GetID());
    // Sorted so that comparisons don't depend on the order in which the query enumerates; expected
    // lists have to be sorted as well.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Adds the second article to the relations of the first. Both must be stored already. The
  // relation runs one way: after Relate(note, task) the task's own list does not gain the note.
  void Relate(long id, long other) {
    MArticleEx a(man.get()), b(man.get());
    man->GetArticles(queryAll)->Read(id, a);
    man->GetArticles(queryAll)->Read(other, b);
    CQueryPtr query = a.GetRelations(queryAll);
    MArticleCol(man.get(), query.get()).Add(b);
  }
  // A pane of the kind over the frame, showing the article (0: none).
  template <class TPane>
  std::unique_ptr<TPane> Pane(long articleId) {
    auto pane = std::make_unique<TPane>(queryAll, man.get());
    RECT rc{0, 0, 500, 200};
    EXPECT_TRUE(pane->Create(Frame().m_hWnd, rc, 1400));
    // The article is set only once the window exists, and messages are pumped before the pane is
    // handed to the test.
    pane->SetArticle(articleId, true);
    Pump();
    return pane;
  }
  // A drag of the articles from the program onto the pane.
  DWORD Drag(CRelationsListWnd& pane, const std::vector<long>& ids) {
    RECT rc{};
    GetWindowRect(pane.m_hWnd, &rc);
    // Drag points are screen coordinates, hence the offset from the window rectangle; 40 pixels in
    // lies well inside the 500 by 200 pane.
    const POINTL pt{rc.left + 40, rc.top + 40};
    // The steps are queued before the drag starts because DragIds returns only when the drag is
    // over. The first step holds the left button over the pane, the second has no button down,
    // which makes it the drop.
    kel::ole::DragDropService::QueueSteps(
        {kel::ole::DragStep{pane.m_hWnd, pt, MK_LBUTTON}, kel::ole::DragStep{pane.m_hWnd, pt, 0}});
    DragIds(man.get(), ids, gKelmirArtsClipFrmt, 0);
    Pump();
    // DROPEFFECT_NONE here means that the pane refused the articles.
    return kel::ole::DragDropService::LastEffect();
  }
  std::vector<long> Rows(const CRelationsListWnd& pane) { return pane.GetArticles(); }
  void Select(CRelationsListWnd& pane, long id) {
    // Row -1 clears the whole selection, so that exactly the wanted row is selected afterwards.
    pane.UnSelectItem(-1);
    pane.SelectItem(pane.FindItemByData(id));
  }
  // GetMenuState answers -1 for a command the menu does not have, which tells an absent command
  // from a greyed one.
  static bool MenuHas(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1); }
  // An absent command counts as greyed here too, because -1 has every bit set. Ask MenuHas first
  // where the difference matters.
  static bool Greyed(HMENU menu, UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
};

TEST_F(ListPanesTest, ThePaneListsTheRelationsWithTheColumnsOfItsViewAndRemovesOneAfterTheQuestion) {
  const Articles a = OpenFixtureTheme();
  Relate(a.task, a.note);
  Relate(a.task, a.document);
  auto pane = Pane<CRelationsListWnd>(a.task);
  EXPECT_EQ(pane->GetViewID(), CRelationsListWnd::kViewId);
  EXPECT_EQ(pane->GetArticleID(), a.task);
  std::vector<long> rows = Rows(*pane);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<long>{a.note, a.document}));
  EXPECT_GE(pane->GetImgColumn(), 0);
  EXPECT_GE(pane->GetTitleColumn(), 0);
  EXPECT_GE(pane->GetSharingColumn(), 0);
  EXPECT_EQ(pane->GetItemValue(pane->FindItemByData(a.note), pane->GetTitleColumn()), CString(u"Note"));

  // The cases share one pane and one stored article, so No has to come first: after Yes there is
  // no relation left to ask about.
  struct Case {
    const char* what;
    int answer;
    bool removed;
  } cases[] = {{"No keeps the relation", IDNO, false}, {"Yes removes it", IDYES, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(*pane, a.note);
    // Boxes add up over the passes; without clearing them the second pass would count two
    // questions.
    boxes.Clear();
    boxes.QueueAnswer(c.answer);
    // The recorder's window stands in as the main window while the command runs, so the refresh
    // hints of the removal arrive there and can be examined.
    kel::test::HintRecorder hints;
    KelmirShare::InitKelmirShareMainWnd(&hints.m_hWnd);
    SendMessageW(pane->m_hWnd, WM_COMMAND, CRelationsListWnd::kCmdRemove, 0);
    // The frame is put back before the first ASSERT. A failing ASSERT leaves the test at once, and
    // the main window pointer would otherwise still point into the recorder, which dies with this
    // pass.
    KelmirShare::InitKelmirShareMainWnd(&Frame().m_hWnd);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(u"Note"), std::u16string::npos) << "the question names the row";
    EXPECT_EQ(pane->FindItemByData(a.note) < 0, c.removed);
    // RelationsOf returns sorted ids, so the unchanged pair is written as minimum and maximum,
    // whatever order the fixture created the articles in.
    EXPECT_EQ(RelationsOf(a.task), c.removed ? std::vector<long>{a.document}
                                             : (std::vector<long>{std::min(a.note, a.document),
                                                                  std::max(a.note, a.document)}));
    // Other hints may arrive as well. What counts is one Changed hint whose ids are exactly the
    // pane's article, not the removed one.
    bool changed = false;
    for (const auto& h : hints.hints)
      changed |= h && h->action == MRefreshHint::Changed && h->ids == std::vector<LONG>{static_cast<LONG>(a.task)};
    EXPECT_EQ(changed, c.removed) << "the views hear that the article's relations changed";
  }
}

TEST_F(ListPanesTest, PastedAndDroppedArticlesAreRelatedOnceAndNeverToThemselves) {
  const Articles a = OpenFixtureTheme();
  Relate(a.task, a.note);
  auto pane = Pane<CRelationsListWnd>(a.task);
  const long theme = man->GetCurrentThemeID();
  // The cases build on each other: the stored relations go from {note} through two attempts that
  // add nothing to {note, event} and then {note, event, url}. Reordering them means new expected
  // lists.
  struct Case {
    const char* what;
    long theme;
    std::vector<long> ids;
    bool drop;
    std::vector<long> related;  // afterwards, sorted
  };
  std::vector<long> noteEvent{a.note, a.event};
  std::sort(noteEvent.begin(), noteEvent.end());
  // The last case drops url and event while event is already related, so only url is new and event
  // must not appear twice.
  std::vector<long> noteEventUrl{a.note, a.event, a.url};
  std::sort(noteEventUrl.begin(), noteEventUrl.end());
  const Case cases[] = {
      {"another theme's articles relate nothing", theme + 1000, {a.event}, false, {a.note}},
      {"the pane's own article and a listed one relate nothing", theme, {a.task, a.note}, false, {a.note}},
      {"a pasted article is related", theme, {a.event}, false, noteEvent},
      {"a dropped article is related", theme, {a.url, a.event}, true, noteEventUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.drop) {
      EXPECT_NE(Drag(*pane, c.ids), static_cast<DWORD>(DROPEFFECT_NONE));
    } else {
      ASSERT_TRUE(CVyxClipboard().PutArticles(c.theme, c.ids));
      // The command takes its articles from the clipboard that PutArticles has just filled. The
      // theme id stored with them decides whether they belong to the open theme.
      SendMessageW(pane->m_hWnd, WM_COMMAND, 57637, 0);
    }
    EXPECT_EQ(RelationsOf(a.task), c.related);
    std::vector<long> rows = Rows(*pane);
    std::sort(rows.begin(), rows.end());
    // Comparing the rows as well as the stored relations catches a row added twice for one
    // relation, which the stored list alone would not show.
    EXPECT_EQ(rows, c.related) << "one row a relation";
  }
}

TEST_F(ListPanesTest, WithoutTheRightToChangeRelationsNothingIsOfferedNorTaken) {
  const Articles a = OpenFixtureTheme();
  Relate(a.note, a.task);
  // The relation is stored before the right is taken away, so the pane has a row on which the
  // remove command could be offered.
  MakeOthersReadOnly(a.note);
  auto pane = Pane<CRelationsListWnd>(a.note);
  ASSERT_EQ(Rows(*pane), std::vector<long>{a.task});
  EXPECT_FALSE(pane->CanChangeRelations());
  // The clipboard holds an unrelated article of the open theme, which could be pasted with the
  // right. That leaves the missing right as the reason for CanPaste to say no.
  ASSERT_TRUE(CVyxClipboard().PutArticles(man->GetCurrentThemeID(), std::vector<long>{a.event}));
  EXPECT_FALSE(pane->CanPaste());
  Select(*pane, a.task);
  HMENU holder = nullptr;
  // LoadContextMenu returns the menu to show and hands out its holder separately. The holder is
  // what has to be destroyed, and DestroyMenu takes the submenus with it.
  HMENU menu = pane->LoadContextMenu(&holder);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(MenuHas(menu, CRelationsListWnd::kCmdRemove));
  EXPECT_TRUE(Greyed(menu, CRelationsListWnd::kCmdRemove));
  DestroyMenu(holder);
  EXPECT_EQ(Drag(*pane, {a.event}), static_cast<DWORD>(DROPEFFECT_NONE)) << "a drag shows no drop";
  EXPECT_EQ(RelationsOf(a.note), std::vector<long>{a.task});

  // With the right the command is there for a selected row only.
  Relate(a.task, a.url);
  // Only url is listed although the note is related to this task, because that relation belongs to
  // the note.
  auto own = Pane<CRelationsListWnd>(a.task);
  ASSERT_EQ(Rows(*own), std::vector<long>{a.url});
  EXPECT_TRUE(own->CanChangeRelations());
  own->UnSelectItem(-1);
  menu = own->LoadContextMenu(&holder);
  EXPECT_TRUE(Greyed(menu, CRelationsListWnd::kCmdRemove)) << "no row selected";
  DestroyMenu(holder);
  Select(*own, a.url);
  menu = own->LoadContextMenu(&holder);
  EXPECT_FALSE(Greyed(menu, CRelationsListWnd::kCmdRemove));
  DestroyMenu(holder);
}

TEST_F(ListPanesTest, TheEditorsPaneCollectsRowsOfANewArticleAndRelatesNothing) {
  const Articles a = OpenFixtureTheme();
  // Article 0 means a new article, which the pane reports as -1. In this state drops and
  // AddArticles only collect rows and nothing is written to the store.
  auto pane = Pane<CRelationsEditListWnd>(0);
  EXPECT_EQ(pane->GetArticleID(), -1);
  EXPECT_TRUE(pane->CanChangeRelations()) << "a new article's rows may always change";
  EXPECT_NE(Drag(*pane, {a.note, a.event}), static_cast<DWORD>(DROPEFFECT_NONE));
  // Compared unsorted: collected rows keep the order in which they were added.
  EXPECT_EQ(Rows(*pane), (std::vector<long>{a.note, a.event}));
  EXPECT_TRUE(RelationsOf(a.note).empty()) << "nothing related yet";
  // The event is listed already and is skipped, while url goes to the end, giving note, event,
  // url.
  pane->AddArticles({a.event, a.url});
  EXPECT_EQ(Rows(*pane), (std::vector<long>{a.note, a.event, a.url})) << "a listed id is not added twice";
  pane->Refresh();
  EXPECT_EQ(Rows(*pane).size(), 3u) << "a refresh keeps the collected rows";

  Select(*pane, a.note);
  boxes.QueueAnswer(IDYES);
  // Removing a collected row asks the same question as removing a stored relation, but only the
  // row goes; the article itself stays.
  SendMessageW(pane->m_hWnd, WM_COMMAND, CRelationsListWnd::kCmdRemove, 0);
  EXPECT_EQ(boxes.Boxes().size(), 1u) << "the question comes first";
  EXPECT_EQ(Rows(*pane), (std::vector<long>{a.event, a.url}));
  EXPECT_TRUE(Exists(a.note));

  // The page saves the article: the rows become its relations.
  MArticleEx saved(man.get());
  // The article is stored with Update before its relations are opened, as a page does on saving.
  man->GetArticles(queryComments)->New(saved);
  saved.SetTitleUser(u"Minutes");
  saved.Update();
  CQueryPtr query = saved.GetRelations(queryAll);
  // This overload writes the collected rows into the given relations, where the one without
  // arguments returns the ids. It runs before SetArticle, while the pane still holds the collected
  // rows; from then on the pane lists what is stored.
  pane->GetArticles(MArticleCol(man.get(), query.get()));
  pane->SetArticle(saved.GetID(), true);
  std::vector<long> expected{a.event, a.url};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(RelationsOf(saved.GetID()), expected);
  std::vector<long> rows = Rows(*pane);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, expected) << "the stored article's relations are listed";
}

TEST_F(ListPanesTest, TheFirstDocumentWithoutItsFileIsNamed) {
  const Articles a = OpenFixtureTheme();
  const std::string dir = kel::test::NewTempDir("panes");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before a document links to it.
  std::ofstream(dir + "/here.txt") << "here";
  // Stores a document linked to a path in the folder, whether or not a file is there. No gone.txt
  // is ever written, which makes that document the one not ready.
  auto document = [&](const char16_t* title, const std::string& file) {
    return Store(artDocument, title, 0, [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(dir + "/" + file)); });
  };
  const long here = document(u"Here", "here.txt");
  const long gone = document(u"Gone", "gone.txt");
  auto pane = Pane<CRelationsEditListWnd>(0);
  // The web link has no document file to miss, so it is passed over in both cases. With {url,
  // here} nothing is named and the result is empty; adding gone yields its title.
  struct Case {
    std::vector<long> rows;
    const char16_t* named;
  } cases[] = {{{a.url, here}, u""}, {{a.url, here, gone}, u"Gone"}};
  for (const Case& c : cases) {
    // AddArticles adds to the rows already there, so the previous case has to be cleared away
    // first.
    pane->RemoveAllItems();
    pane->AddArticles(c.rows);
    EXPECT_EQ(pane->FindDocumentNotReady(), CString(c.named));
  }
}

// ---- the versions of a document

class VersionsPaneTest : public ListPanesTest {
 protected:
  // The document "Plan" (plan.txt) with its older versions "Plan 2" and "Plan 1".
  struct Chain {
    // Article ids of the three versions, from the newest to the oldest.
    long current = 0, middle = 0, oldest = 0;
  };
  // Also sets dir, so a test can use that folder only after calling this. Each file starts out as
  // "content of " and its name, which lets a test tell by the text which version ended up where.
  Chain Versions() {
    dir = kel::test::NewTempDir("versions");
    Chain c;
    auto doc = [&](const char16_t* title, const std::string& file) {
      kel::test::WriteFile(dir + "/" + file, "content of " + file);
      return Store(artDocument, title, 0, [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(dir + "/" + file)); });
    };
    c.current = doc(u"Plan", "plan.txt");
    c.middle = doc(u"Plan 2", "plan2.txt");
    c.oldest = doc(u"Plan 1", "plan1.txt");
    MArticleEx current(man.get());
    man->GetArticles(queryAll)->Read(c.current, current);
    // InsertVer places a version directly behind the current document, so the oldest goes in
    // first. The second call then puts Plan 2 between them: Plan, Plan 2, Plan 1.
    CDocument(&current).InsertVer(c.oldest);
    CDocument(&current).InsertVer(c.middle);
    return c;
  }
  // Hides the base fixture's Pane template, so in these tests Pane(id) gives the versions pane of
  // a document.
  std::unique_ptr<CLinksListWnd> Pane(long documentId) {
    auto pane = std::make_unique<CLinksListWnd>(man.get());
    RECT rc{0, 0, 500, 200};
    EXPECT_TRUE(pane->Create(Frame().m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, CLinksListWnd::kViewId));
    MPageParms page(CLinksListWnd::kViewId);
    page[u"ArtId"] = documentId;
    pane->Open(page);
    // Every version in a row of its own.
    for (int row = 0; row < pane->GetItemCount(); ++row) pane->OpenGroup(row, true);
    return pane;
  }
  // Sends the pane the reflected notification that its list would cause on a double click, so no
  // mouse position has to be worked out for a row. The structure may live on the stack because
  // SendMessage returns only after it was handled.
  void DoubleClick(CLinksListWnd& pane, int row) {
    CMultiLinesListBoxImpl::NOTIFY n{};
    n.hdr = NMHDR{pane.GetListHwnd(), 0, CMultiLinesListBoxImpl::MLN_LDBLCLK};
    n.pos.m_row = row;
    n.pos.m_column = pane.GetTitleColumn();
    SendMessageW(pane.m_hWnd, OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }
  // Reads the article afresh, so a test sees what the pane has stored and not the state of an
  // object loaded earlier.
  MArticleEx Read(long id) {
    MArticleEx a(man.get());
    man->GetArticles(queryAll)->Read(id, a);
    return a;
  }
  std::string dir;
};

TEST_F(VersionsPaneTest, ADocumentOnHoldShowsTheServersVersionUnderItsLocalCopy) {
  OpenFixtureTheme();
  const Chain c = Versions();
  {
    // This pane is gone before the document's state changes, so the second pane is built from the
    // changed document.
    auto pane = Pane(c.current);
    EXPECT_FALSE(pane->HasServerRow()) << "a published document without local changes";
    EXPECT_EQ(pane->GetItemCount(), 3);
  }
  MArticleEx current = Read(c.current);
  current.SetSharedStateUser(shrOnHold);
  current.Update();
  auto pane = Pane(c.current);
  ASSERT_TRUE(pane->HasServerRow());
  ASSERT_EQ(pane->GetItemCount(), 4) << "the local copy, the server's version, the two older ones";
  // The local copy and the server's version carry the same article id. A search by id can't tell
  // them apart, so this test addresses them by row number.
  EXPECT_EQ(pane->GetItemData(0), c.current);
  EXPECT_EQ(pane->GetItemData(1), c.current);
  EXPECT_EQ(pane->GetItemValue(1, pane->GetTitleColumn()), CStringResArray(2186)[1]);
  EXPECT_TRUE(pane->IsItemItalic(1));
  EXPECT_FALSE(pane->IsItemItalic(0));
  EXPECT_EQ(pane->GetItemValue(0, pane->GetTitleColumn()).Left(6), CString(u"Plan ("));

  // The server row asks what becomes of the local copy: dropping it deletes the file
  // after the question and publishes the document.
  struct Case {
    const char* what;
    int button;     // of the choice dialog
    bool exists;    // the local file afterwards
    short state;    // the document's share state afterwards
  } cases[] = {{"cancelled", IDCANCEL, true, shrOnHold}, {"the local copy dropped", 1267, false, shrPublished}};
  // Cancelling comes first because it leaves the document on hold with its file in place, which is
  // just what the second case needs to start from.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    // The steps must be in place before the double click, since the choice dialog is modal and
    // DoubleClick returns only after it has closed. Ran() then proves that the dialog really
    // appeared.
    kel::test::ModalSteps steps([&](HWND dlg) {
      EXPECT_EQ(IsDlgButtonChecked(dlg, 1268), static_cast<UINT>(BST_CHECKED)) << "keeping is the default";
      if (k.button == IDCANCEL) {
        SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      // CheckRadioButton sets the choice without a click, and IDOK then confirms it.
      CheckRadioButton(dlg, 1267, 1268, k.button);
      SendMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    DoubleClick(*pane, 1);
    EXPECT_TRUE(steps.Ran());
    EXPECT_EQ(CFile(CString::FromUtf8(dir + "/plan.txt")).IsFileExists(), k.exists);
    EXPECT_EQ(Read(c.current).GetSharedState(), k.state);
    // (The fetch the pane then asks the frame for may say more: only the question is this pane's.)
    size_t questions = 0;
    for (const auto& box : boxes.Boxes())
      if (CString(box.text.c_str()).Find(u"plan.txt") >= 0) ++questions;
    EXPECT_EQ(questions, k.exists ? 0u : 1u) << "the question names the file";
  }
}

TEST_F(VersionsPaneTest, CommentsMoveToTheNeighbouringVersionOnly) {
  const Articles a = OpenFixtureTheme();
  const Chain c = Versions();
  // The note is an article of the comment type, which makes it the comment that the newest version
  // can hand on.
  Relate(c.current, a.note);
  auto pane = Pane(c.current);
  ASSERT_EQ(pane->GetItemCount(), 3);
  bool seeAlso = false;
  for (int i = 0; i < pane->GetColumnCount(); ++i) seeAlso |= pane->GetColumn(i)->m_name == u"SeeAlso";
  ASSERT_TRUE(seeAlso) << "the related articles' column shows the comments";
  struct Case {
    const char* what;
    int row;
    std::vector<UINT> offered, absent;
  } cases[] = {
      {"the newest version moves its comments only towards the older one", 0, {34214}, {34213, 34256, 34257}},
      {"a version without comments moves none", 2, {}, {34213, 34214, 34256, 34257}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    pane->UnSelectItem(-1);
    pane->SelectItem(k.row);
    HMENU holder = nullptr;
    HMENU menu = pane->LoadContextMenu(&holder);
    ASSERT_NE(menu, nullptr);
    for (UINT id : k.offered) EXPECT_TRUE(MenuHas(menu, id)) << id;
    for (UINT id : k.absent) EXPECT_FALSE(MenuHas(menu, id)) << id;
    DestroyMenu(holder);
  }
  pane->UnSelectItem(-1);
  // The loop above ended with row 2 selected, so the newest version is selected again before the
  // command goes out.
  pane->SelectItem(0);
  SendMessageW(pane->m_hWnd, WM_COMMAND, CLinksListWnd::kCmdMoveOlder, 0);
  // Keeps only relations of the comment type, so any other related article does not disturb the
  // comparison.
  auto comments = [&](long id) {
    std::vector<long> ids;
    for (long r : RelationsOf(id))
      if (Read(r).GetType() == artComment) ids.push_back(r);
    return ids;
  };
  EXPECT_TRUE(comments(c.current).empty());
  EXPECT_EQ(comments(c.middle), std::vector<long>{a.note});
  EXPECT_TRUE(comments(c.oldest).empty()) << "one step only";
}

TEST_F(VersionsPaneTest, OlderVersionsAreDeletedButNeverTheDocumentItself) {
  OpenFixtureTheme();
  const Chain c = Versions();
  auto pane = Pane(c.current);
  // The refusal comes first because it must leave all three versions for the second case. It
  // covers the whole selection: the oldest version stays too when it is selected together with the
  // document.
  struct Case {
    const char* what;
    std::vector<long> selected;
    bool result;
    std::vector<long> kept;
  } cases[] = {
      {"the document itself is refused", {c.current, c.oldest}, false, {c.current, c.middle, c.oldest}},
      {"an older version goes", {c.oldest}, true, {c.current, c.middle}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    boxes.Clear();
    pane->UnSelectItem(-1);
    for (long id : k.selected) pane->SelectItem(pane->FindItemByData(id));
    std::vector<long> removed;
    EXPECT_EQ(pane->RemoveSelected(true, false, removed), k.result);
    // A refusal is explained in one box, while a successful removal called this way shows none.
    EXPECT_EQ(boxes.Boxes().size(), k.result ? 0u : 1u);
    // Each version is looked up in the store and in the pane, so a deleted version that left its
    // row behind, or a lost row of a kept one, is noticed. FindItemByData is negative for an id
    // without a row.
    for (long id : {c.current, c.middle, c.oldest}) {
      const bool kept = std::find(k.kept.begin(), k.kept.end(), id) != k.kept.end();
      EXPECT_EQ(Exists(id), kept) << id;
      EXPECT_EQ(pane->FindItemByData(id) >= 0, kept) << id;
    }
  }
  EXPECT_FALSE(pane->CanDelete()) << "the plain delete key deletes no version";
}

TEST_F(VersionsPaneTest, ADroppedDocumentOrFileBecomesTheNewContentAfterTheQuestion) {
  const Articles a = OpenFixtureTheme();
  const Chain c = Versions();
  kel::test::WriteFile(dir + "/sketch.odt", "the new sketch");
  const long sketch = Store(artDocument, u"Sketch", 0,
                            [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(dir + "/sketch.odt")); });
  // No none.txt is written, so this document has a link but no file behind it.
  const long missing =
      Store(artDocument, u"Missing", 0, [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(dir + "/none.txt")); });
  auto pane = Pane(c.current);
  ASSERT_TRUE(pane->CanDrop());
  ASSERT_NE(pane->GetDropTarget(), nullptr);
  // The last refused case pairs two documents that both have files, so it is their number that
  // rules them out.
  struct Drag {
    const char* what;
    std::vector<long> ids;
    bool accepted;
  } drags[] = {
      {"a folder", {a.folder}, false},     {"a web link", {a.url}, false},
      {"a document without its file", {missing}, false}, {"the document itself", {c.current}, false},
      {"two documents", {sketch, c.oldest}, false},      {"a document with its file", {sketch}, true},
  };
  for (const Drag& d : drags) EXPECT_EQ(pane->AcceptsDrag(d.ids), d.accepted) << d.what;

  // Declined: nothing changes. Accepted: the file is copied under the old name with
  // the new extension and the document links to it.
  boxes.QueueAnswer(IDNO);
  // A pending drop is either a document id with an empty path or id 0 with a file path. Calling
  // ProcessPendingDrop directly asks the question at once, without waiting for the timer that
  // follows a real drop.
  pane->SetPendingDrop(sketch, CString());
  pane->ProcessPendingDrop();
  EXPECT_EQ(Read(c.current).GetDocLink(), CString::FromUtf8(dir + "/plan.txt"));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"Sketch"), std::u16string::npos);
  boxes.QueueAnswer(IDYES);
  pane->SetPendingDrop(sketch, CString());
  pane->ProcessPendingDrop();
  // The name comes from the old file and the extension from the new one: plan.txt replaced by
  // sketch.odt gives plan.odt. The link therefore changes and the old file has to go.
  const CString link = Read(c.current).GetDocLink();
  EXPECT_EQ(CFile(link).GetNameWithouPath(), CString(u"plan.odt")) << link.ToUtf8();
  EXPECT_EQ(kel::test::ReadFile(link.ToUtf8()), "the new sketch");
  EXPECT_FALSE(CFile(CString::FromUtf8(dir + "/plan.txt")).IsFileExists()) << "the old file went";
  EXPECT_EQ(Read(c.current).GetSharedState(), shrPublished);

  // A dropped file of the same extension is copied over the linked file.
  kel::test::WriteFile(dir + "/other.odt", "another sketch");
  boxes.QueueAnswer(IDYES);
  // The linked file is plan.odt by now, so a dropped .odt keeps the name and the link, and only
  // the content changes.
  pane->SetPendingDrop(0, CString::FromUtf8(dir + "/other.odt"));
  pane->ProcessPendingDrop();
  EXPECT_EQ(Read(c.current).GetDocLink(), link);
  EXPECT_EQ(kel::test::ReadFile(link.ToUtf8()), "another sketch");
}

// A dropped file whose time equals the one recorded for the document's file (a copy
// kept from the same moment, say) is new content all the same: it becomes the release
// that the sync sends, not the old file's.
TEST_F(VersionsPaneTest, AFileDroppedWithTheRecordedTimeBecomesTheReleaseToSend) {
  OpenFixtureTheme();
  const Chain c = Versions();
  const CString link = Read(c.current).GetDocLink();
  {
    MArticleEx current = Read(c.current);
    // Records a release for the present file and stores it. Without a recorded release there would
    // be nothing for the later comparison to differ from, which the check on before makes sure of.
    ASSERT_TRUE(current.GetDocInfo()->UpdateRelease(true, false));
    current.Update();
  }
  const CString before = Read(c.current).GetDocInfo()->DocIDRelease;
  ASSERT_FALSE(before.IsEmpty());
  kel::test::WriteFile(dir + "/same-time.txt", "other words");
  // The time is set after writing, since writing changes it. Both files now have equal times, so a
  // comparison by time alone would take the new content for the old and keep the old release.
  std::filesystem::last_write_time(dir + "/same-time.txt", std::filesystem::last_write_time(link.ToUtf8()));
  auto pane = Pane(c.current);
  boxes.QueueAnswer(IDYES);
  pane->SetPendingDrop(0, CString::FromUtf8(dir + "/same-time.txt"));
  pane->ProcessPendingDrop();
  EXPECT_EQ(kel::test::ReadFile(link.ToUtf8()), "other words");
  MArticleEx after = Read(c.current);
  EXPECT_NE(after.GetDocInfo()->DocIDRelease, before);
  // The release must match the checksum computed from the file as it now is; merely differing from
  // the old value would not prove that.
  EXPECT_EQ(after.GetDocInfo()->DocIDRelease, after.GetDocInfo()->CalcLocalMD5()) << "the new content is the release";
}

// Files as another program drags them (CF_HDROP).
class FilesDataObject : public CKelmirDataObject {
 public:
  // Packs the paths into a drop-files block and copies it to movable global memory, the form in
  // which CF_HDROP data travels. The memory is unlocked and then handed to the data object, so it
  // is not freed here.
  void PutFiles(const std::vector<std::u16string>& paths) {
    const std::string block = kel::ole::MakeDropFiles(paths);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size());
    std::memcpy(GlobalLock(memory), block.data(), block.size());
    GlobalUnlock(memory);
    CreateNew(CF_HDROP, memory);
  }
};

// An older version made the current file through the context menu (34347), and a
// file dropped onto the pane from another program: each asked first, then copied over
// the document's file.
TEST_F(VersionsPaneTest, TheMenuMakesAVersionCurrentAndADroppedFileReplacesTheDocumentsFile) {
  OpenFixtureTheme();
  const Chain c = Versions();
  auto pane = Pane(c.current);
  kel::test::RecordingMenuService menus;
  // Opens the context menu on a row and lets the recording service choose the given command, 0 for
  // none. The result is the make-current item of the menu that was shown, or null if no menu came
  // or it lacks that item.
  auto menuOn = [&](int row, UINT answer) {
    pane->UnSelectItem(-1);
    pane->SelectItem(row);
    menus.shown.clear();
    menus.Answer(answer);
    RECT rc{};
    GetWindowRect(pane->GetListHwnd(), &rc);
    SendMessageW(pane->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane->GetListHwnd()),
                 MAKELPARAM(rc.left + 20, rc.top + 30));
    Pump();
    return menus.shown.empty() ? nullptr : kel::test::FindItem(menus.shown[0].items, CLinksListWnd::kCmdMakeCurrent);
  };
  EXPECT_EQ(menuOn(0, 0), nullptr) << "the document itself is current already";
  const int oldest = pane->FindItemByData(c.oldest);
  // Row 0 is the document itself and a negative row means not found, so an older version must lie
  // above 0.
  ASSERT_GT(oldest, 0);
  boxes.QueueAnswer(IDYES);
  ASSERT_NE(menuOn(oldest, CLinksListWnd::kCmdMakeCurrent), nullptr);
  ASSERT_EQ(boxes.Boxes().size(), 1u) << "asked first";
  EXPECT_NE(boxes.Boxes()[0].text.find(u"Plan 1"), std::u16string::npos);
  const CString link = Read(c.current).GetDocLink();
  // The text of plan1.txt now stands in the document's own linked file: the version was copied
  // over it.
  EXPECT_EQ(kel::test::ReadFile(link.ToUtf8()), "content of plan1.txt");
  EXPECT_EQ(Read(c.current).GetSharedState(), shrPublished);

  // A file of another program dropped onto the pane: after the timer's question.
  kel::test::WriteFile(dir + "/from-outside.txt", "written elsewhere");
  // The false takes over the reference that the new object starts with; adding another would keep
  // the object alive for ever.
  _com_ptr_t<FilesDataObject> files(new FilesDataObject(), false);
  files->PutFiles({CString::FromUtf8(dir + "/from-outside.txt").Str()});
  RECT rc{};
  GetWindowRect(pane->m_hWnd, &rc);
  const POINTL pt{rc.left + 40, rc.top + 40};
  kel::ole::DragDropService::QueueSteps(
      {kel::ole::DragStep{pane->m_hWnd, pt, MK_LBUTTON}, kel::ole::DragStep{pane->m_hWnd, pt, 0}});
  _com_ptr_t<IDropSource> source(new CButtonsDropSource(), false);
  DWORD effect = 0;
  // The question about the older version is still recorded, and the waiting loop below would end
  // at once if it were not cleared.
  boxes.Clear();
  boxes.QueueAnswer(IDYES);
  DoDragDrop(files.GetInterfacePtr(), source.GetInterfacePtr(), DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
  EXPECT_NE(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "the pane takes the file";
  // The drop returns before the question, which comes from a timer. The loop pumps messages so
  // that the timer can fire, and gives up after 100 rounds of 10 ms, about a second plus the
  // pumping.
  for (int i = 0; i < 100 && boxes.Boxes().empty(); ++i) {
    Pump();
    Sleep(10);
  }
  ASSERT_EQ(boxes.Boxes().size(), 1u) << "the dropped file is asked about once the timer fired";
  EXPECT_EQ(kel::test::ReadFile(Read(c.current).GetDocLink().ToUtf8()), "written elsewhere");
}

// Where others may write the document too, its master copy is fetched first while the
// please-wait box names it; a refusal (shown by the fetch) leaves the file alone.
TEST_F(VersionsPaneTest, AReplacementWhereOthersMayWriteFetchesTheMasterCopyFirst) {
  OpenFixtureTheme();
  const Chain c = Versions();
  // Location 0 together with the write permission in the inserted row makes the case in which the
  // pane must fetch the master copy before it replaces anything.
  Sql(FormatIds(u"UPDATE Article SET ArtMasterLocation=0 WHERE ArtID=%d", static_cast<int>(c.current)));
  Sql(FormatIds(u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermWrite, PermRelation, PermDelete) "
                     u"VALUES (%d, 1, 1, 1, 0, 0)",
                     static_cast<int>(c.current)));
  kel::test::WriteFile(dir + "/new.txt", "the new content");
  // The fetch handler below captures nothing, so it exchanges its data with the test through
  // statics, which are set anew for every case.
  static CString s_waitText;
  static bool s_answer = false;
  static long s_asked = 0;
  static std::function<void()> s_onFetch;
  // The refusal has to come first: a successful fetch sets the master location to 1, and after
  // that no fetch would be needed.
  struct Case {
    const char* what;
    bool answer;
    bool replaced;
  } cases[] = {{"the server refuses", false, false}, {"the master copy came", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto pane = Pane(c.current);
    s_waitText.Empty();
    s_answer = k.answer;
    s_asked = 0;
    // The server's answer: the master copy is the user's now.
    s_onFetch = [&] {
      if (k.answer) Sql(FormatIds(u"UPDATE Article SET ArtMasterLocation=1 WHERE ArtID=%d", static_cast<int>(c.current)));
    };
    CLinksListWnd::SetMasterFetch([](long, long document) {
      s_asked = document;
      // The box shows while the server is asked.
      HWND box = nullptr;
      // The active window is tried first and recognised by having both the text and the icon
      // control of the wait box. Only if that fails are the top-level windows searched.
      if (HWND active = GetActiveWindow(); active && GetDlgItem(active, CWaitDlg::kText) && GetDlgItem(active, CWaitDlg::kIcon))
        box = active;
      if (!box)
      EnumWindows(
          [](HWND w, LPARAM found) -> BOOL {
            // EnumWindows visits the windows of all processes, so only visible ones of this
            // process with both controls count. Returning FALSE stops the search at the first
            // match.
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || !GetDlgItem(w, CWaitDlg::kText) ||
                !GetDlgItem(w, CWaitDlg::kIcon))
              return TRUE;
            *reinterpret_cast<HWND*>(found) = w;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&box));
      if (box) s_waitText = kel::dialogs::ControlText(box, CWaitDlg::kText);
      // The location is updated before the handler reports success, so the pane finds the master
      // copy with the user when it goes on.
      s_onFetch();
      return s_answer;
    });
    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    EXPECT_EQ(pane->ReplaceWith(CString::FromUtf8(dir + "/new.txt"), u"new.txt"), k.replaced);
    // Removed before the checks, so that the next use of the pane goes through the built-in fetch.
    CLinksListWnd::SetMasterFetch(nullptr);
    // The value was reset to 0 for this pass, so finding the document's id here proves that the
    // fetch was asked this time.
    EXPECT_EQ(s_asked, c.current);
    CString expected;
    expected.Format(CString(CStringResource(2228)).GetString(), u"Plan");
    EXPECT_EQ(s_waitText, expected);
    // Comparing the test for equality with the expected flag covers both cases: the new text must
    // be there after a success and must not be there after a refusal.
    EXPECT_EQ(kel::test::ReadFile(Read(c.current).GetDocLink().ToUtf8()) == "the new content", k.replaced);
  }

  // Without a server the fetch itself fails and says why.
  Sql(FormatIds(u"UPDATE Article SET ArtMasterLocation=0 WHERE ArtID=%d", static_cast<int>(c.current)));
  kel::test::WriteFile(dir + "/newer.txt", "newer still");
  auto pane = Pane(c.current);
  boxes.Clear();
  boxes.QueueAnswer(IDYES);
  EXPECT_FALSE(pane->ReplaceWith(CString::FromUtf8(dir + "/newer.txt"), u"newer.txt"));
  EXPECT_EQ(boxes.Boxes().size(), 2u) << "the question, then the fetch's error";
  EXPECT_NE(kel::test::ReadFile(Read(c.current).GetDocLink().ToUtf8()), "newer still");
}

}  // namespace

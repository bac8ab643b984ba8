// Articles on the clipboard and in drags: the private block, the clipboard store
// shared by processes, the drop type decision, the drop target dispatcher and the
// data object of a drag.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "platform/text/Codec.h"
#include "platform/win/Keyboard.h"
#include "platform/win/Window.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/support/TestSupport.h"

namespace {

// Copies as many bytes as GlobalSize reports, so comparing the result with an exact string checks
// the size of the allocation as well as its contents.
std::string BlockBytes(HGLOBAL block) {
  const char* p = static_cast<const char*>(GlobalLock(block));
  std::string bytes(p, GlobalSize(block));
  GlobalUnlock(block);
  return bytes;
}

// Writes each word as four bytes, lowest first, whatever the byte order of the host: 20 becomes 14
// 00 00 00, and -12 cast to unsigned becomes F4 FF FF FF.
std::string Le(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out += static_cast<char>((w >> (8 * i)) & 0xFF);
  return out;
}

// The allocated size is given apart from the bytes so that a case can lie about its length. A
// larger block is zero-filled past the bytes, a smaller one cuts them off. The caller owns the
// handle until it frees it or a successful SetClipboardData takes it.
HGLOBAL BlockOf(const std::string& bytes, size_t allocated) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, allocated);
  std::memcpy(GlobalLock(block), bytes.data(), std::min(bytes.size(), allocated));
  GlobalUnlock(block);
  return block;
}

TEST(VyxClipboardBlock, PutsTheListFormAsTheExactBlock) {
  ASSERT_TRUE(CVyxClipboard().PutArticles(5, std::vector<long>{11, -12}));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HGLOBAL block = GetClipboardData(gKelmirArtsClipFrmt);
  ASSERT_NE(block, nullptr);
  // Five header words (header size 20, item size 12, count 2, theme 5, then 0), then three words
  // per item: its size 12, the id and a second id, 0 for a plain list. That makes 20 + 2 * 12 = 44
  // bytes. The handle still belongs to the clipboard, so it is not freed here.
  EXPECT_EQ(BlockBytes(block), Le({20, 12, 2, 5, 0, 12, 11, 0, 12, static_cast<uint32_t>(-12), 0}));
  CloseClipboard();

  CKelmirDragSourceParams params(CKelmirDragSourceParams::Cut);
  params.Add(70, 1);
  params.Add(71, 2);
  ASSERT_TRUE(CVyxClipboard().PutArticles(9, params));
  VyxClipboard::CRetItems got;
  ASSERT_TRUE(CVyxClipboard().GetArticles(got));
  EXPECT_TRUE(got.m_bCut);
  EXPECT_EQ(got.m_lThemeID, 9);
  // Add takes the second id first and the article id last, while CItem starts with the article id:
  // Add(70, 1) comes back as {1, 70}.
  EXPECT_EQ(got.m_Items, (std::vector<VyxClipboard::CItem>{{1, 70}, {2, 71}}));
  // An empty list is refused with false rather than put as a block of count 0.
  EXPECT_FALSE(CVyxClipboard().PutArticles(9, std::vector<long>{}));
}

TEST(VyxClipboardBlock, ReadsOnlyBlocksThatHoldTogether) {
  // The header's count and sizes must fit the allocation, or no id at all is read. "Plain" needs
  // 20 + 12 = 32 bytes and has them; "shorter than its items" claims three, needing 56, but has
  // 44, so even its two whole items are dropped. The huge count guards the arithmetic: 0x7FFFFFFF
  // * 12 wraps to -12 in 32 bits, and 20 - 12 = 8 would seem to fit the 20-byte block.
  struct Case {
    const char* what;
    std::string bytes;
    size_t allocated;
    std::vector<long> ids;
  } cases[] = {
      {"plain", Le({20, 12, 1, 3, 0, 12, 42, 0}), 32, {42}},
      {"header 24: items start there", Le({24, 12, 1, 3, 0, 0xEE, 12, 43, 0}), 36, {43}},
      {"count 0", Le({20, 12, 0, 3, 0}), 20, {}},
      {"negative count", Le({20, 12, static_cast<uint32_t>(-1), 3, 0}), 20, {}},
      {"shorter than its items", Le({20, 12, 3, 3, 0, 12, 1, 0, 12, 2, 0}), 44, {}},
      {"header size below 20", Le({8, 12, 1, 3, 0, 12, 1, 0}), 32, {}},
      {"item size not 12", Le({20, 8, 1, 3, 0, 12, 1, 0}), 32, {}},
      {"huge count", Le({20, 12, 0x7FFFFFFF, 3, 0}), 20, {}},
      {"shorter than a header", Le({20, 12}), 8, {}},
  };
  for (const Case& c : cases) {
    HGLOBAL block = BlockOf(c.bytes, c.allocated);
    VyxClipboard::CItems view(block);
    std::vector<long> ids;
    view >> ids;
    EXPECT_EQ(ids, c.ids) << c.what;
    // The view was made on this handle, so it is cleaned before the block under it is freed.
    view.Clean();
    GlobalFree(block);
  }
}

TEST(VyxClipboardBlock, AnEmptyBlockOnTheClipboardReadsAsNoArticles) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // No GlobalFree follows, because a successful SetClipboardData hands the block over to the
  // clipboard.
  ASSERT_NE(SetClipboardData(gKelmirArtsClipFrmt, BlockOf(Le({20, 12, 0, 3, 0}), 20)), nullptr);
  CloseClipboard();
  // IsDataSet answers true for a block that holds no items, so only the result of GetArticles
  // tells whether there is anything to paste. Both forms of GetArticles must return false here.
  EXPECT_TRUE(CVyxClipboard().IsDataSet());
  VyxClipboard::CItems items;
  EXPECT_FALSE(CVyxClipboard().GetArticles(items));
  items.Clean();
  VyxClipboard::CRetItems copy;
  EXPECT_FALSE(CVyxClipboard().GetArticles(copy));
  CVyxClipboard::EmptyClipboard();
  EXPECT_FALSE(CVyxClipboard().IsDataSet());
}

TEST(ClipboardStore, UnicodeTextRoundTripsAndOnlyTheHolderMayUseIt) {
  const std::u16string text = u"Grüße, 東京 \U0001F600";
  // Room for the terminating zero too, since the text is read back up to it. The emoji takes two
  // units, so the text is 12 units long and the block 26 bytes.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * 2);
  GlobalUnlock(block);
  // A refused call leaves the block with the caller, which is why the same handle can be offered
  // again once the clipboard is open.
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);  // not open
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(nullptr));
  HGLOBAL got = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(got))), text);
  GlobalUnlock(got);
  // Enumerating from 0 gives the first format present; it must be the one just put, as
  // EmptyClipboard removed whatever was there before.
  EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_UNICODETEXT));
  // Another thread cannot open it meanwhile.
  BOOL otherOpened = TRUE;
  // Joined at once, so the result is written before it is checked. It starts as TRUE so that the
  // check cannot pass without the thread having stored a failure.
  std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(otherOpened);
  CloseClipboard();
  // The first close gave up the hold, so a second one has nothing to close and fails.
  EXPECT_FALSE(CloseClipboard());
}

// The child: puts three ids of theme 7, cut, and exits.
TEST(ClipboardStore, ChildPutsArticles) {
  // In an ordinary run the variable is unset and the test skips itself, so it does not disturb the
  // clipboard of the other tests.
  if (!std::getenv("KELMIR_CLIP_CHILD")) GTEST_SKIP() << "run by ABlockPutByAnotherProcessIsRead";
  CKelmirDragSourceParams params(CKelmirDragSourceParams::Cut);
  params.Add(4, 101);
  params.Add(4, 102);
  params.Add(5, 103);
  ASSERT_TRUE(CVyxClipboard().PutArticles(7, params));
}

TEST(ClipboardStore, ABlockPutByAnotherProcessIsRead) {
  // Cleared first so that a block left by an earlier test cannot pass for the child's. It also
  // catches a child that skipped its test, since that would exit with 0 as well.
  CVyxClipboard::EmptyClipboard();
  pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so only the child's environment changes. The child then runs this same
    // binary afresh, limited to the one test that puts the articles.
    setenv("KELMIR_CLIP_CHILD", "1", 1);
    const std::string self = kel::test::SelfPath();
    execl(self.c_str(), self.c_str(), "--gtest_filter=ClipboardStore.ChildPutsArticles", "--gtest_brief=1",
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit avoids running the parent's exit handlers and flushing
    // its buffers a second time, and 127 makes the status check below fail.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  VyxClipboard::CRetItems got;
  ASSERT_TRUE(CVyxClipboard().GetArticles(got));
  EXPECT_EQ(got.m_lThemeID, 7);
  EXPECT_TRUE(got.m_bCut);
  EXPECT_EQ(got.m_Items, (std::vector<VyxClipboard::CItem>{{101, 4}, {102, 4}, {103, 5}}));
}

// ---- What a drop means.

bool g_ctrlDown = false;
// Stands in for the real keyboard while a DropTypeTest runs: Ctrl follows g_ctrlDown and every
// other key reads as up.
bool KeyDown(int key) { return key == VK_CONTROL && g_ctrlDown; }

struct DropTypeTest : ::testing::Test {
  std::string path = kel::test::NewDatabaseFile("drop");
  QelDataMan::MManagerEx man;
  long theme = 0;
  kel::test::RecordingMenuService menus;
  kel::win::KeyStateSource previous = nullptr;
  HWND mainWnd = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);

  void SetUp() override {
    // The address of the member is handed over, not the window itself, so TearDown passes nullptr
    // before the window is destroyed and the fixture goes away.
    KelmirShare::InitKelmirShareMainWnd(&mainWnd);
    man.Open(CString::FromUtf8(path));
    theme = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team");
    // The login needs the id of the theme row, so the row is added first. This theme is the one
    // that a dropped block's theme is measured against.
    man.Login(theme, false);
    previous = kel::win::SetKeyStateSource(&KeyDown);
  }
  void TearDown() override {
    kel::win::SetKeyStateSource(previous);
    g_ctrlDown = false;
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    DestroyWindow(mainWnd);
  }
  // Makes a block of articles 1 and 2, stamps it with the given theme and asks what dropping it
  // would mean. The block is freed by hand through the view's conversion to a pointer.
  QelDragDropTool::DropType Drop(long blockTheme, DWORD keys) {
    std::unique_ptr<VyxClipboard::CItems> items(CVyxClipboard::GetClipItems(0, {1, 2}));
    items->SetThemeID(blockTheme);
    const auto type = QelDragDropTool::GetDropType(keys, POINTL{10, 10}, *items, man);
    GlobalFree(static_cast<HGLOBAL>(static_cast<void*>(*items)));
    return type;
  }
  // The command ids of the latest menu, in order and without separators. At least one menu must
  // have been shown, because back() is taken without a check.
  std::vector<UINT> Offered() const {
    std::vector<UINT> ids;
    for (const auto& item : menus.shown.back().items)
      if (!item.separator) ids.push_back(item.id);
    return ids;
  }
};

TEST_F(DropTypeTest, ALeftDragWithinTheThemeMovesOrWithCtrlFilesToo) {
  EXPECT_EQ(Drop(theme, MK_LBUTTON), QelDragDropTool::DropMove);
  g_ctrlDown = true;
  // Ctrl is set both in the key flags and in the simulated keyboard, so the result holds whichever
  // of the two is consulted.
  EXPECT_EQ(Drop(theme, MK_LBUTTON | MK_CONTROL), QelDragDropTool::DropFileToo);
  EXPECT_TRUE(menus.shown.empty());
}

TEST_F(DropTypeTest, ARightDragOrAnotherThemeAsksWithTheMenu) {
  menus.Answer(34326);
  EXPECT_EQ(Drop(theme, MK_RBUTTON), QelDragDropTool::DropMove);
  // Within the theme the menu has 34326, which means move; for a block of another theme, 34328
  // takes part instead and means shortcut. A left drag from another theme asks as well, so only a
  // left drag within the theme goes without a menu.
  EXPECT_EQ(Offered(), (std::vector<UINT>{34281, 34282, 34326, 2}));
  menus.Answer(34328);
  EXPECT_EQ(Drop(theme + 100, MK_LBUTTON), QelDragDropTool::DropShortcut);
  EXPECT_EQ(Offered(), (std::vector<UINT>{34281, 34328, 2}));
  EXPECT_EQ(Drop(theme + 100, MK_RBUTTON), QelDragDropTool::DropNone);  // dismissed
  std::unique_ptr<VyxClipboard::CItems> none(new VyxClipboard::CItems());
  // With no items there is nothing to drop, so even a right drag yields DropNone.
  EXPECT_EQ(QelDragDropTool::GetDropType(MK_RBUTTON, POINTL{0, 0}, *none, man), QelDragDropTool::DropNone);
}

// ---- The dispatcher over a simulated drag.

struct Handler : OleDropTarget::IOleDropTarget {
  // The default for over is -1 cast to DWORD, which is no effect but the sign that DragOver has no
  // answer of its own.
  Handler(DWORD enter, bool check = true, DWORD over = static_cast<DWORD>(-1))
      : enterEffect(enter), globalCheck(check), overEffect(over) {}
  DWORD DragEnter(IDataObject*, DWORD, POINTL&) override {
    ++enters;
    return enterEffect;
  }
  bool DragEnterGlobalCheck(IDataObject*, DWORD) override { return globalCheck; }
  DWORD DragOver(DWORD, POINTL&) override { return overEffect; }
  bool Drop(IDataObject*, DWORD keyState, POINTL, DWORD*) override {
    dropKeys = keyState;
    ++drops;
    return true;
  }
  DWORD enterEffect;
  bool globalCheck;
  DWORD overEffect;
  int enters = 0, drops = 0;
  DWORD dropKeys = 0;
};

struct Source final : kel::com::ComObject<IDropSource> {
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDropSource); }
  // Escape is looked at first and cancels. Otherwise the drag goes on while the left or right
  // button is held, and a step with neither of them ends it as a drop.
  HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return keys & (MK_LBUTTON | MK_RBUTTON) ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT GiveFeedback(DWORD effect) override {
    feedback.push_back(effect);
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }
  std::vector<DWORD> feedback;
};

struct DropTargetTest : ::testing::Test {
  HWND wnd = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  // The false makes the smart pointer take over the reference that new already gave, instead of
  // adding one that nobody would release.
  _com_ptr_t<OleDropTarget::COleDropTarget> target{new OleDropTarget::COleDropTarget(), false};
  _com_ptr_t<CKelmirDataObject> data{new CKelmirDataObject(), false};
  _com_ptr_t<Source> source{new Source(), false};

  void SetUp() override {
    data->SetData(std::vector<long>{1, 2}, gKelmirArtsClipFrmt, 9);
    ASSERT_TRUE(target->Register(wnd));
  }
  void TearDown() override {
    target->UnRegister();
    DestroyWindow(wnd);
  }
  // A drag over the window with the buttons, dropped (buttons released) at the end.
  DWORD Drag(DWORD buttons, int overs = 2) {
    // Queued before DoDragDrop, which plays them. With overs = 2 there are three steps with the
    // buttons down, at x = 5, 6 and 7: one enters and two move over. A last step at x = 9 without
    // buttons makes the source answer with a drop.
    std::vector<kel::ole::DragStep> steps;
    for (int i = 0; i <= overs; ++i) steps.push_back({wnd, POINTL{5 + i, 5}, buttons});
    steps.push_back({wnd, POINTL{9, 5}, 0});
    kel::ole::DragDropService::QueueSteps(steps);
    DWORD effect = 0;
    EXPECT_EQ(DoDragDrop(data.GetInterfacePtr(), source.GetInterfacePtr(), DROPEFFECT_COPY | DROPEFFECT_MOVE |
                         DROPEFFECT_LINK, &effect), DRAGDROP_S_DROP);
    return effect;
  }
};

TEST_F(DropTargetTest, TheFirstHandlerThatTakesTheDragServesAllOfIt) {
  Handler declines(0), first(DROPEFFECT_COPY), second(DROPEFFECT_MOVE);
  target->Add(&declines);
  target->Add(&first);
  target->Add(&second);
  EXPECT_EQ(Drag(MK_RBUTTON), static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(first.drops, 1);
  EXPECT_EQ(second.enters, 0);
  // The final step carries no buttons, so the right button seen by Drop must have been remembered
  // from an earlier step.
  EXPECT_EQ(first.dropKeys & MK_RBUTTON, static_cast<DWORD>(MK_RBUTTON));  // the drag's buttons at the drop
  // -1 from DragOver keeps the DragEnter effect all the way.
  EXPECT_EQ(source->feedback, (std::vector<DWORD>{DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_COPY}));
}

TEST_F(DropTargetTest, AVetoInTheGlobalCheckStopsTheSearch) {
  Handler vetoes(DROPEFFECT_COPY, false), later(DROPEFFECT_MOVE);
  target->Add(&vetoes);
  target->Add(&later);
  // DoDragDrop still ends with DRAGDROP_S_DROP, which Drag expects; the veto shows only in the
  // effect. The handler's own COPY is not used, and the next handler is not entered.
  EXPECT_EQ(Drag(MK_LBUTTON), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(later.enters, 0);
  EXPECT_EQ(vetoes.drops, 0);
  EXPECT_EQ(target->GetCurrent(), nullptr);
}

TEST_F(DropTargetTest, APrivateFormatDragShowsTheLinkEffectAndHandsTheBlockOn) {
  // The ids are copied out during the callback, so the checks after the drag do not need the
  // block. The second id of an item is the 9 that SetUp gave to SetData.
  struct Arts : COleDropTrgtKelmirArts {
    bool OnDropItems(DWORD, POINTL&, VyxClipboard::CItems& items) override {
      items >> ids;
      second = items[0].m_lID2;
      return true;
    }
    std::vector<long> ids;
    long second = 0;
  } arts;
  struct : COleDropTrgtKelmirViews {
    bool OnDropItems(DWORD, POINTL&, VyxClipboard::CItems&) override { return true; }
  } viewsOnly;
  // Added first, yet it must not hold up the search: the data carries the articles format, not the
  // views one, so the drag passes on to arts.
  target->Add(&viewsOnly);
  target->Add(&arts);
  EXPECT_EQ(Drag(MK_LBUTTON), static_cast<DWORD>(DROPEFFECT_LINK));
  EXPECT_EQ(arts.ids, (std::vector<long>{1, 2}));
  EXPECT_EQ(arts.second, 9);
  EXPECT_EQ(target->Register(wnd), true);  // again for the same window: nothing changes
}

TEST_F(DropTargetTest, AChainAnswersWithItsFirstTargetWhenAllDecline) {
  struct Fixed final : kel::com::ComObject<IDropTarget> {
    explicit Fixed(DWORD e, HRESULT h) : effect(e), hr(h) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDropTarget); }
    HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* e) override { ++calls; *e = effect; return hr; }
    HRESULT DragOver(DWORD, POINTL, DWORD* e) override { ++calls; *e = effect; return hr; }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT Drop(IDataObject*, DWORD, POINTL, DWORD* e) override { *e = effect; return hr; }
    DWORD effect;
    HRESULT hr;
    int calls = 0;
  };
  // Both decline with effect 0 but with different results, so S_FALSE from the chain can only be
  // the first target's answer and not E_FAIL from the last. The null added between them must not
  // break the walk.
  _com_ptr_t<Fixed> a(new Fixed(0, S_FALSE), false), b(new Fixed(0, E_FAIL), false);
  _com_ptr_t<COleDropTargetParoxy> chain(new COleDropTargetParoxy(), false);
  chain->Add(a.GetInterfacePtr());
  chain->Add(nullptr);
  chain->Add(b.GetInterfacePtr());
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(chain->DragEnter(data.GetInterfacePtr(), 0, POINTL{0, 0}, &effect), S_FALSE);
  EXPECT_EQ(a->calls, 2);  // asked, then asked again as the first
  EXPECT_EQ(b->calls, 1);
  // No target took the drag on entering, so the chain has none to pass the drop to.
  EXPECT_EQ(chain->Drop(data.GetInterfacePtr(), 0, POINTL{0, 0}, &effect), E_INVALIDARG);
}

// ---- The data object.

struct Documents : CKelmirDataObject {
  std::vector<CString> paths;
  // Answers with the paths set by the test whatever the ids, so the offered formats depend on the
  // number of paths and not on documents in the database.
  std::vector<CString> GetDocumentPaths(const std::vector<long>&) override { return paths; }
};

// Keeps the order of enumeration, which the tests compare too. A predefined format has no
// registered name and appears as "?".
std::vector<std::u16string> FormatNames(IDataObject* data) {
  std::vector<std::u16string> names;
  _com_ptr_t<IEnumFORMATETC> formats;
  data->EnumFormatEtc(DATADIR_GET, &formats);
  FORMATETC fe{};
  while (formats->Next(1, &fe, nullptr) == S_OK) {
    char16_t name[64] = {};
    if (GetClipboardFormatNameW(fe.cfFormat, name, 64) == 0) names.push_back(u"?");
    else names.push_back(name);
  }
  return names;
}

struct DataObjectTest : ::testing::Test {
  std::string path = kel::test::NewDatabaseFile("data");
  QelDataMan::MManagerEx man;
  long theme = 0;
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    theme = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team");
    man.Login(theme, false);
  }
};

TEST_F(DataObjectTest, OneDocumentOffersItsFileInEveryShellForm) {
  const std::string file = kel::test::NewTempDir("doc") + "/doc.txt";
  kel::test::WriteFile(file, "contents");
  _com_ptr_t<Documents> data(new Documents(), false);
  data->paths = {CString::FromUtf8(file)};
  data->SetVyxMan(man);
  data->SetData(CKelmirDragSourceParams(3, {40}), gKelmirArtsClipFrmt);
  EXPECT_EQ(FormatNames(data.GetInterfacePtr()), (std::vector<std::u16string>{u"KelmirArtsClipFrmt", u"FileName",
                                                   u"FileNameW", u"FileGroupDescriptorW", u"FileContents"}));
  FORMATETC fe{static_cast<CLIPFORMAT>(gKelmirArtsClipFrmt), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m1{}, m2{};
  ASSERT_EQ(data->GetData(&fe, &m1), S_OK);
  ASSERT_EQ(data->GetData(&fe, &m2), S_OK);
  EXPECT_NE(m1.hGlobal, m2.hGlobal);  // a new copy each time
  // The theme word comes from the manager's login, not from the drag parameters; their 3 ends up
  // as the second id of item 40.
  EXPECT_EQ(BlockBytes(m1.hGlobal), Le({20, 12, 1, static_cast<uint32_t>(theme), 0, 12, 40, 3}));
  ReleaseStgMedium(&m1);
  ReleaseStgMedium(&m2);
  FORMATETC both = fe;
  both.tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
  // QueryGetData refuses a mask of two media, while GetData accepts the same request and serves
  // it.
  EXPECT_EQ(data->QueryGetData(&both), DV_E_TYMED);
  ASSERT_EQ(data->GetData(&both, &m1), S_OK);
  ReleaseStgMedium(&m1);

  FORMATETC group{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"FileGroupDescriptorW")), nullptr,
                  DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  ASSERT_EQ(data->GetData(&group, &m1), S_OK);
  const std::string descriptor = BlockBytes(m1.hGlobal);
  // A four-byte count, then one FILEDESCRIPTORW of 592 bytes. Its flags come first, the attributes
  // at offset 36 and the name at 72: 260 units, or 520 bytes, and 72 + 520 = 592.
  ASSERT_EQ(descriptor.size(), 4u + 592u);
  EXPECT_EQ(descriptor.substr(0, 8), Le({1, 4}));
  EXPECT_EQ(descriptor.substr(4 + 36, 4), Le({0x80}));
  // The name field holds the whole path, not just doc.txt.
  EXPECT_EQ(kel::LeBytesToUtf16(descriptor.substr(4 + 72, 520), true), kel::Utf8ToUtf16(file));
  ReleaseStgMedium(&m1);

  FORMATETC contents{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"FileContents")), nullptr, DVASPECT_CONTENT,
                     0, TYMED_HGLOBAL};
  ASSERT_EQ(data->GetData(&contents, &m1), S_OK);
  EXPECT_EQ(BlockBytes(m1.hGlobal), "contents");
  ReleaseStgMedium(&m1);
  // For FileContents lindex picks the file, counted from 0, so 1 is past the only document.
  contents.lindex = 1;
  ASSERT_EQ(data->GetData(&contents, &m1), S_OK);  // nothing to give: an empty medium
  EXPECT_EQ(m1.hGlobal, nullptr);
}

TEST_F(DataObjectTest, ViewsAndDragsWithoutAManagerOfferOnlyTheBlock) {
  _com_ptr_t<Documents> views(new Documents(), false);
  views->paths = {u"/tmp/a", u"/tmp/b"};
  views->SetVyxMan(man);
  views->SetData(std::vector<long>{5}, gKelmirViewsClipFrmt, 0);
  // Two paths and a manager are set, yet no file form appears: the views format alone rules them
  // out.
  EXPECT_EQ(FormatNames(views.GetInterfacePtr()), std::vector<std::u16string>{u"KelmirViewsClipFrmt"});
  _com_ptr_t<Documents> loose(new Documents(), false);
  loose->paths = {u"/tmp/a"};
  loose->SetData(std::vector<long>{5}, gKelmirArtsClipFrmt, 0);
  // Here the format and the path would do, but without a manager the files are not offered.
  EXPECT_EQ(FormatNames(loose.GetInterfacePtr()), std::vector<std::u16string>{u"KelmirArtsClipFrmt"});
  _com_ptr_t<Documents> two(new Documents(), false);
  two->paths = {u"/tmp/a", u"/tmp/b"};
  two->SetVyxMan(man);
  two->SetData(std::vector<long>{5, 6}, gKelmirArtsClipFrmt, 0);
  // FileName and FileNameW carry a single path, so with two documents only the group descriptor
  // and the contents remain beside the block.
  EXPECT_EQ(FormatNames(two.GetInterfacePtr()),
            (std::vector<std::u16string>{u"KelmirArtsClipFrmt", u"FileGroupDescriptorW", u"FileContents"}));
  _com_ptr_t<Documents> empty(new Documents(), false);
  empty->SetData(std::vector<long>{}, gKelmirArtsClipFrmt, 0);
  FORMATETC fe{static_cast<CLIPFORMAT>(gKelmirArtsClipFrmt), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  // An empty list leaves no block to give, so even the private format is refused.
  EXPECT_EQ(empty->GetData(&fe, &m), DV_E_FORMATETC);
}

}  // namespace

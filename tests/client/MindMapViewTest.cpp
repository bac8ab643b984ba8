// The mind map on screen, driven through the real widgets: selecting titles and
// items with the mouse, panning and starting a drag, the keyboard's walk through the
// map and its narrowing, zoom steps, the label edit; and the view of a theme's
// folders made by the view factory with its commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "client/ViewFactory.h"
#include "client/mindmap/MindMapWnd.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/controls/FolderFixture.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/RecordingMenuService.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace QelDataMan;

// Runs the queue as the frame's loop does: the view's keys first.
void Pump(IViewContainerItem* view = nullptr) {
  // Qt events run on both sides of the message loop: the first call lets simulated input become
  // window messages, the last handles what dispatching those messages caused.
  QApplication::processEvents();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A message the view takes is neither translated nor dispatched, so a shortcut key doesn't
    // also reach the focused window as typed text.
    if (view && view->PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  QApplication::processEvents();
}

// Polls every 10 ms and checks once more at the end. The limit counts sleeps only, so time spent
// pumping comes on top: 700 means 70 rounds. With a condition that is never true it serves as a
// plain wait that keeps messages flowing.
bool PumpUntil(const std::function<bool()>& done, IViewContainerItem* view = nullptr, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    Pump(view);
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

// The parent of a bare control: records every notification and answers as told.
struct RecordingParent : ATL::CWindowImpl<RecordingParent> {
  // ATL adds one to the background index, so -1 gives the class no brush.
  DECLARE_WND_CLASS_EX(u"KelMindMapInputParent", 0, -1)
  BEGIN_MSG_MAP(RecordingParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

  struct Note {
    UINT code;
    NMMINDMAPHIT hit;
    // A copy of the label's text, so a test can read it after the notification has returned.
    std::u16string text;
    LONG cancelled;
  };
  std::vector<Note> notes;
  // What OnNotify returns to the control. With 0 for the end of a label edit, the node is expected
  // to take the typed title after Enter. A test can change either value before it sends input.
  LRESULT dragAnswer = 1;
  LRESULT endEditAnswer = 0;

  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    Note note{hdr->code, {}, {}, 0};
    // Only these codes are read as NMMINDMAPHIT. For others, such as MMN_SELCHANGED, hit keeps its
    // empty value, because reading the larger structure could run past what was sent.
    if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK || hdr->code == NM_RCLICK || hdr->code == MMN_BEGINDRAG)
      note.hit = *reinterpret_cast<NMMINDMAPHIT*>(lParam);
    // Of the hit only the node is filled in here; part stays 0 and says nothing about the label.
    if (hdr->code == MMN_ENDLABELEDIT) {
      const auto* label = reinterpret_cast<NMMINDMAPLABEL*>(lParam);
      note.hit.node = label->node;
      note.text = label->text;
      note.cancelled = label->cancelled;
    }
    notes.push_back(note);
    if (hdr->code == MMN_BEGINDRAG) return dragAnswer;
    if (hdr->code == MMN_ENDLABELEDIT) return endEditAnswer;
    return 0;
  }
  size_t Count(UINT code) const {
    return static_cast<size_t>(std::count_if(notes.begin(), notes.end(), [code](const Note& n) { return n.code == code; }));
  }
  // Searches from the newest note back and gives null if the code never came. The pointer leads
  // into notes, so the next notification may invalidate it: read it before pumping again.
  const Note* Last(UINT code) const {
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
      if (it->code == code) return &*it;
    return nullptr;
  }
};

// The caller passes the node on to AddChild, which becomes its owner and hands back a plain
// pointer.
std::unique_ptr<CMindMapNode> ViewNode(CMindMapCtrl& ctrl, const char16_t* title, long id) {
  return std::make_unique<CMindMapNode>(CString(title), &ctrl, id);
}

// A garden: Beds (Roses, Herbs), Tools with three items, Seeds.
struct MindMapInput : ::testing::Test {
  RecordingParent parent;
  CMindMapCtrl ctrl;
  HIMAGELIST icons = nullptr;
  // Plain pointers to nodes the map owns. They are good only until the map is torn down, and Make
  // sets them afresh.
  CMindMapNode *root = nullptr, *beds = nullptr, *roses = nullptr, *herbs = nullptr, *tools = nullptr,
               *seeds = nullptr;
  QWidget* widget = nullptr;

  void SetUp() override { Make(600, 400); }
  // Kept apart from SetUp so that a test can call TearDown and build the same garden in a window
  // of another size. A failed ASSERT leaves only Make; when that happens within SetUp, gtest also
  // skips the test body.
  void Make(int width, int height) {
    RECT rc{0, 0, width, height};
    ASSERT_NE(parent.Create(nullptr, rc, u"garden", WS_OVERLAPPEDWINDOW), nullptr);
    RECT client;
    ::GetClientRect(parent, &client);
    ASSERT_NE(ctrl.Create(parent, client, nullptr, WS_CHILD | WS_VISIBLE), nullptr);
    icons = ImageList_Create(16, 16, ILC_COLOR32, 4, 0);
    // Gives the list four images without adding a bitmap. The tests need only their 16-pixel
    // width, which sets the distance between items.
    ImageList_SetImageCount(icons, 4);
    ctrl.AddImageList(icons);
    // Plain drawing at 100 %: fitting the map to the window is switched off.
    ctrl.SetOptions(kMindMapLoadedOptions & ~kMindMapFitToWindow);
    root = ctrl.SetRoot(u"Garden", 1);
    beds = root->AddChild(ViewNode(ctrl, u"Beds", 2));
    roses = beds->AddChild(ViewNode(ctrl, u"Roses", 3));
    herbs = beds->AddChild(ViewNode(ctrl, u"Herbs", 4));
    tools = root->AddChild(ViewNode(ctrl, u"Tools", 5));
    for (long id : {11L, 12L, 13L}) tools->AddItem(0, id, CString(), 0);
    seeds = root->AddChild(ViewNode(ctrl, u"Seeds", 6));
    ::ShowWindow(parent, SW_SHOWNORMAL);
    // Simulated mouse and key input goes to the Qt widget behind the control's window, so the
    // widget is needed as well as the handle.
    widget = kel::qtui::WidgetOf(ctrl.m_hWnd);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
    Pump();
  }
  void TearDown() override {
    // The checks let this run after a Make that stopped halfway, and let a test call it early and
    // rebuild. The child window goes before its parent, and the image list after the control that
    // was given it.
    if (ctrl.m_hWnd) ctrl.DestroyWindow();
    if (parent.m_hWnd) parent.DestroyWindow();
    if (icons) ImageList_Destroy(icons);
  }
  // Client points of a node's title, of one of its items, and of its box outside
  // every part (the box's right end).
  QPoint Title(const CMindMapNode* n) const {
    // The title's middle is 5 units of margin plus half its width from the left edge. On the
    // display root and on left-side nodes the items stand before the title, so each adds its icon
    // width and a gap of 1: three 16-pixel icons move the point by 51.
    LONG x = n->x + 5 + n->titleWidth / 2;
    if (n == ctrl.GetDisplayRoot() || n->IsLeft())
      for (const CMindMapItem& item : n->Items()) x += ctrl.ImageSize(item.imageList).cx + 1;
    return At(x, n->y + n->boxHeight / 2);
  }
  QPoint Item(const CMindMapNode* n, long index) const {
    // Valid for a node on the right side, where the items follow the title. They start 15 units
    // after the title's width, step by 17 (a 16-pixel icon and a gap of 1), and 8 leads to the
    // icon's middle. Item 2 is therefore hit at titleWidth + 15 + 34 + 8.
    return At(n->x + n->titleWidth + 15 + index * 17 + 8, n->y + n->boxHeight / 2);
  }
  QPoint Beyond(const CMindMapNode* n) const { return At(n->x + n->boxWidth - 8, n->y + n->boxHeight / 2); }
  QPoint At(LONG x, LONG y) const {
    // Node positions are in the map's own units. The conversion takes zoom and scrolling into
    // account, so a point must be computed anew after either has changed.
    const POINT p = ctrl.MapToClient({x, y});
    return {p.x, p.y};
  }
  // A delay longer than the double click interval makes a second click on the same spot count as a
  // separate click; the default of -1 adds none.
  void Click(QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier, int delay = -1) {
    QTest::mouseClick(widget, Qt::LeftButton, keys, at, delay);
    Pump();
  }
  // A key as a user types it: a held Ctrl is pressed first and let go after.
  void Key(int key, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QTest::keyPress(widget, static_cast<Qt::Key>(key), keys);
    // The press is fully handled before the release is sent, so a handler that looks at Ctrl finds
    // it still down.
    PumpKeys();
    QTest::keyRelease(widget, static_cast<Qt::Key>(key), keys);
    if (keys & Qt::ControlModifier) QTest::keyRelease(widget, Qt::Key_Control);
    PumpKeys();
  }
  // Does what Pump does for a view, but asks the bare control itself whether it wants the key.
  // Without that step the navigation keys would go straight to the window procedure.
  void PumpKeys() {
    QApplication::processEvents();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (ctrl.PreTranslateKeys(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    QApplication::processEvents();
  }
  std::vector<long> Parts(const CMindMapNode* n) const { return n->SelectedParts(); }
};

TEST_F(MindMapInput, APressSelectsACtrlReleaseTogglesItemsAndATitleStartsANewSelection) {
  Click(Title(beds));
  ASSERT_EQ(ctrl.Selection(), std::vector<CMindMapNode*>{beds});
  EXPECT_EQ(Parts(beds), std::vector<long>{kMindMapPartTitle});
  // The kind is 2 with a title selected and 1 further down, where only items are.
  EXPECT_EQ(ctrl.GetSelectionKind(), 2);
  EXPECT_GE(parent.Count(MMN_SELCHANGED), 1u);
  EXPECT_EQ(parent.Last(NM_CLICK)->hit.node, beds);

  Click(Item(tools, 0));
  ASSERT_EQ(ctrl.Selection(), std::vector<CMindMapNode*>{tools});
  EXPECT_EQ(Parts(tools), std::vector<long>{0});
  EXPECT_TRUE(Parts(beds).empty());
  // Ctrl changes one item at a time: {0} and a click on item 2 give {0, 2}, then a click on item 0
  // leaves {2}. The node itself stays selected as long as one of its parts is.
  Click(Item(tools, 2), Qt::ControlModifier);
  EXPECT_EQ(Parts(tools), (std::vector<long>{0, 2}));
  Click(Item(tools, 0), Qt::ControlModifier);
  EXPECT_EQ(Parts(tools), std::vector<long>{2});
  EXPECT_EQ(ctrl.GetSelectionKind(), 1);
  const auto entries = ctrl.SelectionEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].item->articleId, tools->Items()[2].articleId);

  // A title never joins a selection: Ctrl or not, it starts a new one.
  Click(Title(seeds), Qt::ControlModifier);
  Click(Title(seeds));
  EXPECT_EQ(ctrl.Selection(), std::vector<CMindMapNode*>{seeds});
  EXPECT_TRUE(Parts(tools).empty());

  // Empty space clears the selection.
  Click(QPoint(3, 3));
  EXPECT_TRUE(ctrl.Selection().empty());
}

TEST_F(MindMapInput, ShiftExtendsItemsFromTheFirstSelectedToTheClickedOne) {
  Click(Item(tools, 0));
  Click(Item(tools, 2), Qt::ShiftModifier);
  EXPECT_EQ(ctrl.Selection(), std::vector<CMindMapNode*>{tools});
  // The range must include item 1, which was never clicked. Sorting makes the check independent of
  // the order in which the parts were added.
  std::vector<long> parts = Parts(tools);
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts, (std::vector<long>{0, 1, 2}));
}

TEST_F(MindMapInput, DraggingEmptySpacePansTheMapAndDraggingANodeStartsADrag) {
  // SetUp has already built the 600 by 400 window, so it is taken down first. From here on root,
  // beds and the others point to new nodes.
  TearDown();
  Make(220, 160);  // a window smaller than the map
  const SIZE size = ctrl.GetScrollSize();
  RECT client;
  ::GetClientRect(ctrl.m_hWnd, &client);
  ASSERT_GT(size.cx, client.right) << ctrl.GetExtent().left << " " << ctrl.GetExtent().right << " " << client.right;
  // Starting from the origin makes the expected offset equal to the distance dragged.
  ctrl.SetScrollOffset({0, 0});
  Pump();
  // The map follows the pointer: moving left and up scrolls right and down.
  QPoint empty(client.right - 4, client.bottom - 4);
  // The press has to land on no node, otherwise it would begin a node drag instead of a pan.
  ASSERT_EQ(ctrl.NodeAt({empty.x(), empty.y()}), nullptr);
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, empty);
  Pump();
  QTest::mouseMove(widget, empty - QPoint(30, 20));
  Pump();
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, empty - QPoint(30, 20));
  Pump();
  // Scrolling stops at the map's edge. A drag of 30 gives 30 only if the map is at least that much
  // wider than the client area; with 20 to spare the offset would be 20. If the map's height fits
  // the window, the vertical offset stays 0.
  EXPECT_EQ(ctrl.GetScrollOffset().x, std::min<LONG>(30, size.cx - client.right));
  EXPECT_EQ(ctrl.GetScrollOffset().y, std::min<LONG>(20, std::max<LONG>(0, size.cy - client.bottom)));
  EXPECT_EQ(parent.Count(MMN_BEGINDRAG), 0u);

  // From a node: the parent is asked to take the drag once the pointer has moved the
  // system's drag distance.
  const QPoint title = Title(root);
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, title);
  Pump();
  QTest::mouseMove(widget, title + QPoint(1, 0));
  Pump();
  EXPECT_EQ(parent.Count(MMN_BEGINDRAG), 0u);
  // One pixel more than the system's drag distance: with a distance of 4 the pointer moves 5. The
  // single pixel before it had to stay without effect.
  QTest::mouseMove(widget, title + QPoint(GetSystemMetrics(SM_CXDRAG) + 1, 0));
  Pump();
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, title + QPoint(GetSystemMetrics(SM_CXDRAG) + 1, 0));
  Pump();
  ASSERT_EQ(parent.Count(MMN_BEGINDRAG), 1u);
  EXPECT_EQ(parent.Last(MMN_BEGINDRAG)->hit.node, root);
  EXPECT_EQ(parent.Last(MMN_BEGINDRAG)->hit.part, kMindMapPartTitle);
}

TEST_F(MindMapInput, ArrowKeysWalkTheMapAndCtrlKeysNarrowIt) {
  // The layout decides which side a child goes to, so the nodes are asked instead of a fixed side
  // being assumed.
  CMindMapNode* firstRight = nullptr;
  CMindMapNode* firstLeft = nullptr;
  for (const auto& child : root->Children()) {
    if (!child->IsLeft() && !firstRight) firstRight = child.get();
    if (child->IsLeft() && !firstLeft) firstLeft = child.get();
  }
  ASSERT_EQ(firstRight, beds) << "the tallest child goes to the right";
  ASSERT_NE(firstLeft, nullptr);

  Click(Title(root));
  ASSERT_EQ(::GetFocus(), ctrl.m_hWnd);
  struct Step {
    int key;
    CMindMapNode* node;
    long part;
  };
  // Each row starts where the one before it ended, so a row that is added, removed or moved
  // changes what the later ones must expect.
  const Step steps[] = {
      {Qt::Key_Right, beds, kMindMapPartTitle},   // the root's first right-side child
      {Qt::Key_Right, roses, kMindMapPartTitle},  // a title without items goes to the first child
      {Qt::Key_Down, herbs, kMindMapPartTitle},
      {Qt::Key_Down, herbs, kMindMapPartTitle},   // no sibling below the last
      {Qt::Key_Up, roses, kMindMapPartTitle},
      {Qt::Key_Left, beds, kMindMapPartTitle},    // back to the parent
      {Qt::Key_Left, root, kMindMapPartTitle},
      {Qt::Key_Left, firstLeft, kMindMapPartTitle},
  };
  for (const Step& step : steps) {
    Key(step.key);
    // This has to stop the test, because front() on an empty selection is undefined.
    ASSERT_EQ(ctrl.Selection().size(), 1u) << step.key;
    EXPECT_EQ(ctrl.Selection().front(), step.node) << step.key;
    EXPECT_EQ(ctrl.Selection().front()->GetCursor(), step.part) << step.key;
  }

  // Items of a right-side node: Right from its title goes into them, Left walks back.
  Click(Title(tools));
  // Both sides are covered because the items mirror the layout. On the right they follow the
  // title, so Right enters at item 0; on the left they precede it, so Left enters at item 2, the
  // one next to the title.
  if (!tools->IsLeft()) {
    Key(Qt::Key_Right);
    EXPECT_EQ(Parts(tools), std::vector<long>{0});
    Key(Qt::Key_End);
    EXPECT_EQ(Parts(tools), std::vector<long>{2});
    Key(Qt::Key_Home);
    EXPECT_EQ(Parts(tools), std::vector<long>{0});
    Key(Qt::Key_Left);
    EXPECT_EQ(Parts(tools), std::vector<long>{kMindMapPartTitle});
  } else {
    Key(Qt::Key_Left);
    EXPECT_EQ(Parts(tools), std::vector<long>{2});
    Key(Qt::Key_Right);
    EXPECT_EQ(Parts(tools), std::vector<long>{kMindMapPartTitle});
  }

  // Ctrl+Enter narrows the map to the selected node; Ctrl+Up widens it by one level
  // and selects the new display root's title.
  Click(Title(beds));
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(ctrl.GetDisplayRoot(), beds);
  Pump();
  // Remembered so that the second narrowing can be compared with it: widening and narrowing again
  // must lay the node out at the same width.
  const LONG narrowedWidth = beds->boxWidth;
  Key(Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(ctrl.GetDisplayRoot(), root);
  EXPECT_EQ(ctrl.Selection(), std::vector<CMindMapNode*>{root});
  EXPECT_TRUE(root->IsPartSelected(kMindMapPartTitle));

  // Narrowed again, a double click in the box outside its parts shows the whole map.
  Click(Title(beds));
  Key(Qt::Key_Return, Qt::ControlModifier);
  Pump();
  EXPECT_EQ(beds->boxWidth, narrowedWidth);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, Beyond(beds));
  Pump();
  EXPECT_EQ(ctrl.GetDisplayRoot(), root);
  EXPECT_EQ(parent.Count(NM_DBLCLK), 0u) << "the whole map again, no double click for the parent";

  // Enter on one selected title is a double click on it.
  Click(Title(seeds));
  // The count of exactly one below relies on the earlier check that no double click had reached
  // the parent by then.
  Key(Qt::Key_Return);
  ASSERT_EQ(parent.Count(NM_DBLCLK), 1u);
  EXPECT_EQ(parent.Last(NM_DBLCLK)->hit.node, seeds);
  EXPECT_EQ(parent.Last(NM_DBLCLK)->hit.part, kMindMapPartTitle);
}

TEST_F(MindMapInput, ZoomStepsByHalvesAndThirdsWithinItsBoundsAndClicksStillHit) {
  EXPECT_FALSE(ctrl.IsZoomed());
  // Each step multiplies by 1.5: 1.5, 2.25, 3.375. A fourth would give 5.0625, which is over the
  // upper bound, so the zoom stays where it is.
  const double up[] = {1.5, 2.25, 3.375, 3.375};
  for (double expected : up) {
    ctrl.ZoomIn();
    EXPECT_NEAR(ctrl.GetZoom(), expected, 1e-9);
    EXPECT_TRUE(ctrl.IsZoomed());
  }
  Pump();
  // Zoomed, a click on a title still finds it.
  Click(Title(herbs));
  EXPECT_EQ(ctrl.Selection(), std::vector<CMindMapNode*>{herbs});

  ctrl.Zoom100();
  EXPECT_EQ(ctrl.GetZoom(), 1.0);
  EXPECT_FALSE(ctrl.IsZoomed());
  int steps = 0;
  // The step limit only keeps the loop from running for ever if zooming out stops having an
  // effect.
  while (ctrl.GetZoom() > 0.1 && steps < 20) {
    ctrl.ZoomOut();
    ++steps;
  }
  EXPECT_EQ(steps, 6);  // 0.667, 0.444, 0.296, 0.198, 0.132, 0.088
  ctrl.ZoomOut();
  // The bound is tested before a step, not after it: from 0.132 a step is still taken and lands at
  // 0.088, but from there the next one, to about 0.059, is refused.
  EXPECT_NEAR(ctrl.GetZoom(), 0.0878, 1e-3) << "no step below 0.1";

  ctrl.Zoom100();
  ctrl.ZoomOut();
  Pump();
  Click(Title(tools));
  EXPECT_EQ(ctrl.Selection(), std::vector<CMindMapNode*>{tools});
  ctrl.ZoomIn();
  // Compared exactly, unlike the steps above: one step out and one in must end at 1.0 itself, not
  // merely close to it.
  EXPECT_EQ(ctrl.GetZoom(), 1.0);
  EXPECT_FALSE(ctrl.IsZoomed()) << "back at 1.0 the drawing is plain again";

  // Fit: the whole map in the window.
  Pump();
  ctrl.ZoomToFit();
  Pump();
  RECT client;
  ::GetClientRect(ctrl.m_hWnd, &client);
  const POINT topLeft = ctrl.MapToClient({ctrl.GetExtent().left, ctrl.GetExtent().top});
  const POINT bottomRight = ctrl.MapToClient({ctrl.GetExtent().right, ctrl.GetExtent().bottom});
  // The pixel of tolerance here and below allows for rounding when map units become client pixels.
  EXPECT_GE(topLeft.x, -1);
  EXPECT_GE(topLeft.y, -1);
  EXPECT_LE(bottomRight.x, client.right + 1) << ctrl.GetZoom() << " " << ctrl.GetExtent().right << " " << ctrl.GetScrollOffset().x << " " << topLeft.x;
  EXPECT_LE(bottomRight.y, client.bottom + 1);
  // Fitting uses the smaller of the two ratios, so one axis is filled and the other may have room
  // left. A map of 1200 by 400 in a client area of 600 by 400 would be drawn at 0.5, filling the
  // width and half the height.
  EXPECT_TRUE(bottomRight.x >= client.right - 2 || bottomRight.y >= client.bottom - 2) << "it fills one axis";
}

TEST_F(MindMapInput, ASecondClickOnTheSelectedTitleOpensTheLabelEditWhichEnterOrEscEnds) {
  // Long enough for the second click to count as a new single click: with an interval of 400 ms it
  // comes after 500.
  const int later = QApplication::doubleClickInterval() + 100;
  struct Case {
    Qt::Key key;
    const char16_t* title;
    // The rows run in order on the same node. Enter renames it in the first, so Esc in the second
    // leaves that same title standing, and the cancelled flag is what tells the two endings apart.
    LONG cancelled;
  } cases[] = {{Qt::Key_Return, u"flowerbeds", 0}, {Qt::Key_Escape, u"flowerbeds", 1}};
  for (const Case& c : cases) {
    Click(Title(beds));
    Click(Title(beds), Qt::NoModifier, later);
    ASSERT_TRUE(PumpUntil([&] { return ctrl.GetEditedNode() != nullptr; })) << "the edit opens after 500 ms";
    ASSERT_TRUE(::IsWindowVisible(ctrl.GetEditWindow()));
    QWidget* edit = kel::qtui::WidgetOf(ctrl.GetEditWindow());
    ASSERT_NE(edit, nullptr);
    // Typed without clearing the field first. The text reported at the end is expected to be
    // exactly this, so the first key has to replace the old title.
    QTest::keyClicks(edit, QStringLiteral("flowerbeds"));
    PumpKeys();
    QTest::keyClick(edit, c.key);
    PumpKeys();
    EXPECT_EQ(ctrl.GetEditedNode(), nullptr);
    EXPECT_FALSE(::IsWindowVisible(ctrl.GetEditWindow()));
    const RecordingParent::Note* end = parent.Last(MMN_ENDLABELEDIT);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->text, u"flowerbeds");
    EXPECT_EQ(end->cancelled, c.cancelled);
    EXPECT_EQ(std::u16string(beds->GetTitle().GetString()), c.title);
  }

  // A double click in that time opens no edit.
  const size_t ends = parent.Count(MMN_ENDLABELEDIT);
  Click(Title(seeds));
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, Title(seeds), later);
  // Waits out the whole 700 ms, longer than the 500 ms after which an edit would have opened.
  PumpUntil([] { return false; }, nullptr, 700);
  EXPECT_EQ(ctrl.GetEditedNode(), nullptr);
  // Nor do clicks while zoomed.
  ctrl.ZoomIn();
  Pump();
  Click(Title(seeds));
  Click(Title(seeds), Qt::NoModifier, later);
  PumpUntil([] { return false; }, nullptr, 700);
  EXPECT_EQ(ctrl.GetEditedNode(), nullptr);
  EXPECT_EQ(parent.Count(MMN_ENDLABELEDIT), ends);
}

// ---------------------------------------------------------------- the view

struct MindMapViewTest : ::testing::Test {
  std::string path = kel::test::NewDatabaseFile("mindmapview");
  // The order of these members matters: they are destroyed from the last to the first, so the host
  // goes before the manager it works on.
  MManagerEx man;
  kel::test::HintRecorder main;
  CViewHost host;
  long theme = 0, plans = 0, trips = 0, notes = 0;

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    // The theme's row is written straight into the database because Login needs its number. The
    // folders come after the login, as they are added through the manager.
    theme = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Garden");
    man.Login(theme, false);
    plans = kel::test::AddFolder(man, u"Plans");
    trips = kel::test::AddFolder(man, u"Trips");
    notes = kel::test::AddFolder(man, u"Notes", plans);
    // Ten articles are one more than the nine a folder shows at first, which makes the overflow
    // item appear.
    for (int i = 1; i <= 10; ++i) Comment(CString::FromUtf8("note " + std::to_string(i)), notes);
    Comment(u"tickets", trips);
    RECT rc{0, 0, 640, 420};
    ASSERT_NE(host.Create(main.m_hWnd, rc, nullptr, WS_POPUP | WS_VISIBLE), nullptr);
    host.SetManager(&man);
  }
  void TearDown() override {
    if (host.m_hWnd) host.DestroyWindow();
  }
  long Comment(const CString& title, long folder) { return kel::test::AddComment(man, title, folder); }
  // Opens the map through the host, as a page with the control number 33001. A folder of 0 asks
  // for the whole theme, another value for that folder's own map. Gives null if the page cannot be
  // shown or its view is not a mind map, so callers check the result.
  CMindMapWnd* Show(long folder = 0) {
    MPageParms parms(33001);
    if (folder) parms[u"FldId"] = folder;
    CString title;
    if (!host.ShowPage(parms, &title)) return nullptr;
    EXPECT_EQ(title, u"Mind Map");
    auto* view = dynamic_cast<CMindMapWnd*>(host.GetView());
    if (view) {
      Pump(view);
      // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions that
      // return void.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(kel::qtui::WidgetOf(view->m_hWnd)->window()))
          << "the mind map's window is never exposed";
      Pump(view);
    }
    return view;
  }
  // The command is sent and so has run when SendMessage returns; the pump then handles whatever it
  // left in the queue.
  void Command(CMindMapWnd* view, UINT id) {
    ::SendMessageW(view->m_hWnd, WM_COMMAND, id, 0);
    Pump(view);
  }
  QPoint TitleOf(CMindMapWnd* view, const CMindMapNode* n) {
    // The same reckoning as in MindMapInput::Title. Commands that zoom or narrow the map move its
    // titles, so ask for the point after them.
    LONG x = n->x + 5 + n->titleWidth / 2;
    if (n == view->GetDisplayRoot() || n->IsLeft())
      for (const CMindMapItem& item : n->Items()) x += view->ImageSize(item.imageList).cx + 1;
    const POINT p = view->MapToClient({x, n->y + n->boxHeight / 2});
    return {p.x, p.y};
  }
};

TEST_F(MindMapViewTest, TheFactoryMakesTheMapOfTheThemesFolders) {
  CMindMapWnd* view = Show();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->GetRoot(), nullptr);
  // The map of a whole theme has a fixed number for its root, while the map of one folder, below,
  // is rooted in the folder's own number.
  EXPECT_EQ(view->GetRoot()->GetArticleId(), kMindMapThemeNodeId);
  ASSERT_NE(view->FindNode(plans), nullptr);
  ASSERT_NE(view->FindNode(trips), nullptr);
  CMindMapNode* notesNode = view->FindNode(notes);
  ASSERT_NE(notesNode, nullptr);
  EXPECT_EQ(notesNode->Items().size(), 10u) << "nine articles and the overflow item";
  EXPECT_TRUE(notesNode->HasOverflowItem());
  EXPECT_EQ(view->GetDlgCtrlID(), 33001);

  // A folder's own map.
  CMindMapWnd* planned = Show(plans);
  ASSERT_NE(planned, nullptr);
  EXPECT_EQ(planned->GetRoot()->GetArticleId(), plans);
}

TEST_F(MindMapViewTest, ADoubleClickOnTheOverflowItemShowsEveryArticle) {
  CMindMapWnd* view = Show();
  ASSERT_NE(view, nullptr);
  CMindMapNode* notesNode = view->FindNode(notes);
  ASSERT_NE(notesNode, nullptr);
  QWidget* widget = kel::qtui::WidgetOf(view->m_hWnd);
  // The overflow item is the tenth.
  LONG x;
  // Nine icons of 17 units come before the tenth, so its middle is 9 * 17 + 8 = 161 from where the
  // items begin. On the left side that is the node's edge; on the right the title's width and 15
  // more come first.
  if (notesNode->IsLeft()) {
    x = notesNode->x + 9 * 17 + 8;
  } else {
    x = notesNode->x + notesNode->titleWidth + 15 + 9 * 17 + 8;
  }
  const POINT p = view->MapToClient({x, notesNode->y + notesNode->boxHeight / 2});
  long part = 0;
  // Confirms that the computed point really meets the overflow item, so a change of layout fails
  // here and not in a puzzling way after the double click.
  ASSERT_TRUE(view->HitTestPart(notesNode, p, &part));
  ASSERT_EQ(part, 9);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
  Pump(view);
  // The number stays the same but its meaning changes: before, nine articles and the overflow
  // item; now all ten articles. Only the flag below shows the difference.
  EXPECT_EQ(notesNode->Items().size(), 10u);
  EXPECT_FALSE(notesNode->HasOverflowItem());
}

TEST_F(MindMapViewTest, RenamingAFolderStoresItAndTellsOthersFromTheViewsOwnWindow) {
  CMindMapWnd* view = Show();
  ASSERT_NE(view, nullptr);
  Command(view, 34129);  // labels are edited at 100 % only
  QWidget* widget = kel::qtui::WidgetOf(view->m_hWnd);
  CMindMapNode* trip = view->FindNode(trips);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, TitleOf(view, trip));
  Pump(view);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, TitleOf(view, trip), QApplication::doubleClickInterval() + 100);
  ASSERT_TRUE(PumpUntil([&] { return view->GetEditedNode() == trip; }, view));
  QWidget* edit = kel::qtui::WidgetOf(view->GetEditWindow());
  QTest::keyClicks(edit, QStringLiteral("journeys"));
  Pump(view);
  QTest::keyClick(edit, Qt::Key_Return);
  Pump(view);
  EXPECT_EQ(view->GetEditedNode(), nullptr);
  // Read through the manager, so this checks what was stored, while the next line checks what the
  // map shows.
  EXPECT_EQ(MArticleEx(&man, trips).GetTitleUser(), u"journeys");
  EXPECT_EQ(trip->GetTitle(), u"journeys");
  ASSERT_FALSE(main.hints.empty());
  const MRefreshHint& hint = *main.hints.back();
  EXPECT_EQ(hint.action, MRefreshHint::Changed);
  EXPECT_EQ(hint.GetID(), trips);
  EXPECT_EQ(hint.sourceWnd, view->m_hWnd);
  // The view's own hint does not rebuild the map: its nodes stay.
  view->Refresh(const_cast<MRefreshHint*>(&hint));
  EXPECT_EQ(view->FindNode(trips), trip);
  // Another window's deletion notice takes the folder out.
  MRefreshHint gone(MRefreshHint::Deleted, trips, entArticle);
  view->Refresh(&gone);
  EXPECT_EQ(view->FindNode(trips), nullptr);
}

TEST_F(MindMapViewTest, StyleZoomAndNarrowingCommandsChangeTheMapAndStoreTheChoice) {
  CMindMapWnd* view = Show();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->GetOptions() & kMindMapFitToWindow) << "a new map is fitted to the window";
  Command(view, 34129);
  EXPECT_FALSE(view->GetOptions() & kMindMapFitToWindow);
  EXPECT_FALSE(view->IsZoomed());
  Command(view, 34077);
  EXPECT_TRUE(view->GetOptions() & kMindMapTreeStyle);
  EXPECT_FALSE(view->GetOptions() & kMindMapCurvedStyle);
  // The low two bits hold the drawing style, 1 after 34077 and 2 after 34076, never both. A
  // setting that was not stored would come back as -1, whose low bits are 3, and fail here.
  EXPECT_EQ(man.GetThemeSettingL(kSettingMindMapOptions, -1) & 0x3, 0x1);
  Command(view, 34076);
  EXPECT_EQ(man.GetThemeSettingL(kSettingMindMapOptions, -1) & 0x3, 0x2);

  Command(view, 34127);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 1.5);
  Command(view, 34129);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 1.0);
  Command(view, 34134);
  EXPECT_TRUE(view->GetOptions() & kMindMapFitToWindow);
  EXPECT_EQ(man.GetThemeSettingL(kSettingMindMapOptions, -1) & kMindMapFitToWindow, kMindMapFitToWindow);
  Command(view, 34129);

  // Narrowed to the selected folder, then the whole map again.
  QWidget* widget = kel::qtui::WidgetOf(view->m_hWnd);
  CMindMapNode* plan = view->FindNode(plans);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, TitleOf(view, plan));
  Pump(view);
  ASSERT_EQ(view->FolderNodes(), std::vector<CMindMapNode*>{plan});
  EXPECT_EQ(view->SingleArticle(), plans);
  // 34083 narrows the map to the selected folder, so the click above has to come first; 34084
  // brings the whole map back.
  Command(view, 34083);
  EXPECT_EQ(view->GetDisplayRoot(), plan);
  Command(view, 34084);
  EXPECT_EQ(view->GetDisplayRoot(), view->GetRoot());
}

TEST_F(MindMapViewTest, TheContextMenuOffersWhatTheSelectionAllowsAndRunsTheChoice) {
  kel::test::RecordingMenuService menus;
  // Anything left on the clipboard could enable the paste command, which the table below expects
  // to be grayed.
  CVyxClipboard::EmptyClipboard();
  CMindMapWnd* view = Show();
  ASSERT_NE(view, nullptr);
  CMindMapNode* plan = view->FindNode(plans);
  view->SelectOnly(plan, kMindMapPartTitle);
  // Set before the menu is asked for: SendMessage returns only after the menu has been shown and
  // the choice taken.
  menus.Answer(34083);
  ::SendMessageW(view->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view->m_hWnd), MAKELPARAM(40, 40));
  Pump(view);
  ASSERT_EQ(menus.shown.size(), 1u);
  const auto& items = menus.shown[0].items;
  struct Case {
    UINT id;
    bool shown, grayed, checked;
  } cases[] = {
      {32835, true, true, false},   // a folder is not opened from here
      {57600, true, false, false},  // a new folder under it
      {34083, true, false, false},  // narrowed to it
      {34084, true, true, false},   // the whole map is shown already
      {57634, true, false, false},
      {57637, true, true, false},   // nothing to paste
      {32798, true, false, false},
      {34100, true, false, false},
      {34076, true, false, true},   // the mind map style is on
      {34077, true, false, false},
      {34129, true, false, false},  // fitted, so zoomed: 100 % is offered
      {34134, false, false, false}, // fitting is on already
      {32804, true, false, false},
  };
  for (const Case& c : cases) {
    const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(items, c.id);
    EXPECT_EQ(item != nullptr, c.shown) << c.id;
    // For an entry that is not in the menu only its absence is checked; its other two columns have
    // no meaning.
    if (!item) continue;
    EXPECT_EQ(item->grayed, c.grayed) << c.id;
    EXPECT_EQ(item->checked, c.checked) << c.id;
  }
  EXPECT_EQ(view->GetDisplayRoot(), plan) << "the choice ran";

  // A right click selects the title under the pointer and brings the menu there.
  Command(view, 34084);
  Pump(view);
  CMindMapNode* trip = view->FindNode(trips);
  QTest::mouseClick(kel::qtui::WidgetOf(view->m_hWnd), Qt::RightButton, Qt::NoModifier, TitleOf(view, trip));
  ASSERT_TRUE(PumpUntil([&] { return menus.shown.size() == 2; }, view));
  EXPECT_EQ(view->Selection(), std::vector<CMindMapNode*>{trip});

  // Nothing while the print preview covers the map.
  kel::gdi::AddFilePrinter(u"Mind map view printer", CString::FromUtf8(path + ".pdf").GetString(), true);
  CMindMapWnd other(&man);
  RECT rc{0, 0, 300, 200};
  ASSERT_NE(other.Create(host.m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE), nullptr);
  MPageParms parms(33001);
  other.Open(parms);
  Pump(&other);
  // The check runs only if the preview comes up; otherwise this part is passed over.
  if (other.ShowPreview()) {
    const size_t before = menus.shown.size();
    ::SendMessageW(other.m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(other.m_hWnd), MAKELPARAM(40, 40));
    EXPECT_EQ(menus.shown.size(), before);
  }
  other.DestroyWindow();
  // Removed so that tests which run later don't find this printer.
  kel::gdi::RemoveFilePrinters();
}

TEST_F(MindMapViewTest, CutAndPasteMoveAnArticleOnceWhileCopyAndPasteFileItAgain) {
  CVyxClipboard::EmptyClipboard();
  CMindMapWnd* view = Show();
  ASSERT_NE(view, nullptr);
  CMindMapNode* trip = view->FindNode(trips);
  CMindMapNode* plan = view->FindNode(plans);
  ASSERT_EQ(trip->Items().size(), 1u);
  const long tickets = trip->Items()[0].articleId;

  view->SelectOnly(trip, 0);
  Command(view, 57635);
  EXPECT_TRUE(CVyxClipboard(gKelmirArtsClipFrmt).IsDataSet());
  view->SelectOnly(plan, kMindMapPartTitle);
  Command(view, 57637);
  EXPECT_TRUE(plan->FindItem(tickets) != nullptr) << "filed in the target and shown there";
  EXPECT_EQ(trip->FindItem(tickets), nullptr) << "gone from its source folder";
  // Looks for the article among the stored items of Trips. MoveNext giving false means no such
  // row, so the article has left the folder itself and not just the picture of it.
  EXPECT_EQ(MArticleCol(&man, queryItems, trips).Find(CString::FromUtf8(std::to_string(tickets)), 1024)->MoveNext(), false);
  EXPECT_FALSE(CVyxClipboard(gKelmirArtsClipFrmt).IsDataSet()) << "a cut is pasted once";

  // A copy stays on the clipboard and files the article in one more folder.
  view->SelectOnly(plan, static_cast<long>(plan->FindItem(tickets)->position));
  Command(view, 57634);
  view->SelectOnly(view->FindNode(trips), kMindMapPartTitle);
  Command(view, 57637);
  EXPECT_TRUE(CVyxClipboard(gKelmirArtsClipFrmt).IsDataSet());
  EXPECT_NE(view->FindNode(trips)->FindItem(tickets), nullptr);
  EXPECT_NE(view->FindNode(plans)->FindItem(tickets), nullptr);
  CVyxClipboard::EmptyClipboard();
}

TEST_F(MindMapViewTest, DeletingAnItemAsksFirstThenTakesItOutOfTheMapAndTellsOthers) {
  CMindMapWnd* view = Show();
  ASSERT_NE(view, nullptr);
  CMindMapNode* trip = view->FindNode(trips);
  const long tickets = trip->Items()[0].articleId;
  view->SelectOnly(trip, 0);
  struct Case {
    UINT answer;
    bool deleted;
  } cases[] = {{IDCANCEL, false}, {IDYES, true}};
  for (const Case& c : cases) {
    bool asked = false;
    // Registered before the command, which does not return until its dialog is closed. The
    // function gives false until a window of the standard dialog class #32770 is active, then
    // posts the answer for the dialog's own loop to handle.
    kel::test::AnswerWhenShown([&] {
      HWND dialog = ::GetActiveWindow();
      char16_t name[16] = {};
      if (!dialog || !::GetClassNameW(dialog, name, 16) || std::u16string(name) != u"#32770") return false;
      asked = true;
      ::PostMessageW(dialog, WM_COMMAND, c.answer, 0);
      return true;
    });
    const size_t hints = main.hints.size();
    Command(view, 32798);
    EXPECT_TRUE(asked) << c.answer;
    EXPECT_EQ(trip->FindItem(tickets) == nullptr, c.deleted) << c.answer;
    // An article that is gone from the database loads with a number of zero or less.
    EXPECT_EQ(MArticleEx(&man, tickets).GetID() <= 0, c.deleted) << c.answer;
    EXPECT_EQ(main.hints.size() > hints, c.deleted) << c.answer;
  }
  ASSERT_FALSE(main.hints.empty());
  EXPECT_EQ(main.hints.back()->action, MRefreshHint::Deleted);
  EXPECT_EQ(main.hints.back()->sourceWnd, view->m_hWnd);
}

TEST_F(MindMapViewTest, DraggedArticlesLandOnFoldersOrTheThemeAndAFilingElsewhereShowsInTheFolder) {
  CMindMapWnd* view = Show();
  ASSERT_NE(view, nullptr);
  // Drop positions are given in screen coordinates, whereas TitleOf yields client points.
  auto screenOf = [&](QPoint client) {
    POINT p{client.x(), client.y()};
    ::ClientToScreen(view->m_hWnd, &p);
    return POINTL{p.x, p.y};
  };
  CMindMapNode* plan = view->FindNode(plans);
  // The result is a folder's number, -1 for the theme itself and 0 where nothing can be dropped.
  // The call also updates the hovered node, so each GetHovered check belongs to the DropTargetAt
  // just before it.
  EXPECT_EQ(view->DropTargetAt(screenOf(TitleOf(view, plan))), plans);
  EXPECT_EQ(view->GetHovered(), plan);
  EXPECT_EQ(view->DropTargetAt(screenOf(TitleOf(view, view->GetRoot()))), -1) << "the theme's top level";
  EXPECT_EQ(view->DropTargetAt(screenOf(QPoint(2, 2))), 0);
  EXPECT_EQ(view->GetHovered(), nullptr);

  // Filed into a folder by another window: the folder's items are read again.
  const long parcel = Comment(u"parcel", trips);
  MRefreshHint filed(MRefreshHint::AddedTo, std::vector<long>{parcel}, entArticle, nullptr);
  // The hint lists the articles that were filed; the folder they went into travels separately in
  // the LParam.
  filed.SetLParam(trips);
  view->Refresh(&filed);
  EXPECT_NE(view->FindNode(trips)->FindItem(parcel), nullptr);
}

TEST_F(MindMapViewTest, TheViewLooksAsAUserSeesIt) {
  CMindMapWnd* view = Show();
  ASSERT_NE(view, nullptr);
  QWidget* widget = kel::qtui::WidgetOf(view->m_hWnd);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, TitleOf(view, view->FindNode(plans)));
  Pump(view);
  // The picture depends on the fixture's folders and articles, the 640 by 420 host and the
  // selected Plans title. A change to one of them calls for a new golden image.
  kel::test::ExpectWindowMatchesGolden(view->m_hWnd, "goldens/mindmap_view.png");
}

}  // namespace

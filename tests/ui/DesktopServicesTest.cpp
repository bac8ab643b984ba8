// The desktop's clipboard and tray behind the platform's services (installed here on
// the offscreen platform, whose clipboard lives in the process), and the toolkit form
// of a drag's data.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "platform/gdi/Gdi.h"
#include "platform/com/ComObject.h"
#include "platform/ole/DropFiles.h"
#include "platform/ole/HtmlFormat.h"
#include "platform/ole/OleTransfer.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtUi.h"
#include "platform/shell/Tray.h"
#include "platform/text/Codec.h"
#include "platform/win/Clipboard.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/HtmlBlockCheck.h"
#include "tests/support/TestSupport.h"

namespace {

// Sends data through the Windows-style clipboard, tray and drag calls and checks what arrives on
// the Qt side, and the reverse. Clipboard tests swap in the toolkit backend for their scope, the
// destructor putting the old one back; they write blocks with Put and read QMimeData, or set
// QMimeData and read blocks with Get. The tray test emits an icon's activations and collects the
// resulting callback messages. The drag tests convert a data object to QMimeData, and send Qt drag
// events to a widget whose parent window has a recording drop target.
struct ToolkitClipboardInstalled {
  ToolkitClipboardInstalled() { previous = kel::win::SetClipboardBackend(kel::qtui::ToolkitClipboard()); }
  ~ToolkitClipboardInstalled() { kel::win::SetClipboardBackend(previous); }
  kel::win::ClipboardBackend* previous;
};

// Needs the clipboard open. On success SetClipboardData takes over the block, so it is not freed
// here. A failed assertion ends this function, not the calling test.
void Put(UINT format, const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  ASSERT_NE(SetClipboardData(format, block), nullptr);
}

// Needs the clipboard open. The handle still belongs to the clipboard, so the bytes are copied out
// and the block is unlocked but not freed. A format that is absent gives an empty string.
std::string Get(UINT format) {
  HANDLE block = GetClipboardData(format);
  if (!block) return std::string();
  std::string bytes(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
  GlobalUnlock(block);
  return bytes;
}

TEST(ToolkitClipboard, FormatsGoToTheDesktopClipboardAndComeBack) {
  ToolkitClipboardInstalled installed;
  const UINT articles = RegisterClipboardFormatW(u"KelmirArtsClipFrmt");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // The two zero bytes are the UTF-16 terminator that CF_UNICODETEXT requires; the text read back
  // below must not contain it.
  Put(CF_UNICODETEXT, kel::Utf16ToLeBytes(u"Gr\u00FC\u00DFe \u2713") + std::string(2, '\0'));
  // The length is given because the literal holds zero bytes: without it the string would end
  // after the first byte.
  Put(articles, std::string("\x14\0\0\0\x0c\0\0\0", 8));
  Put(CF_HDROP, kel::ole::MakeDropFiles({u"/tmp/a b.txt", u"relative.txt"}));
  CloseClipboard();
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->text(), QStringLiteral("Gr\u00FC\u00DFe \u2713"));
  // Two paths went in and one address comes out: the relative path cannot name a file for another
  // program and is left out.
  EXPECT_EQ(mime->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))});
  // A registered format travels under a private MIME type that carries its name, with the bytes
  // unchanged.
  EXPECT_EQ(mime->data(QStringLiteral("application/x-kelmir-format;name=KelmirArtsClipFrmt")),
            QByteArray("\x14\0\0\0\x0c\0\0\0", 8));

  // What another program put: text, files and a picture.
  auto* other = new QMimeData;
  other->setText(QStringLiteral("x\u00E9"));
  // The web address is there to be skipped: CF_HDROP lists file paths, so only the local file may
  // come back.
  other->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/\u00FC.doc")), QUrl(QStringLiteral("http://example.invalid/"))});
  QImage picture(3, 2, QImage::Format_ARGB32);
  picture.fill(QColor(10, 20, 30));
  other->setImageData(picture);
  // The clipboard takes ownership of the object, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(other);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(kel::LeBytesToUtf16(Get(CF_UNICODETEXT), true), u"x\u00E9");
  const std::string drop = Get(CF_HDROP);
  EXPECT_EQ(kel::ole::ReadDropFiles(reinterpret_cast<const unsigned char*>(drop.data()), drop.size()),
            std::vector<std::u16string>{u"/tmp/\u00FC.doc"});
  const std::string dib = Get(CF_DIB);
  // A 40-byte header and 3 x 2 pixels of 4 bytes make 64. Rows of 32-bit pixels need no padding.
  ASSERT_EQ(dib.size(), sizeof(BITMAPINFOHEADER) + 3 * 2 * 4);
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib.data(), sizeof h);
  EXPECT_EQ(h.biWidth, 3);
  EXPECT_EQ(h.biHeight, 2);
  EXPECT_EQ(h.biBitCount, 32);
  // 30 is the blue part of the fill colour (10, 20, 30). The picture has one colour, so the row
  // order does not matter here.
  EXPECT_EQ(static_cast<unsigned char>(dib[sizeof h]), 30u);  // blue first
  // The other program's data replaced the earlier contents as a whole, so the private block must
  // not linger.
  EXPECT_EQ(Get(articles), std::string());
  CloseClipboard();
}

// The HTML format goes out as its fragment; HTML another program put comes in as
// the format with a header a reader of the platform follows.
TEST(ToolkitClipboard, HtmlIsTheHtmlFormatWithItsHeader) {
  ToolkitClipboardInstalled installed;
  const UINT html = RegisterClipboardFormatW(kel::ole::kHtmlFormatName);
  struct Out {
    const char* name;
    std::string block;
    QString shown;  // text/html; empty: none
  };
  // Three ways a block can arrive. In the second, both offsets are 9999, far past its end, so the
  // fragment has to be found by its comments. The third has neither header nor comments and must
  // give no HTML at all.
  const Out outs[] = {
      {"the system's block", kel::ole::MakeHtmlFormat("<p>Gr\xc3\xbc\xc3\x9f<b>e</b></p>"),
       QStringLiteral("<p>Gr\u00FC\u00DF<b>e</b></p>")},
      {"another writer's block, offsets wrong, comments right",
       "Version:0.9\r\nStartFragment:0000009999\r\nEndFragment:0000009999\r\n"
       "<html><body><!--StartFragment--><i>x</i><!--EndFragment--></body></html>",
       QStringLiteral("<i>x</i>")},
      {"a block with no fragment", "garbage", QString()},
  };
  for (const Out& c : outs) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    Put(html, c.block);
    CloseClipboard();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // Checked apart from the text: an empty string alone would not tell missing HTML from HTML
    // that is empty.
    EXPECT_EQ(mime->hasHtml(), !c.shown.isEmpty());
    EXPECT_EQ(mime->html(), c.shown);
    // The block is not offered a second time in the private form.
    for (const QString& type : mime->formats()) EXPECT_FALSE(type.contains(QStringLiteral("HTML Format"))) << type.toStdString();
  }

  struct In {
    const char* name;
    QString html;
    // The expected bytes are UTF-8, the encoding of the HTML format, so one accented letter takes
    // two bytes.
    std::string fragment;
  };
  // From a whole document the fragment is the content of the body; the head with its meta tag
  // stays outside.
  const In ins[] = {
      {"a fragment", QStringLiteral("<ul><li>\u00C4</li></ul>"), "<ul><li>\xc3\x84</li></ul>"},
      {"a document", QStringLiteral("<html><head><meta charset=utf-8></head><body><p>a</p></body></html>"), "<p>a</p>"},
  };
  for (const In& c : ins) {
    SCOPED_TRACE(c.name);
    auto* other = new QMimeData;
    other->setHtml(c.html);
    // Plain text offered beside the HTML must stay readable in the same clipboard session.
    other->setText(QStringLiteral("plain"));
    QGuiApplication::clipboard()->setMimeData(other);
    ASSERT_TRUE(OpenClipboard(nullptr));
    const kel::test::HtmlBlockParts parts = kel::test::ByHeader(Get(html));
    EXPECT_EQ(kel::LeBytesToUtf16(Get(CF_UNICODETEXT), true), u"plain");
    CloseClipboard();
    EXPECT_EQ(parts.problem, "");
    EXPECT_EQ(parts.fragment, c.fragment);
  }
}

// The header promises 100 x 100 pixels of 4 bytes, 40000 in all, while 64 bytes follow it.
// Trusting the header would read past the end of the block, so no picture may be offered.
TEST(ToolkitClipboard, APictureBlockShorterThanItsHeaderSaysIsNotShown) {
  ToolkitClipboardInstalled installed;
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 100;
  h.biHeight = 100;
  h.biPlanes = 1;
  h.biBitCount = 32;
  std::string block(reinterpret_cast<const char*>(&h), sizeof h);
  block += std::string(64, '\x7f');
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  Put(CF_DIB, block);
  CloseClipboard();
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasImage());
}

// A window procedure has no object to write to, so the callbacks go into a static list. 1425 must
// match the uCallbackMessage the tray test registers.
class TrayOwner {
 public:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == 1425) seen.emplace_back(wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  static std::vector<std::pair<WPARAM, LPARAM>> seen;
};
std::vector<std::pair<WPARAM, LPARAM>> TrayOwner::seen;

// Qt's events run first, so window messages posted while handling them are picked up by the loop
// after. Qt events caused by that loop wait for the next call.
void Pump() {
  QApplication::processEvents();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(ToolkitTray, IconsAreSystemTrayIconsWhoseActivationsComeBackAsTheCallback) {
  // The service is process-wide, so the previous one is kept and set again at the end.
  kel::shell::TrayService* previous = kel::shell::SetTrayService(kel::qtui::ToolkitTray());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &TrayOwner::Proc;
  wc.lpszClassName = u"KelTrayOwnerTest";
  RegisterClassExW(&wc);
  HWND owner = CreateWindowExW(0, u"KelTrayOwnerTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = 7;
  // Names the fields that count in this call: the callback message and the tip.
  data.uFlags = NIF_MESSAGE | NIF_TIP;
  data.uCallbackMessage = 1425;
  std::u16string tip = u"Kelmir: 3 new items";
  // The structure was zeroed, so the copied text is already followed by its terminator.
  std::copy(tip.begin(), tip.end(), data.szTip);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));  // the same icon twice
  Pump();
  // The icon object is found by name, which ends in the uID given above, 7.
  auto* icon = qApp->findChild<QSystemTrayIcon*>(QStringLiteral("KelTray:7"));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->toolTip(), QStringLiteral("Kelmir: 3 new items"));
  TrayOwner::seen.clear();
  // The signals are emitted by hand in place of a user's clicks, one for each kind of activation
  // checked below.
  emit icon->activated(QSystemTrayIcon::DoubleClick);
  emit icon->activated(QSystemTrayIcon::Context);
  emit icon->activated(QSystemTrayIcon::Trigger);
  Pump();
  // wParam is the icon's id and lParam the mouse message. A Context activation arrives as the
  // right button's release, a Trigger as the left one's, in the order emitted.
  EXPECT_EQ(TrayOwner::seen, (std::vector<std::pair<WPARAM, LPARAM>>{
                                 {7, WM_LBUTTONDBLCLK}, {7, WM_RBUTTONUP}, {7, WM_LBUTTONUP}}));
  // With NIF_INFO alone, this change concerns just the balloon's title, text and icon kind.
  data.uFlags = NIF_INFO;
  std::u16string title = u"Alert", text = u"A new item";
  std::copy(title.begin(), title.end(), data.szInfoTitle);
  std::copy(text.begin(), text.end(), data.szInfo);
  data.dwInfoFlags = NIIF_INFO;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  // The first delete removed the icon, so a second one has nothing to find and must fail.
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
  Pump();
  // processEvents does not carry out deferred deletions when called outside an event loop, so they
  // are sent explicitly; otherwise the lookup below could still find the icon object.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(qApp->findChild<QSystemTrayIcon*>(QStringLiteral("KelTray:7")), nullptr);
  DestroyWindow(owner);
  kel::shell::SetTrayService(previous);
}

// Answers with fixed paths whatever ids it is asked for, so article 40 in the drag need not exist
// in the database.
struct Documents : CKelmirDataObject {
  std::vector<CString> paths;
  std::vector<CString> GetDocumentPaths(const std::vector<long>&) override { return paths; }
};

TEST(ToolkitDragData, ADragOfADocumentOffersThePrivateFormatAndItsFileAddress) {
  const std::string path = kel::test::NewDatabaseFile("drag");
  QelDataMan::MManagerEx man;
  man.Open(CString::FromUtf8(path));
  const long theme = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team");
  man.Login(theme, false);
  // The space and the accented letter make the file address depend on correct encoding.
  const std::string file = kel::test::NewTempDir("drag") + "/doc \u00E4.txt";
  kel::test::WriteFile(file, "contents");
  // false hands the pointer the reference that new created. Adding another would leave the object
  // alive after the test.
  _com_ptr_t<Documents> data(new Documents(), false);
  data->paths = {CString::FromUtf8(file)};
  data->SetVyxMan(man);
  data->SetData(CKelmirDragSourceParams(3, {40}), gKelmirArtsClipFrmt);
  // The caller owns the returned object, hence the unique_ptr.
  std::unique_ptr<QMimeData> mime(kel::qtui::MimeDataOf(data.GetInterfacePtr()));
  EXPECT_TRUE(mime->hasFormat(QStringLiteral("application/x-kelmir-format;name=KelmirArtsClipFrmt")));
  EXPECT_EQ(mime->data(QStringLiteral("application/x-kelmir-format;name=KelmirArtsClipFrmt")).size(), 32);
  // The address comes from GetDocumentPaths, while the private format above carries the dragged
  // ids.
  EXPECT_EQ(mime->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file))});
  EXPECT_TRUE(mime->hasFormat(QStringLiteral("text/uri-list")));
}

// A drop target that records its calls and answers the effect it is told to.
class RecordingTarget final : public kel::com::ComObject<IDropTarget> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDropTarget); }
  // The effect goes both ways: it arrives holding what the source allows, so it is recorded before
  // the answer overwrites it. Formats and files are read here, while the data object is at hand.
  HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL, DWORD* effect) override {
    calls.push_back("enter");
    keyState = keys;
    allowed = *effect;
    formats.clear();
    _com_ptr_t<IEnumFORMATETC> list;
    data->EnumFormatEtc(DATADIR_GET, &list);
    FORMATETC f{};
    while (list && list->Next(1, &f, nullptr) == S_OK) formats.push_back(f.cfFormat);
    // Asks for the file list as a global memory block. If the data has none, GetData fails and
    // files keeps its former value.
    FORMATETC hdrop{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (data->GetData(&hdrop, &m) == S_OK) {
      const auto* p = static_cast<const unsigned char*>(GlobalLock(m.hGlobal));
      files = kel::ole::ReadDropFiles(p, GlobalSize(m.hGlobal));
      GlobalUnlock(m.hGlobal);
      // Frees the block according to the medium's rules, so the paths must have been copied out
      // before this.
      ReleaseStgMedium(&m);
    }
    *effect = answer;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    calls.push_back("over");
    *effect = answer;
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls.push_back("leave");
    return S_OK;
  }
  // Records the keys again, because they can differ from those at DragEnter; the data itself is
  // not read a second time.
  HRESULT Drop(IDataObject*, DWORD keys, POINTL, DWORD* effect) override {
    calls.push_back("drop");
    keyState = keys;
    *effect = answer;
    return S_OK;
  }
  std::vector<std::string> calls;
  std::vector<UINT> formats;
  std::vector<std::u16string> files;
  // allowed is what the drag offered and answer what this target replies; tests change answer
  // between events.
  DWORD keyState = 0, allowed = 0, answer = DROPEFFECT_COPY;
};

TEST(ToolkitDrop, DragsOverAWindowReachTheNearestRegisteredTargetWithKeysAndEffects) {
  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                             nullptr);
  // The child gets no target of its own, so events sent to it must find the one registered on its
  // parent.
  HWND child = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, nullptr, nullptr,
                               nullptr);
  // A separate top-level window with no target on it or above it, for the refusal at the end.
  HWND other = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 300, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
  auto* target = new RecordingTarget;
  ASSERT_EQ(RegisterDragDrop(top, target), S_OK);
  QWidget* childWidget = kel::qtui::WidgetOf(child);
  ASSERT_NE(childWidget, nullptr);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/doc.txt"))});
  mime.setData(QStringLiteral("application/x-kelmir-format;name=KelmirArtsClipFrmt"), QByteArray(32, '\0'));
  const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction;

  QDragEnterEvent enter(QPoint(5, 5), possible, &mime, Qt::LeftButton, Qt::ControlModifier);
  QApplication::sendEvent(childWidget, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  // Qt reports buttons and modifiers apart; the target expects them joined in one key state.
  EXPECT_EQ(target->keyState, static_cast<DWORD>(MK_LBUTTON | MK_CONTROL));
  EXPECT_EQ(target->allowed, static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_MOVE));
  EXPECT_EQ(target->files, std::vector<std::u16string>{u"/tmp/doc.txt"});
  const UINT articles = RegisterClipboardFormatW(u"KelmirArtsClipFrmt");
  // The private MIME type's name leads back to the same format number that registering the name
  // gives.
  EXPECT_NE(std::find(target->formats.begin(), target->formats.end(), articles), target->formats.end());

  target->answer = DROPEFFECT_MOVE;
  QDragMoveEvent move(QPoint(6, 6), possible, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(childWidget, &move);
  EXPECT_TRUE(move.isAccepted());
  EXPECT_EQ(move.dropAction(), Qt::MoveAction);
  // An effect the drag does not allow is no drop.
  target->answer = DROPEFFECT_LINK;
  QDragMoveEvent linked(QPoint(7, 7), possible, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(childWidget, &linked);
  EXPECT_FALSE(linked.isAccepted());
  target->answer = DROPEFFECT_COPY;
  // At a drop the button is already up, so Shift is the one key left in the state, and the control
  // key from DragEnter must not remain.
  QDropEvent drop(QPointF(7, 7), possible, &mime, Qt::NoButton, Qt::ShiftModifier);
  QApplication::sendEvent(childWidget, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  EXPECT_EQ(target->keyState, static_cast<DWORD>(MK_SHIFT));
  // The refused link still reached the target as an over call. A drop ends the drag by itself,
  // with no leave after it.
  EXPECT_EQ(target->calls, (std::vector<std::string>{"enter", "over", "over", "drop"}));

  // Entering and leaving again; a window without a target refuses the drag.
  QDragEnterEvent again(QPoint(5, 5), possible, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(childWidget, &again);
  QDragLeaveEvent leave;
  QApplication::sendEvent(childWidget, &leave);
  EXPECT_EQ(target->calls.back(), "leave");
  QDragEnterEvent elsewhere(QPoint(5, 5), possible, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(kel::qtui::WidgetOf(other), &elsewhere);
  EXPECT_FALSE(elsewhere.isAccepted());

  // The registration holds its own reference, so it is revoked while the window exists, and then
  // the test gives up the reference from new.
  EXPECT_EQ(RevokeDragDrop(top), S_OK);
  target->Release();
  DestroyWindow(other);
  // Takes the child window with it.
  DestroyWindow(top);
}

}  // namespace

// The desktop's own clipboard and tray behind the platform's services, and the
// toolkit form of transfer data.
//
// Clipboard formats and MIME types: CF_UNICODETEXT (CF_TEXT when only it is there)
// <-> text/plain, CF_HDROP <-> text/uri-list (local files), CF_DIB <-> an image,
// "HTML Format" <-> text/html (its fragment; what comes in gets the format's header),
// other registered formats <-> "application/x-kelmir-format;name=<name>" with the block's
// bytes. Other standard formats stay inside the process's own store.
//
// The tray: one QSystemTrayIcon per icon (tip, icon pixels, balloons through
// showMessage). Its clicks come back as the icon's callback message. In an XEmbed
// tray (the icon is a window of ours in the panel) a click is WM_LBUTTONUP, a double
// click WM_LBUTTONDBLCLK, the context button WM_RBUTTONUP. A StatusNotifier host
// (the toolkit speaks to it over the session bus) tells only of the item's activation,
// which is what the platform's double click means (one request per click: the second
// of a double click is dropped), and shows the item's menu itself: the window layer
// exports the menu the owner shows for a right click (it asks the owner as a right
// click would, and its TrackPopupMenu fills the exported menu instead of showing one;
// again each time the host is about to show it), and a choice there comes back as
// WM_COMMAND. A host that asks for a menu at a point (ContextMenu) gets WM_RBUTTONUP.
//
// Drag and drop: a drag over a window's widget reaches the window's registered drop
// target (or its nearest registered ancestor's) as DragEnter, DragOver, DragLeave and
// Drop, with a data object over the drag's MIME data, the key state from the buttons
// and modifiers and the screen point; the effect it answers becomes the drop action
// (copy, move, link). DoDragDrop runs a toolkit drag (QDrag) of the data's MIME form;
// the toolkit's own loop follows the pointer and the keys, so the source is not asked
// QueryContinueDrag or GiveFeedback on that path.
//
// All are used where the desktop has them (InitApplication: a display that is not
// the offscreen or minimal platform; a system tray); the drop bridge always. They act on the GUI thread; a
// call from another thread reads and writes nothing (the clipboard) or is carried
// over to the GUI thread (the tray).
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/com/ComObject.h"
#include "platform/gdi/Gdi.h"
#include "platform/ole/DropFiles.h"
#include "platform/ole/HtmlFormat.h"
#include "platform/ole/OleTransfer.h"
#include "platform/qtui/GdiInternal.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtText.h"
#include "platform/qtui/QtUi.h"
#include "platform/shell/Tray.h"
#include "platform/text/Codec.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Message.h"

namespace kel::qtui {

void ExportNextPopupMenu(QMenu* into);  // QtMenuService.cpp

namespace {

const char kFormatPrefix[] = "application/x-kelmir-format;name=";

bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

std::u16string FormatName(UINT format) {
  char16_t name[256] = {};
  const int n = GetClipboardFormatNameW(format, name, 256);
  return n > 0 ? std::u16string(name, static_cast<size_t>(n)) : std::u16string();
}

UINT HtmlFormat() { return RegisterClipboardFormatW(kel::ole::kHtmlFormatName); }

// A 32-bit bottom-up DIB (BITMAPINFOHEADER and pixels) of the image.
std::string DibOfImage(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = image.width();
  h.biHeight = image.height();
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(image.width() * image.height() * 4);
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  for (int y = image.height() - 1; y >= 0; --y)
    out.append(reinterpret_cast<const char*>(image.constScanLine(y)), static_cast<size_t>(image.width()) * 4);
  return out;
}

QImage ImageOfDibBytes(const std::string& bytes) {
  if (bytes.size() < sizeof(BITMAPINFOHEADER)) return QImage();
  BITMAPINFOHEADER h;
  std::memcpy(&h, bytes.data(), sizeof h);
  if (h.biSize < sizeof h || h.biSize > bytes.size() || h.biWidth <= 0 || h.biWidth > 16384 || h.biHeight == 0 ||
      std::abs(h.biHeight) > 16384 || h.biCompression != BI_RGB || (h.biBitCount != 24 && h.biBitCount != 32))
    return QImage();
  const size_t stride = ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  const size_t need = h.biSize + stride * static_cast<size_t>(std::abs(h.biHeight));
  if (need > bytes.size()) return QImage();  // a block shorter than its header says
  std::string info(bytes.substr(0, h.biSize));
  info.resize(sizeof(BITMAPINFO), '\0');
  std::unique_ptr<QImage> image =
      kel::gdi::ImageOfDib(reinterpret_cast<const BITMAPINFO*>(info.data()), bytes.data() + h.biSize, 0,
                           static_cast<UINT>(std::abs(h.biHeight)));
  return image ? *image : QImage();
}

QList<QUrl> UrlsOfPaths(const std::vector<std::u16string>& paths) {
  QList<QUrl> urls;
  for (const std::u16string& p : paths)
    if (!p.empty() && p[0] == u'/') urls.append(QUrl::fromLocalFile(ToQ(p)));
  return urls;
}

std::vector<std::u16string> LocalPaths(const QList<QUrl>& urls) {
  std::vector<std::u16string> paths;
  for (const QUrl& u : urls)
    if (u.isLocalFile()) paths.push_back(FromQ(u.toLocalFile()));
  return paths;
}

// The formats as MIME data.
void FillMimeData(const std::vector<std::pair<UINT, std::string>>& formats, QMimeData* mime) {
  bool text = false;
  for (const auto& [format, bytes] : formats) {
    if (format == CF_UNICODETEXT) {
      std::u16string s = kel::LeBytesToUtf16(bytes);
      s.resize(std::char_traits<char16_t>::length(s.c_str()));
      mime->setText(ToQ(s));
      text = true;
    } else if (format == CF_TEXT && !text) {
      mime->setText(ToQ(kel::AnsiToUtf16(std::string(bytes.c_str()))));
    } else if (format == CF_HDROP) {
      mime->setUrls(UrlsOfPaths(kel::ole::ReadDropFiles(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
    } else if (format == CF_DIB) {
      const QImage image = ImageOfDibBytes(bytes);
      if (!image.isNull()) mime->setImageData(image);
    } else if (format == HtmlFormat()) {
      if (std::optional<std::string> fragment = kel::ole::ReadHtmlFormat(bytes))
        mime->setHtml(QString::fromUtf8(fragment->data(), static_cast<qsizetype>(fragment->size())));
    } else if (format >= 0xC000) {
      const std::u16string name = FormatName(format);
      if (!name.empty()) mime->setData(QString::fromLatin1(kFormatPrefix) + ToQ(name), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
  }
}

// MIME data as formats.
std::vector<std::pair<UINT, std::string>> FormatsOf(const QMimeData& mime) {
  std::vector<std::pair<UINT, std::string>> formats;
  const QString prefix = QString::fromLatin1(kFormatPrefix);
  for (const QString& type : mime.formats()) {
    if (!type.startsWith(prefix)) continue;
    const UINT format = RegisterClipboardFormatW(FromQ(type.mid(prefix.size())).c_str());
    const QByteArray data = mime.data(type);
    if (format && format != HtmlFormat()) formats.emplace_back(format, std::string(data.constData(), static_cast<size_t>(data.size())));
  }
  if (mime.hasText()) formats.emplace_back(CF_UNICODETEXT, kel::Utf16ToLeBytes(FromQ(mime.text())) + std::string(2, '\0'));
  if (mime.hasHtml()) {
    const QByteArray html = mime.html().toUtf8();
    if (const UINT format = HtmlFormat())
      formats.emplace_back(format, kel::ole::MakeHtmlFormat(std::string_view(html.constData(), static_cast<size_t>(html.size()))));
  }
  if (mime.hasUrls()) {
    const std::vector<std::u16string> paths = LocalPaths(mime.urls());
    if (!paths.empty()) formats.emplace_back(CF_HDROP, kel::ole::MakeDropFiles(paths));
    // A link a browser drags (an address that is no local file) is the link format of
    // the platform's browsers, unless the data names one of its own.
    for (const QUrl& url : mime.urls()) {
      if (url.isLocalFile() || !url.isValid()) continue;
      const UINT link = RegisterClipboardFormatW(u"UniformResourceLocator");
      const UINT wideLink = RegisterClipboardFormatW(u"UniformResourceLocatorW");
      const bool named = std::any_of(formats.begin(), formats.end(),
                                     [&](const auto& f) { return f.first == link || f.first == wideLink; });
      if (named) break;
      const std::u16string address = FromQ(url.toString(QUrl::FullyEncoded));
      formats.emplace_back(link, kel::Utf16ToAnsi(address) + std::string(1, '\0'));
      formats.emplace_back(wideLink, kel::Utf16ToLeBytes(address) + std::string(2, '\0'));
      break;
    }
  }
  if (mime.hasImage()) {
    const QImage image = qvariant_cast<QImage>(mime.imageData());
    if (!image.isNull()) formats.emplace_back(CF_DIB, DibOfImage(image));
  }
  return formats;
}

class ToolkitClipboardBackend final : public kel::win::ClipboardBackend {
 public:
  bool Read(kel::win::ClipboardContents* contents) override {
    if (!OnGuiThread()) return false;
    contents->formats.clear();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime) contents->formats = FormatsOf(*mime);
    return true;
  }
  bool Write(const kel::win::ClipboardContents& contents) override {
    if (!OnGuiThread()) return false;
    auto* mime = new QMimeData;
    FillMimeData(contents.formats, mime);
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
  }
};

// ---- The tray.

// Whether the toolkit shows tray icons through a StatusNotifier host: a watcher on the
// session bus with a host registered, asked as the toolkit asks it (once a process;
// the toolkit keeps its first answer too).
bool StatusNotifierTray() {
  static const bool sni = [] {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher)) return false;
    QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return host.property("IsStatusNotifierHostRegistered").toBool();
  }();
  return sni;
}

// Asks the owner for its tray menu as a right click does; its TrackPopupMenu fills
// the exported menu.
void ExportTrayMenu(const kel::shell::TrayIcon& icon, QMenu* menu) {
  if (!menu || !IsWindow(icon.owner) || !icon.callbackMessage) return;
  ExportNextPopupMenu(menu);
  SendMessageW(icon.owner, icon.callbackMessage, icon.id, WM_RBUTTONUP);
  ExportNextPopupMenu(nullptr);
}

class ToolkitTrayService final : public kel::shell::TrayService {
 public:
  // The desktop's tray may come and go (a panel restarted): asked anew on the GUI
  // thread, the last answer elsewhere.
  bool IsShown() const override {
    if (OnGuiThread()) m_shown = QSystemTrayIcon::isSystemTrayAvailable();
    return m_shown;
  }
  bool Add(const kel::shell::TrayIcon& icon) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_known.emplace(Key(icon.owner, icon.id)).second) return false;
    }
    OnGui([this, icon] {
      const bool notifier = StatusNotifierTray();
      auto* tray = new QSystemTrayIcon(qApp);
      tray->setObjectName(QStringLiteral("KelTray:%1").arg(icon.id));
      const HWND owner = icon.owner;
      const UINT id = icon.id;
      auto lastActivation = std::make_shared<QElapsedTimer>();
      QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                       [owner, id, notifier, lastActivation](QSystemTrayIcon::ActivationReason why) {
                         UINT mouse = why == QSystemTrayIcon::DoubleClick ? WM_LBUTTONDBLCLK
                                      : why == QSystemTrayIcon::Context   ? WM_RBUTTONUP
                                                                          : WM_LBUTTONUP;
                         if (notifier && why == QSystemTrayIcon::Trigger) {
                           const bool second = lastActivation->isValid() &&
                                               lastActivation->elapsed() < QApplication::doubleClickInterval();
                           lastActivation->start();
                           if (second) return;
                           mouse = WM_LBUTTONDBLCLK;
                         }
                         kel::shell::ActivateTrayIcon(owner, id, mouse);
                       });
      QObject::connect(tray, &QSystemTrayIcon::messageClicked, tray, [owner, id] {
        kel::shell::ActivateTrayIcon(owner, id, WM_LBUTTONUP);
      });
      m_icons[Key(owner, id)] = tray;
      Apply(tray, icon, NIF_ICON | NIF_TIP | NIF_INFO);
      if (notifier) {
        auto* menu = new QMenu;
        menu->setObjectName(QStringLiteral("KelTrayMenu"));
        QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
        QObject::connect(menu, &QMenu::aboutToShow, menu, [icon, menu] { ExportTrayMenu(icon, menu); });
        tray->setContextMenu(menu);
        // The first menu once the owner is past the call that added the icon.
        QTimer::singleShot(0, menu, [icon, menu] { ExportTrayMenu(icon, menu); });
      }
      tray->show();
    });
    return true;
  }
  bool Modify(const kel::shell::TrayIcon& icon, UINT flags) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_known.count(Key(icon.owner, icon.id))) return false;
    }
    OnGui([this, icon, flags] {
      auto it = m_icons.find(Key(icon.owner, icon.id));
      if (it != m_icons.end()) Apply(it->second, icon, flags);
    });
    return true;
  }
  bool Delete(HWND owner, UINT id) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_known.erase(Key(owner, id))) return false;
    }
    OnGui([this, owner, id] {
      auto it = m_icons.find(Key(owner, id));
      if (it == m_icons.end()) return;
      it->second->hide();
      it->second->deleteLater();
      m_icons.erase(it);
    });
    return true;
  }

 private:
  using IconKey = std::pair<HWND, UINT>;
  static IconKey Key(HWND owner, UINT id) { return {owner, id}; }

  static void OnGui(std::function<void()> f) {
    if (OnGuiThread())
      f();
    else if (qApp)
      QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
  }

  static void Apply(QSystemTrayIcon* tray, const kel::shell::TrayIcon& icon, UINT flags) {
    if ((flags & NIF_ICON) && icon.icon) tray->setIcon(QIcon(QPixmap::fromImage(kel::gdi::IconImage(icon.icon, 16, 16))));
    if (flags & NIF_TIP) tray->setToolTip(ToQ(icon.tip));
    if ((flags & NIF_INFO) && !icon.balloonText.empty()) {
      const DWORD kind = icon.balloonFlags & 3;
      const QSystemTrayIcon::MessageIcon shown = kind == NIIF_INFO      ? QSystemTrayIcon::Information
                                                 : kind == NIIF_WARNING ? QSystemTrayIcon::Warning
                                                 : kind == NIIF_ERROR   ? QSystemTrayIcon::Critical
                                                                        : QSystemTrayIcon::NoIcon;
      tray->showMessage(ToQ(icon.balloonTitle), ToQ(icon.balloonText), shown);
    }
  }

  std::mutex m_lock;
  std::set<IconKey> m_known;                     // every thread's view
  std::map<IconKey, QSystemTrayIcon*> m_icons;  // the GUI thread's
  mutable std::atomic<bool> m_shown{true};
};

// ---- Drag and drop.

#ifndef MK_ALT
#define MK_ALT 0x0020
#endif

// A data object over a copy of MIME data's formats (a drop's data).
class MimeDataObject final : public kel::com::ComObject<IDataObject> {
 public:
  explicit MimeDataObject(const QMimeData& mime) : m_formats(FormatsOf(mime)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDataObject); }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    const std::string* bytes = Find(format);
    if (!bytes) return DV_E_FORMATETC;
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes->size());
    if (!block) return E_OUTOFMEMORY;
    if (!bytes->empty()) std::memcpy(GlobalLock(block), bytes->data(), bytes->size());
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    if (!Find(format)) return DV_E_FORMATETC;
    return (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> list;
    for (const auto& [format, bytes] : m_formats)
      list.push_back(FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    return SHCreateStdEnumFmtEtc(static_cast<UINT>(list.size()), list.data(), out);
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  const std::string* Find(const FORMATETC* format) const {
    for (const auto& [f, bytes] : m_formats)
      if (f == format->cfFormat) return &bytes;
    return nullptr;
  }
  std::vector<std::pair<UINT, std::string>> m_formats;
};

DWORD EffectsOf(Qt::DropActions actions) {
  DWORD e = DROPEFFECT_NONE;
  if (actions & Qt::CopyAction) e |= DROPEFFECT_COPY;
  if (actions & Qt::MoveAction) e |= DROPEFFECT_MOVE;
  if (actions & Qt::LinkAction) e |= DROPEFFECT_LINK;
  return e;
}

// The one action of an effect a target answered (move before copy before link, as
// the platform's cursor shows it).
Qt::DropAction ActionOf(DWORD effect) {
  if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
  if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

DWORD KeyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  DWORD k = 0;
  if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
  if (buttons & Qt::RightButton) k |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) k |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) k |= MK_CONTROL;
  if (modifiers & Qt::AltModifier) k |= MK_ALT;
  return k;
}

// Turns the toolkit's drag events over window widgets into the registered targets'
// calls.
class DropBridge final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    HWND hwnd = widget ? WindowOfWidget(widget) : nullptr;
    if (!hwnd) return false;
    if (type == QEvent::DragLeave) {
      if (m_target && m_widget == widget) m_target->DragLeave();
      Reset();
      return true;
    }
    auto* drag = static_cast<QDropEvent*>(event);
    const QPoint global = widget->mapToGlobal(drag->position().toPoint());
    const POINTL point{global.x(), global.y()};
    const DWORD keys = KeyStateOf(drag->buttons(), drag->modifiers());
    const DWORD allowed = EffectsOf(drag->possibleActions());
    DWORD effect = allowed;
    if (type == QEvent::DragEnter) {
      Reset();
      m_target = kel::ole::DropTargetAt(hwnd);
      if (!m_target) {
        event->ignore();
        return true;
      }
      m_widget = widget;
      m_data.Attach(new MimeDataObject(*drag->mimeData()));
      if (FAILED(m_target->DragEnter(m_data.GetInterfacePtr(), keys, point, &effect))) effect = DROPEFFECT_NONE;
    } else if (!m_target || m_widget != widget) {
      event->ignore();
      return true;
    } else if (type == QEvent::DragMove) {
      if (FAILED(m_target->DragOver(keys, point, &effect))) effect = DROPEFFECT_NONE;
    } else {
      _com_ptr_t<IDropTarget> target = m_target;
      _com_ptr_t<IDataObject> data = m_data;
      Reset();
      if (FAILED(target->Drop(data.GetInterfacePtr(), keys, point, &effect))) effect = DROPEFFECT_NONE;
    }
    const Qt::DropAction action = ActionOf(effect & allowed);
    if (action == Qt::IgnoreAction) {
      event->ignore();
    } else {
      drag->setDropAction(action);
      drag->accept();
    }
    return true;
  }

 private:
  void Reset() {
    m_target = nullptr;
    m_data = nullptr;
    m_widget = nullptr;
  }
  _com_ptr_t<IDropTarget> m_target;
  _com_ptr_t<IDataObject> m_data;
  QWidget* m_widget = nullptr;
};

// DoDragDrop as a toolkit drag.
class ToolkitDragDriver final : public kel::ole::DragDriver {
 public:
  HRESULT Run(IDataObject* data, IDropSource*, DWORD allowed, DWORD* effect) override {
    if (effect) *effect = DROPEFFECT_NONE;
    if (!OnGuiThread()) return E_UNEXPECTED;
    QObject* owner = QApplication::activeWindow() ? static_cast<QObject*>(QApplication::activeWindow()) : qApp;
    auto* drag = new QDrag(owner);
    drag->setMimeData(MimeDataOf(data));
    Qt::DropActions actions;
    if (allowed & DROPEFFECT_COPY) actions |= Qt::CopyAction;
    if (allowed & DROPEFFECT_MOVE) actions |= Qt::MoveAction;
    if (allowed & DROPEFFECT_LINK) actions |= Qt::LinkAction;
    const Qt::DropAction done = drag->exec(actions);
    drag->deleteLater();
    if (done == Qt::IgnoreAction) return DRAGDROP_S_CANCEL;
    if (effect) *effect = EffectsOf(done);
    return DRAGDROP_S_DROP;
  }
};

}  // namespace

kel::win::ClipboardBackend* ToolkitClipboard() {
  static ToolkitClipboardBackend backend;
  return &backend;
}

kel::shell::TrayService* ToolkitTray() {
  static ToolkitTrayService* tray = new ToolkitTrayService;  // lives to the process's end, as the tray's icons
  return tray;
}

QMimeData* MimeDataOf(IDataObject* data) {
  auto* mime = new QMimeData;
  if (!data) return mime;
  std::vector<std::pair<UINT, std::string>> formats;
  _com_ptr_t<IEnumFORMATETC> list;
  if (SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, &list)) && list) {
    FORMATETC f{};
    ULONG got = 0;
    while (list->Next(1, &f, &got) == S_OK && got == 1) {
      if (!(f.tymed & TYMED_HGLOBAL)) continue;
      FORMATETC want{f.cfFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      STGMEDIUM medium{};
      if (FAILED(data->GetData(&want, &medium))) continue;
      if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        const void* p = GlobalLock(medium.hGlobal);
        if (p) formats.emplace_back(f.cfFormat, std::string(static_cast<const char*>(p), GlobalSize(medium.hGlobal)));
        GlobalUnlock(medium.hGlobal);
      }
      ReleaseStgMedium(&medium);
    }
  }
  // A document's local file goes out as a file address too ("FileNameW").
  const UINT fileName = RegisterClipboardFormatW(u"FileNameW");
  std::vector<std::u16string> files;
  for (const auto& [format, bytes] : formats)
    if (format == fileName) {
      std::u16string path = kel::LeBytesToUtf16(bytes);
      path.resize(std::char_traits<char16_t>::length(path.c_str()));
      files.push_back(path);
    }
  FillMimeData(formats, mime);
  if (!files.empty() && !mime->hasUrls()) mime->setUrls(UrlsOfPaths(files));
  return mime;
}

namespace {
DropBridge* g_dropBridge = nullptr;
}

void InstallDesktopServices() {
  if (!g_dropBridge) {
    g_dropBridge = new DropBridge;
    qApp->installEventFilter(g_dropBridge);
  }
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
    kel::win::SetClipboardBackend(ToolkitClipboard());
    static ToolkitDragDriver driver;
    kel::ole::SetDragDriver(&driver);
  }
  if (QSystemTrayIcon::isSystemTrayAvailable()) kel::shell::SetTrayService(ToolkitTray());
}

void RemoveDesktopServices() {
  delete g_dropBridge;
  g_dropBridge = nullptr;
  // Whatever is installed goes back to the store and the recording tray, unless a
  // test put its own in place meanwhile.
  kel::win::ClipboardBackend* clipboard = kel::win::SetClipboardBackend(nullptr);
  if (clipboard != ToolkitClipboard()) kel::win::SetClipboardBackend(clipboard);
  kel::shell::TrayService* tray = kel::shell::SetTrayService(nullptr);
  if (tray != ToolkitTray()) kel::shell::SetTrayService(tray);
}

}  // namespace kel::qtui

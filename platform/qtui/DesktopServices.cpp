// The desktop's own clipboard and tray behind the platform's services, and the
// toolkit form of transfer data.
//
// Clipboard formats and MIME types: CF_UNICODETEXT (CF_TEXT when only it is there)
// <-> text/plain, CF_HDROP <-> text/uri-list (local files), CF_DIB <-> an image,
// registered formats <-> "application/x-kelmir-format;name=<name>" with the block's
// bytes. Other standard formats stay inside the process's own store.
//
// The tray: one QSystemTrayIcon per icon (tip, icon pixels, balloons through
// showMessage); a click comes back as the icon's callback message with
// WM_LBUTTONUP, a double click with WM_LBUTTONDBLCLK, the context button with
// WM_RBUTTONUP.
//
// Both are used where the desktop has them (InitApplication: a display that is not
// the offscreen or minimal platform; a system tray). They act on the GUI thread; a
// call from another thread reads and writes nothing (the clipboard) or is carried
// over to the GUI thread (the tray).
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QThread>
#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/gdi/Gdi.h"
#include "platform/ole/DropFiles.h"
#include "platform/ole/OleTransfer.h"
#include "platform/qtui/GdiInternal.h"
#include "platform/qtui/QtUi.h"
#include "platform/shell/Tray.h"
#include "platform/text/Codec.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Message.h"

namespace kel::qtui {
namespace {

const char kFormatPrefix[] = "application/x-kelmir-format;name=";

QString ToQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string FromQ(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

std::u16string FormatName(UINT format) {
  char16_t name[256] = {};
  const int n = GetClipboardFormatNameW(format, name, 256);
  return n > 0 ? std::u16string(name, static_cast<size_t>(n)) : std::u16string();
}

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
    if (format) formats.emplace_back(format, std::string(data.constData(), static_cast<size_t>(data.size())));
  }
  if (mime.hasText()) formats.emplace_back(CF_UNICODETEXT, kel::Utf16ToLeBytes(FromQ(mime.text())) + std::string(2, '\0'));
  if (mime.hasUrls()) {
    const std::vector<std::u16string> paths = LocalPaths(mime.urls());
    if (!paths.empty()) formats.emplace_back(CF_HDROP, kel::ole::MakeDropFiles(paths));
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

class ToolkitTrayService final : public kel::shell::TrayService {
 public:
  bool Add(const kel::shell::TrayIcon& icon) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_known.emplace(Key(icon.owner, icon.id)).second) return false;
    }
    OnGui([this, icon] {
      auto* tray = new QSystemTrayIcon(qApp);
      tray->setObjectName(QStringLiteral("KelTray:%1").arg(icon.id));
      const HWND owner = icon.owner;
      const UINT id = icon.id;
      QObject::connect(tray, &QSystemTrayIcon::activated, tray, [owner, id](QSystemTrayIcon::ActivationReason why) {
        const UINT mouse = why == QSystemTrayIcon::DoubleClick ? WM_LBUTTONDBLCLK
                           : why == QSystemTrayIcon::Context ? WM_RBUTTONUP
                                                             : WM_LBUTTONUP;
        kel::shell::ActivateTrayIcon(owner, id, mouse);
      });
      QObject::connect(tray, &QSystemTrayIcon::messageClicked, tray, [owner, id] {
        kel::shell::ActivateTrayIcon(owner, id, WM_LBUTTONUP);
      });
      m_icons[Key(owner, id)] = tray;
      Apply(tray, icon, NIF_ICON | NIF_TIP | NIF_INFO);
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

void InstallDesktopServices() {
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
    kel::win::SetClipboardBackend(ToolkitClipboard());
  if (QSystemTrayIcon::isSystemTrayAvailable()) kel::shell::SetTrayService(ToolkitTray());
}

void RemoveDesktopServices() {
  // Whatever is installed goes back to the store and the recording tray, unless a
  // test put its own in place meanwhile.
  kel::win::ClipboardBackend* clipboard = kel::win::SetClipboardBackend(nullptr);
  if (clipboard != ToolkitClipboard()) kel::win::SetClipboardBackend(clipboard);
  kel::shell::TrayService* tray = kel::shell::SetTrayService(nullptr);
  if (tray != ToolkitTray()) kel::shell::SetTrayService(tray);
}

}  // namespace kel::qtui

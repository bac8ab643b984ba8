// Starting the window layer on Qt. Qt-free: programs and tests call this before they
// make windows that should show; without it every window stays headless.
#pragma once

class QMimeData;
struct IDataObject;
namespace kel::win {
class ClipboardBackend;
}
namespace kel::shell {
class TrayService;
}
namespace kel::ui {
class MessageBoxService;
class CommonDialogService;
}

namespace kel::qtui {

// Makes the process's QApplication on the calling thread, which becomes the GUI
// thread: the Fusion style, the fixed system-colour palette and the fixed default
// font, so that drawing is the same on every machine. Windows of this thread made
// from now on get widgets, and its message waits run Qt's loop. argc/argv must outlive the
// application (Qt keeps them). Calling it again returns the existing application.
void InitApplication(int& argc, char** argv);
// True once InitApplication has run in this process.
bool HasApplication();
// Ends the application (before exit, on the GUI thread).
void ShutdownApplication();
// The message-box service that shows boxes and dialogs on screen (installed by
// InitApplication; boxes asked on any thread show on the GUI thread), null without an
// application.
kel::ui::MessageBoxService* ScreenMessageBoxService();
// The common dialogs on screen (installed by InitApplication), null without an
// application.
kel::ui::CommonDialogService* ScreenCommonDialogService();

// The desktop's clipboard (QClipboard) and tray (QSystemTrayIcon) as the platform's
// services (platform/qtui/DesktopServices.cpp). InitApplication installs them where
// the desktop has them (a display that is not the offscreen or minimal platform; a
// system tray); without, the per-user clipboard store and the recording tray stay.
kel::win::ClipboardBackend* ToolkitClipboard();
kel::shell::TrayService* ToolkitTray();
// The toolkit form of transfer data (a drag's or the clipboard's): text, files as
// text/uri-list (also a document's "FileNameW"), images, registered formats as
// "application/x-kelmir-format;name=<name>". The caller owns the result.
QMimeData* MimeDataOf(IDataObject* data);

}  // namespace kel::qtui

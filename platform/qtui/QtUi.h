// Starting the window layer on Qt. Qt-free: programs and tests call this before they
// make windows that should show; without it every window stays headless.
#pragma once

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

}  // namespace kel::qtui

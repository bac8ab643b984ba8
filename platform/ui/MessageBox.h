// The message box: the one user-interface service a process uses to show a text
// with a caption, an icon and buttons and get back the button chosen, together with
// the two standard dialogs built on the same idea (the warning that the user can
// switch off, and the information text with links), the warning beep and the
// window that owns a box when the caller names none. The service is chosen
// process-wide: the console service (the default: writes to standard error and
// answers the default button), a recording service for tests, and later the window
// layer's real boxes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/AnchorLayout.h"
#include "platform/win/WinTypes.h"

// Buttons.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu
// Icons.
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
// Default button.
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u
// Modality and placement.
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

// System cursors (LoadCursorW with no module).
#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)

// Results.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Shows a box through the service in force and returns the chosen button.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The handle of a system cursor (IDC_ARROW, IDC_WAIT, IDC_APPSTARTING): one fixed
// handle per cursor; null for a module's own cursor or an unknown id.
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name);
// Makes cursor the current one through the service in force; returns the one it
// replaces. GetCursor answers the current one (the arrow at start).
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

namespace kel::ui {

// Control ids shared by the standard dialogs.
constexpr int kIconControl = 1061;      // the box's icon
constexpr int kCheckBoxControl = 1001;  // "do not show again" and the like

// A button of a dialog: its id, and the control whose place it takes (0: its own
// place; kCentred: centred horizontally in the dialog).
struct DialogButton {
  static constexpr int kCentred = -1;
  int id;
  int placeOf;
  bool operator==(const DialogButton&) const = default;
};

// A warning the user may switch off: what the dialog shows when it opens. Only the
// buttons listed are shown; the text control is 1002.
struct WarningDialog {
  static constexpr int kTextControl = 1002;
  HWND owner = nullptr;
  UINT templateId = 0;
  UINT warningId = 0;
  std::u16string text;
  UINT icon = MB_ICONWARNING;
  std::vector<DialogButton> buttons;
  int defaultButton = 1;
  bool showCheckBox = false;
  // Height in per cent of the template's; the dialog is centred over its owner
  // (or the work area) when it is not 100.
  int heightPercent = 100;
  bool centre = false;
  AnchorLayout layout;
};

// How the warning dialog was closed: the button, and whether the check box was ticked.
struct WarningAnswer {
  int button;
  bool checked;
};

// A piece of an information text: plain text, or a link with its label and address.
struct TextSegment {
  std::u16string text;
  std::u16string address;
  bool link = false;
  bool operator==(const TextSegment&) const = default;
};

// An information text with links; the text control is 1147.
struct LinkInfoDialog {
  static constexpr int kTextControl = 1147;
  HWND owner = nullptr;
  UINT templateId = 0;
  UINT type = 0;  // the caller's flags, as given
  std::vector<TextSegment> segments;
  UINT icon = MB_ICONINFORMATION;
  bool showCheckBox = false;
  int heightPercent = 100;
  bool centre = true;
  AnchorLayout layout;
};

// A modeless dialog that shows a message while its caller works: no buttons, the
// template's texts until the caller sets its own. The dialog shows itself when
// created (its template makes it visible) and stays until the caller destroys it.
struct ModelessDialog {
  static constexpr int kTextControl = 1002;
  HWND owner = nullptr;
  UINT templateId = 0;
  // The template's own texts: the title and the text of control 1002.
  std::u16string caption;
  std::u16string text;
  UINT icon = MB_ICONINFORMATION;  // in control kIconControl
  bool centre = true;              // over its owner
};

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  virtual int Show(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) = 0;
  // Shows the warning dialog modally. Without a real dialog: the default button,
  // check box not ticked.
  virtual WarningAnswer ShowWarning(const WarningDialog& dialog);
  // Shows the information dialog modally and returns the button that closed it
  // (IDOK without a real dialog). A click on a link goes to OpenLink().
  virtual int ShowLinkInfo(const LinkInfoDialog& dialog);
  // The sound of a box of this icon type (MB_ICONWARNING, ...); none by default.
  virtual void Beep(UINT type);
  // The window that owns the boxes shown without an owner; none by default.
  virtual HWND ActiveWindow();
  // Opens an address with the shell's default action through the shell's launcher
  // (kel::shell::GetLauncher().Open): true when the opener was started.
  virtual bool OpenWithShell(const std::u16string& address);

  // The current cursor; setting returns the one it replaces. Process-wide here (one
  // interface thread shows cursors).
  virtual HCURSOR SetCursor(HCURSOR cursor);
  virtual HCURSOR GetCursor();
  // Creates a modeless dialog on the calling thread and returns its window, null when
  // it cannot be created. The window is a real window handle (IsWindow is true until
  // DestroyModeless); its title is the caption, control 1002 holds the text.
  virtual HWND CreateModeless(const ModelessDialog& dialog);
  // Sets the text of a control of the dialog (0: its title); false when the dialog or
  // the control does not exist.
  virtual bool SetDialogText(HWND dialog, int control, const std::u16string& text);
  // Destroys the dialog (from the thread that created it).
  virtual void DestroyModeless(HWND dialog);
};

// The buttons of a box of this type, in the order shown (MB_OK's for an unknown type).
const std::vector<int>& ButtonsOf(UINT type);
// The button a box of this type answers when the user just confirms it: the
// MB_DEFBUTTONn-th of its buttons (the first when there are fewer).
int DefaultButton(UINT type);

// A click on a link of a dialog: opens its address with the shell of the service in
// force when it is a web link (kel::IsWebLink: http, https or mailto); any other
// address does nothing. True when opened.
bool OpenLink(const std::u16string& address);

// Makes service the process-wide one (null: the console service) and returns the
// previous one. The caller keeps the service alive while it is in force.
MessageBoxService* SetMessageBoxService(MessageBoxService* service);
MessageBoxService& GetMessageBoxService();

// Writes "caption: text" to standard error and answers the default button.
// The dialogs are written the same way, links as "label <address>"; they answer as
// the base class does.
class ConsoleMessageBoxService : public MessageBoxService {
 public:
  int Show(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
  WarningAnswer ShowWarning(const WarningDialog& dialog) override;
  int ShowLinkInfo(const LinkInfoDialog& dialog) override;
  // Writes the text of control 1002 when it is set.
  bool SetDialogText(HWND dialog, int control, const std::u16string& text) override;
};

// Records every box, dialog, beep and opened link; answers queued results in
// order, then the default button. The active window is whatever the test sets.
class RecordingMessageBoxService : public MessageBoxService {
 public:
  struct Box {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
    std::vector<UINT> beeps;  // the beeps since the box before
  };
  int Show(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
  // Answers the queued warning answer, else the default button unticked.
  WarningAnswer ShowWarning(const WarningDialog& dialog) override;
  // Clicks the queued links (by their index among the links) through OpenLink(),
  // then answers the queued result, else IDOK.
  int ShowLinkInfo(const LinkInfoDialog& dialog) override;
  void Beep(UINT type) override;
  HWND ActiveWindow() override;
  bool OpenWithShell(const std::u16string& address) override;
  HCURSOR SetCursor(HCURSOR cursor) override;
  HWND CreateModeless(const ModelessDialog& dialog) override;
  bool SetDialogText(HWND dialog, int control, const std::u16string& text) override;
  void DestroyModeless(HWND dialog) override;

  // What happened to cursors and modeless dialogs, in order.
  struct UiEvent {
    enum Kind { kCursor, kCreate, kCreateFailed, kText, kDestroy };
    Kind kind;
    HCURSOR cursor;            // kCursor: the new cursor
    HWND dialog;               // kCreate, kText, kDestroy
    int control;               // kText (0: the title)
    std::u16string text;       // kText
    ModelessDialog created;    // kCreate, kCreateFailed
  };
  // When set, modeless dialogs cannot be created (CreateModeless answers null).
  void SetModelessFails(bool fails);

  void QueueAnswer(int result);
  void QueueWarningAnswer(WarningAnswer answer);
  void QueueLinkClick(size_t linkIndex);
  void SetActiveWindow(HWND active);

  std::vector<Box> Boxes() const;
  std::vector<WarningDialog> Warnings() const;
  std::vector<LinkInfoDialog> LinkInfos() const;
  // Beeps not followed by a box yet.
  std::vector<UINT> PendingBeeps() const;
  std::vector<std::u16string> OpenedLinks() const;
  std::vector<UiEvent> UiEvents() const;
  void Clear();

 private:
  int NextAnswer(int fallback);

  mutable std::mutex m_lock;
  std::vector<Box> m_boxes;
  std::vector<int> m_answers;
  std::vector<WarningDialog> m_warnings;
  std::vector<WarningAnswer> m_warningAnswers;
  std::vector<LinkInfoDialog> m_linkInfos;
  std::vector<size_t> m_linkClicks;
  std::vector<UINT> m_beeps;
  std::vector<std::u16string> m_opened;
  std::vector<UiEvent> m_uiEvents;
  bool m_modelessFails = false;
  HWND m_active = nullptr;
};

// Installs a service for the lifetime of this object and restores the previous one.
class ScopedMessageBoxService {
 public:
  explicit ScopedMessageBoxService(MessageBoxService* service) : m_previous(SetMessageBoxService(service)) {}
  ~ScopedMessageBoxService() { SetMessageBoxService(m_previous); }
  ScopedMessageBoxService(const ScopedMessageBoxService&) = delete;
  ScopedMessageBoxService& operator=(const ScopedMessageBoxService&) = delete;

 private:
  MessageBoxService* m_previous;
};

}  // namespace kel::ui

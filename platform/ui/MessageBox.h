// The message box: the one user-interface service a process uses to show a text
// with a caption, an icon and buttons and get back the button chosen. The service
// is chosen process-wide: the console service (the default: writes to standard
// error and answers the default button), a recording service for tests, and later
// the window layer's real boxes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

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

namespace kel::ui {

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  virtual int Show(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) = 0;
};

// The button a box of this type answers when the user just confirms it: the
// MB_DEFBUTTONn-th of its buttons (the first when there are fewer).
int DefaultButton(UINT type);

// Makes service the process-wide one (null: the console service) and returns the
// previous one. The caller keeps the service alive while it is in force.
MessageBoxService* SetMessageBoxService(MessageBoxService* service);
MessageBoxService& GetMessageBoxService();

// Writes "caption: text" to standard error and answers the default button.
class ConsoleMessageBoxService : public MessageBoxService {
 public:
  int Show(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
};

// Records every box; answers queued results in order, then the default button.
class RecordingMessageBoxService : public MessageBoxService {
 public:
  struct Box {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
  };
  int Show(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
  void QueueAnswer(int result);
  std::vector<Box> Boxes() const;
  void Clear();

 private:
  mutable std::mutex m_lock;
  std::vector<Box> m_boxes;
  std::vector<int> m_answers;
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

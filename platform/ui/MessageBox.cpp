/*
 * Routes message boxes, standard dialogs, beeps and link clicks to one process-wide service, held
 * in an atomic pointer that falls back to a console object. MessageBoxW and OpenLink look up the
 * service at each call, so a replacement takes effect from the next call on. The base class
 * supplies answers that need no user, and the console service prints first and then returns those
 * same answers. The recording service keeps what it was asked to show and hands out queued
 * answers, guarding both with one mutex.
 */
#include "platform/ui/MessageBox.h"

#include <atomic>
#include <cstdio>

#include "platform/shell/ShellOpen.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/Codec.h"

namespace kel::ui {
namespace {

ConsoleMessageBoxService g_console;
// Null stands for the console service, so passing a null result of SetMessageBoxService back in
// restores the default.
std::atomic<MessageBoxService*> g_service{nullptr};

void WriteToStandardError(const std::u16string& text) {
  std::string line = kel::Utf16ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// ---- The service's defaults

WarningAnswer MessageBoxService::ShowWarning(const WarningDialog& dialog) { return {dialog.defaultButton, false}; }

int MessageBoxService::ShowLinkInfo(const LinkInfoDialog&) { return IDOK; }

void MessageBoxService::Beep(UINT) {}

HWND MessageBoxService::ActiveWindow() { return nullptr; }

bool MessageBoxService::OpenWithShell(const std::u16string& address) {
  return kel::shell::GetLauncher().Open(kel::Utf16ToUtf8(address));
}

bool OpenLink(const std::u16string& address) {
  // The address is tested first, so one that is not a web link never reaches the shell.
  return kel::IsWebLink(address) && GetMessageBoxService().OpenWithShell(address);
}

// The type's low four bits index the table, so its rows must stay in the order of the MB_ values 0
// to 6. The table is static, which keeps the returned reference valid.
const std::vector<int>& ButtonsOf(UINT type) {
  static const std::vector<int> kButtons[] = {
      {IDOK},                       // MB_OK
      {IDOK, IDCANCEL},             // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE}, // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},      // MB_YESNOCANCEL
      {IDYES, IDNO},                // MB_YESNO
      {IDRETRY, IDCANCEL},          // MB_RETRYCANCEL
      {IDCANCEL, IDTRYAGAIN, IDCONTINUE},  // MB_CANCELTRYCONTINUE
  };
  UINT kind = type & MB_TYPEMASK;
  return kind < 7 ? kButtons[kind] : kButtons[0];
}

// The default-button bits shifted down by 8 give a zero-based index. MB_YESNOCANCEL |
// MB_DEFBUTTON2 is 0x103: row 3, index 1, so IDNO. MB_OKCANCEL | MB_DEFBUTTON3 gives index 2 in a
// row of two and falls back to IDOK.
int DefaultButton(UINT type) {
  const std::vector<int>& buttons = ButtonsOf(type);
  size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

MessageBoxService* SetMessageBoxService(MessageBoxService* service) { return g_service.exchange(service); }

MessageBoxService& GetMessageBoxService() {
  MessageBoxService* s = g_service.load();
  return s ? *s : g_console;
}

// ---- Console

int ConsoleMessageBoxService::Show(HWND, const std::u16string& text, const std::u16string& caption, UINT type) {
  WriteToStandardError(caption + u": " + text);
  return DefaultButton(type);
}

WarningAnswer ConsoleMessageBoxService::ShowWarning(const WarningDialog& dialog) {
  WriteToStandardError(u"Warning: " + dialog.text);
  return MessageBoxService::ShowWarning(dialog);
}

int ConsoleMessageBoxService::ShowLinkInfo(const LinkInfoDialog& dialog) {
  std::u16string text;
  for (const TextSegment& s : dialog.segments) text += s.link ? s.text + u" <" + s.address + u">" : s.text;
  WriteToStandardError(text);
  return MessageBoxService::ShowLinkInfo(dialog);
}

// ---- Recording

int RecordingMessageBoxService::NextAnswer(int fallback) {
  if (m_answers.empty()) return fallback;
  int r = m_answers.front();
  m_answers.erase(m_answers.begin());
  return r;
}

int RecordingMessageBoxService::Show(HWND owner, const std::u16string& text, const std::u16string& caption,
                                     UINT type) {
  std::lock_guard<std::mutex> hold(m_lock);
  // The beeps collected so far move into this box, and the next box starts with an empty list.
  m_boxes.push_back({owner, text, caption, type, std::move(m_beeps)});
  m_beeps.clear();
  return NextAnswer(DefaultButton(type));
}

WarningAnswer RecordingMessageBoxService::ShowWarning(const WarningDialog& dialog) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_warnings.push_back(dialog);
  if (m_warningAnswers.empty()) return MessageBoxService::ShowWarning(dialog);
  WarningAnswer r = m_warningAnswers.front();
  m_warningAnswers.erase(m_warningAnswers.begin());
  return r;
}

// Works in three steps, because m_lock must be free while links are opened: OpenLink calls
// OpenWithShell of the service in force, normally this object, which takes the same non-recursive
// mutex.
int RecordingMessageBoxService::ShowLinkInfo(const LinkInfoDialog& dialog) {
  std::vector<size_t> clicks;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_linkInfos.push_back(dialog);
    // The swap empties the queue, so each click is used for one dialog only.
    clicks.swap(m_linkClicks);
  }
  // Click indexes count links only, not plain segments. With segments text, link A, text, link B,
  // index 1 opens B and index 2 is ignored. The pointers refer to the caller's dialog, which
  // outlives them.
  std::vector<const TextSegment*> links;
  for (const TextSegment& s : dialog.segments)
    if (s.link) links.push_back(&s);
  for (size_t i : clicks)
    if (i < links.size()) OpenLink(links[i]->address);
  std::lock_guard<std::mutex> hold(m_lock);
  return NextAnswer(IDOK);
}

void RecordingMessageBoxService::Beep(UINT type) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_beeps.push_back(type);
}

HWND RecordingMessageBoxService::ActiveWindow() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_active;
}

bool RecordingMessageBoxService::OpenWithShell(const std::u16string& address) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_opened.push_back(address);
  return true;
}

void RecordingMessageBoxService::QueueAnswer(int result) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_answers.push_back(result);
}

void RecordingMessageBoxService::QueueWarningAnswer(WarningAnswer answer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_warningAnswers.push_back(answer);
}

void RecordingMessageBoxService::QueueLinkClick(size_t linkIndex) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_linkClicks.push_back(linkIndex);
}

void RecordingMessageBoxService::SetActiveWindow(HWND active) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_active = active;
}

// Returns a copy made under the lock, so a test can walk it while other threads go on recording;
// the other list getters do the same.
std::vector<RecordingMessageBoxService::Box> RecordingMessageBoxService::Boxes() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_boxes;
}

std::vector<WarningDialog> RecordingMessageBoxService::Warnings() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_warnings;
}

std::vector<LinkInfoDialog> RecordingMessageBoxService::LinkInfos() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_linkInfos;
}

std::vector<UINT> RecordingMessageBoxService::PendingBeeps() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_beeps;
}

std::vector<std::u16string> RecordingMessageBoxService::OpenedLinks() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_opened;
}

// Drops records and queued answers and lets modeless dialogs be created again. The active window
// stays as set.
void RecordingMessageBoxService::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_boxes.clear();
  m_answers.clear();
  m_warnings.clear();
  m_warningAnswers.clear();
  m_linkInfos.clear();
  m_linkClicks.clear();
  m_beeps.clear();
  m_opened.clear();
  m_uiEvents.clear();
  m_modelessFails = false;
}

}  // namespace kel::ui

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return kel::ui::GetMessageBoxService().Show(owner, text ? text : u"", caption ? caption : u"Error", type);
}

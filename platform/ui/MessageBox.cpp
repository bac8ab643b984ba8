#include "platform/ui/MessageBox.h"

#include <atomic>
#include <cstdio>

#include "platform/text/Codec.h"

namespace kel::ui {
namespace {

ConsoleMessageBoxService g_console;
std::atomic<MessageBoxService*> g_service{nullptr};

}  // namespace

int DefaultButton(UINT type) {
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
  const std::vector<int>& buttons = kind < 7 ? kButtons[kind] : kButtons[0];
  size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

MessageBoxService* SetMessageBoxService(MessageBoxService* service) { return g_service.exchange(service); }

MessageBoxService& GetMessageBoxService() {
  MessageBoxService* s = g_service.load();
  return s ? *s : g_console;
}

int ConsoleMessageBoxService::Show(HWND, const std::u16string& text, const std::u16string& caption, UINT type) {
  std::string line = kel::Utf16ToUtf8(caption) + ": " + kel::Utf16ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return DefaultButton(type);
}

int RecordingMessageBoxService::Show(HWND owner, const std::u16string& text, const std::u16string& caption,
                                     UINT type) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_boxes.push_back({owner, text, caption, type});
  if (!m_answers.empty()) {
    int r = m_answers.front();
    m_answers.erase(m_answers.begin());
    return r;
  }
  return DefaultButton(type);
}

void RecordingMessageBoxService::QueueAnswer(int result) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_answers.push_back(result);
}

std::vector<RecordingMessageBoxService::Box> RecordingMessageBoxService::Boxes() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_boxes;
}

void RecordingMessageBoxService::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_boxes.clear();
  m_answers.clear();
}

}  // namespace kel::ui

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return kel::ui::GetMessageBoxService().Show(owner, text ? text : u"", caption ? caption : u"Error", type);
}

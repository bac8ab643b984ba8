/*
 * Completes web addresses typed into an edit control by putting Proc in front of the control's own
 * window procedure. A typed character goes to the original procedure first, then Complete matches
 * the text against the list in the registry and writes back the longer text with the added part
 * selected. Losing focus feeds the control's text back into that list. The map from window to
 * original procedure is shared state, touched only under Lock.
 */
#include "platform/shell/AutoComplete.h"

#include <map>
#include <mutex>

#include "platform/registry/Registry.h"
#include "platform/shell/ShellOpen.h"
#include "platform/text/Codec.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/win/controls/BasicControls.h"

namespace {

constexpr const char16_t* kTypedUrls = u"Software\\Microsoft\\Internet Explorer\\TypedURLs";
constexpr size_t kMaxTypedUrls = 25;

// The list counts from 0 and the value names from 1, so index 0 gives "url1" and index 24 gives
// "url25".
std::u16string ValueName(size_t index) {
  const std::string name = "url" + std::to_string(index + 1);
  return std::u16string(name.begin(), name.end());
}

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
// The map is never freed, so window procedures still running during process exit do not find it
// destroyed.
std::map<HWND, WNDPROC>& Subclassed() {
  static auto* edits = new std::map<HWND, WNDPROC>();
  return *edits;
}

std::u16string TextOf(HWND edit) {
  const int n = GetWindowTextLengthW(edit);
  // GetWindowTextW also writes a terminator: three characters need a buffer of four, cut back to
  // three afterwards.
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  GetWindowTextW(edit, text.data(), n + 1);
  text.resize(static_cast<size_t>(n));
  return text;
}

// After a typed character: the caret at the end with nothing selected is completed.
void Complete(HWND edit) {
  const std::u16string text = TextOf(edit);
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  if (text.empty() || start != end || end != text.size()) return;
  const std::u16string completed = kel::shell::CompleteAddress(text, kel::shell::TypedUrls());
  if (completed.empty()) return;
  SetWindowTextW(edit, completed.c_str());
  // With "exa" completed to "example.com" the selection runs from 3 to 11.
  SendMessageW(edit, EM_SETSEL, text.size(), static_cast<LPARAM>(completed.size()));
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC next = nullptr;
  {
    // The lock covers the lookup only. Complete sends messages to the same window, which re-enter
    // Proc, and this mutex cannot be taken twice by one thread.
    std::lock_guard<std::mutex> guard(Lock());
    auto it = Subclassed().find(hwnd);
    if (it != Subclassed().end()) next = it->second;
  }
  if (!next) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CHAR: {
      const LRESULT r = CallWindowProcW(next, hwnd, msg, wParam, lParam);
      // Backspace (0x08) and 0x7F are left out, since completing after a deletion would put the
      // deleted text straight back.
      if (wParam >= 0x20 && wParam != 0x7F) Complete(hwnd);
      return r;
    }
    case WM_KILLFOCUS:
      kel::shell::NoteTypedUrl(TextOf(hwnd));
      break;
    // The entry goes with the window because the system may reuse the handle. The guard ends with
    // this block, before the message is passed on below.
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> guard(Lock());
      Subclassed().erase(hwnd);
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
      break;
    }
    default:
      break;
  }
  return CallWindowProcW(next, hwnd, msg, wParam, lParam);
}

}  // namespace

HRESULT SHAutoComplete(HWND edit, DWORD flags) {
  char16_t cls[32] = {};
  if (!IsWindow(edit) || !GetClassNameW(edit, cls, 32) || kel::CompareNoCase(cls, u"Edit") != 0) return E_INVALIDARG;
  if (flags != SHACF_DEFAULT && !(flags & SHACF_URLALL)) return E_INVALIDARG;
  // Held across both the swap and the store, so Proc on another thread waits until the previous
  // procedure is recorded.
  std::lock_guard<std::mutex> guard(Lock());
  if (Subclassed().count(edit)) return S_OK;
  Subclassed()[edit] = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  return S_OK;
}

namespace kel::shell {

std::vector<std::u16string> TypedUrls() {
  std::vector<std::u16string> urls;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kTypedUrls, 0, KEY_READ, &key) != ERROR_SUCCESS) return urls;
  for (size_t i = 0; i < kMaxTypedUrls; ++i) {
    char16_t value[2048] = {};
    // One unit of the zeroed buffer is held back, so the value ends in a terminator even if it was
    // stored without one.
    DWORD type = 0, size = sizeof value - sizeof(char16_t);
    // The first value that is missing, too long or not a string ends the list; an empty one is
    // merely skipped.
    if (RegQueryValueExW(key, ValueName(i).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      break;
    if (value[0]) urls.emplace_back(value);
  }
  RegCloseKey(key);
  return urls;
}

void NoteTypedUrl(std::u16string_view url) {
  if (!kel::IsWebLink(url)) return;
  std::vector<std::u16string> urls = TypedUrls();
  // Removing before inserting moves a known address up: noting B in A, B, C gives B, A, C. A new
  // address in a full list pushes out the last one.
  std::erase_if(urls, [&](const std::u16string& u) { return kel::CompareNoCase(u, url) == 0; });
  urls.insert(urls.begin(), std::u16string(url));
  if (urls.size() > kMaxTypedUrls) urls.resize(kMaxTypedUrls);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kTypedUrls, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  for (size_t i = 0; i < urls.size(); ++i)
    RegSetValueExW(key, ValueName(i).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(urls[i].c_str()),
                   static_cast<DWORD>((urls[i].size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

std::u16string CompleteAddress(std::u16string_view text, const std::vector<std::u16string>& addresses) {
  if (text.empty()) return {};
  for (const std::u16string& address : addresses) {
    std::u16string_view rest = address;
    for (;;) {
      // The typed part keeps its own case: "EXA" against "example.com" gives "EXAmple.com".
      if (rest.size() > text.size() && kel::StartsWithNoCase(rest, text))
        return std::u16string(text) + std::u16string(rest.substr(text.size()));
      size_t skip = 0;
      for (std::u16string_view prefix : {u"http://", u"https://", u"www."})
        if (kel::StartsWithNoCase(rest, prefix)) skip = prefix.size();
      if (!skip) break;
      rest.remove_prefix(skip);
    }
  }
  return {};
}

}  // namespace kel::shell

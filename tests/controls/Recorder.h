// A recording parent window for control tests: logs the notifications its children
// send (WM_NOTIFY codes with their items, WM_COMMAND codes, owner-draw requests) and
// answers them from a table the test fills.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/win/controls/CommCtrl.h"

namespace kel::test {

struct Event {
  UINT msg = 0;        // WM_NOTIFY, WM_COMMAND, WM_MEASUREITEM, WM_DRAWITEM, WM_DELETEITEM
  UINT code = 0;       // notification code (WM_COMMAND: HIWORD(wParam))
  int item = -1;       // item index / itemID
  int sub = 0;         // sub-item, action, draw stage
  UINT newState = 0;   // list view / draw item state
  UINT oldState = 0;
  UINT_PTR idFrom = 0;
  HWND from = nullptr;
  HTREEITEM node = nullptr;
  LPARAM lParam = 0;
};

class Recorder {
 public:
  Recorder();
  ~Recorder();
  HWND hwnd() const { return m_hwnd; }

  std::vector<Event> events;
  // Answers to WM_NOTIFY by code; the function sees the raw NMHDR.
  std::map<UINT, std::function<LRESULT(NMHDR*)>> answers;
  // Heights given in WM_MEASUREITEM by itemID (default 20).
  std::map<UINT, UINT> heights;

  std::vector<UINT> Codes(UINT msg) const;
  std::vector<Event> Of(UINT msg, UINT code) const;
  void Clear() { events.clear(); }

  HWND Create(LPCWSTR cls, DWORD style, int id = 100, int cx = 200, int cy = 200);

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND m_hwnd = nullptr;
};

}  // namespace kel::test

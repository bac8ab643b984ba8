/*
 * Turns the messages that child controls send their parent into a flat list of events a test can
 * examine. Proc finds its Recorder through the window's user data, copies the fields that matter
 * for each message into an Event and appends it. For WM_NOTIFY it then lets the test's own
 * function decide the result. Codes and Of filter the list afterwards, keeping the order of
 * arrival.
 */
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {
const char16_t kClass[] = u"KelTestRecorder";
}

// Each Recorder registers the class again. Once it exists the call fails without harm, and the
// window is made from the class already there.
Recorder::Recorder() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);
  m_hwnd = CreateWindowExW(0, kClass, u"rec", 0, 0, 0, 400, 400, nullptr, nullptr, nullptr, this);
  // The pointer is stored only after creation, so messages sent during CreateWindowExW find no
  // Recorder and get default handling.
  SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Destroying the window also destroys its child controls, whose last notifications still reach
// Proc. The members are alive then, as they go only after this body.
Recorder::~Recorder() { DestroyWindow(m_hwnd); }

HWND Recorder::Create(LPCWSTR cls, DWORD style, int id, int cx, int cy) {
  return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, cx, cy, m_hwnd,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

std::vector<UINT> Recorder::Codes(UINT msg) const {
  std::vector<UINT> out;
  for (auto& e : events)
    if (e.msg == msg) out.push_back(e.code);
  return out;
}

std::vector<Event> Recorder::Of(UINT msg, UINT code) const {
  std::vector<Event> out;
  for (auto& e : events)
    if (e.msg == msg && e.code == code) out.push_back(e);
  return out;
}

LRESULT CALLBACK Recorder::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  Event e;
  e.msg = msg;
  switch (msg) {
    case WM_COMMAND:
      e.code = HIWORD(wParam);
      e.item = LOWORD(wParam);
      e.from = reinterpret_cast<HWND>(lParam);
      self->events.push_back(e);
      return 0;
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      e.item = static_cast<int>(mis->itemID);
      e.lParam = static_cast<LPARAM>(mis->itemData);
      auto it = self->heights.find(mis->itemID);
      // The height must be set here, because the control lays out its items from it.
      mis->itemHeight = it == self->heights.end() ? 20 : it->second;
      self->events.push_back(e);
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      e.item = static_cast<int>(dis->itemID);
      e.newState = dis->itemState;
      e.sub = static_cast<int>(dis->itemAction);
      e.lParam = static_cast<LPARAM>(dis->itemData);
      e.code = dis->CtlType;
      self->events.push_back(e);
      return TRUE;
    }
    case WM_DELETEITEM: {
      auto* del = reinterpret_cast<DELETEITEMSTRUCT*>(lParam);
      e.item = static_cast<int>(del->itemID);
      e.lParam = static_cast<LPARAM>(del->itemData);
      self->events.push_back(e);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      e.code = hdr->code;
      e.idFrom = hdr->idFrom;
      e.from = hdr->hwndFrom;
      switch (hdr->code) {
        case LVN_ITEMCHANGING:
        case LVN_ITEMCHANGED:
        case LVN_DELETEITEM:
        case LVN_INSERTITEM:
        case LVN_COLUMNCLICK:
        case LVN_BEGINDRAG: {
          auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
          e.item = nm->iItem;
          e.sub = nm->iSubItem;
          e.newState = nm->uNewState;
          e.oldState = nm->uOldState;
          e.lParam = nm->lParam;
          break;
        }
        case NM_CUSTOMDRAW: {
          // Only the nmcd part is read. It is the common start of every custom draw structure, so
          // requests from controls other than list views can be logged too.
          auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
          e.sub = static_cast<int>(cd->nmcd.dwDrawStage);
          e.item = static_cast<int>(cd->nmcd.dwItemSpec);
          e.newState = cd->nmcd.uItemState;
          e.lParam = cd->nmcd.lItemlParam;
          break;
        }
        case TVN_ITEMEXPANDINGW:
        case TVN_ITEMEXPANDEDW:
        case TVN_SELCHANGINGW:
        case TVN_SELCHANGEDW:
        case TVN_DELETEITEMW:
        case TVN_BEGINDRAGW: {
          auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
          e.sub = static_cast<int>(nm->action);
          // A deleted tree item is described in itemOld, while the other notifications of this
          // group describe theirs in itemNew.
          e.node = hdr->code == TVN_DELETEITEMW ? nm->itemOld.hItem : nm->itemNew.hItem;
          e.newState = nm->itemNew.state;
          e.lParam = hdr->code == TVN_DELETEITEMW ? nm->itemOld.lParam : nm->itemNew.lParam;
          break;
        }
        case HDN_ITEMCLICKW: e.item = reinterpret_cast<NMHEADERW*>(lParam)->iItem; break;
        default: break;
      }
      // The event is logged before the answer runs, so the test's function already finds it in
      // events, and notifications it sets off come after it.
      self->events.push_back(e);
      auto it = self->answers.find(hdr->code);
      // Without an answer the result is 0, which lets changes such as LVN_ITEMCHANGING or
      // TVN_SELCHANGINGW go ahead.
      return it == self->answers.end() ? 0 : it->second(hdr);
    }
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace kel::test

#include "kelmirshare/controls/outlbar/OutlBar2.h"

#include <algorithm>

#include "kelmirshare/controls/graphics/DrawHelpers.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "platform/ui/MessageBox.h"

using namespace DrawHelpers;

namespace OutlBar2 {

namespace {

constexpr COLORREF kFrame = RGB(0, 45, 150);
constexpr COLORREF kNormalTop = RGB(203, 225, 252), kNormalBottom = RGB(125, 165, 224);
constexpr COLORREF kHotTop = RGB(255, 255, 220), kHotBottom = RGB(247, 192, 91);
constexpr COLORREF kActiveTop = RGB(251, 230, 148), kActiveBottom = RGB(238, 149, 21);
constexpr COLORREF kHeaderTop = RGB(238, 149, 21), kHeaderBottom = RGB(251, 230, 148);

// Keeps the whole content of every "ExtraInfo" element as its value.
class CExtraInfoHook : public XMLParse::IOpenTagHandler {
 public:
  XMLParse::OpenTagRet OnOpenTag(const XMLParse::XMLNode& node) override {
    return node.name == u"ExtraInfo" ? XMLParse::OTR_STORE_VALUE : XMLParse::OTR_PARSE_CHILDREN;
  }
};

// The background of a button by style: bit 1 active, bit 2 hot.
void DrawButtonStyle(HDC dc, const RECT& rect, int style) {
  const RECT r{rect.left, rect.top, rect.right, rect.bottom - 1};
  switch (style & 3) {
    case 1: VGradient(dc, r, kActiveTop, kActiveBottom); break;
    case 2: VGradient(dc, r, kHotTop, kHotBottom); break;
    case 3: VGradient(dc, r, kActiveBottom, kActiveTop); break;
    default: VGradient(dc, r, kNormalTop, kNormalBottom); break;
  }
}

POINT PointOf(LPARAM lParam) { return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}; }

}  // namespace

// ---------------------------------------------------------------------------
// Items

COutlBar2Item::COutlBar2Item(long id, const CString& text, long smallIml, long bigIml, DWORD state)
    : m_id(id), m_smallIml(smallIml), m_bigIml(bigIml), m_text(text), m_state(state) {}

COutlBar2Item::COutlBar2Item(long id, const CString& text, HICON smallIcon, HICON bigIcon, DWORD state)
    : m_id(id), m_smallIml(-1), m_bigIml(-1), m_text(text), m_state(state), m_smallIcon(smallIcon), m_bigIcon(bigIcon) {}

void COutlBar2Items::push_back(const COutlBar2Item& item) {
  std::vector<COutlBar2Item>::push_back(item);
  if ((m_active < 0 || m_active >= static_cast<long>(size()) - 1) && !item.IsHidden())
    m_active = static_cast<long>(size()) - 1;
}

COutlBar2Items::iterator COutlBar2Items::FindByID(long id) {
  return std::find_if(begin(), end(), [id](const COutlBar2Item& i) { return i.GetID() == id; });
}

COutlBar2Items::const_iterator COutlBar2Items::FindByID(long id) const {
  return std::find_if(begin(), end(), [id](const COutlBar2Item& i) { return i.GetID() == id; });
}

COutlBar2Items::iterator COutlBar2Items::GetActiveItem() {
  return m_active >= 0 && m_active < static_cast<long>(size()) ? begin() + m_active : end();
}

COutlBar2Items::const_iterator COutlBar2Items::GetActiveItemC() const {
  return m_active >= 0 && m_active < static_cast<long>(size()) ? begin() + m_active : end();
}

COutlBar2Item* COutlBar2Items::GetActiveItemR() {
  auto it = GetActiveItem();
  return it == end() ? nullptr : &*it;
}

void COutlBar2Items::SetActiveItem(iterator item) { m_active = item == end() ? -1 : static_cast<long>(item - begin()); }

void COutlBar2Items::SetActiveItemByID(long id) { SetActiveItem(FindByID(id)); }

long COutlBar2Items::GetNormalVisItems() const {
  return static_cast<long>(std::count_if(begin(), end(), [](const COutlBar2Item& i) { return i.IsVisibleBig(); }));
}

bool COutlBar2Items::IsVisBigPresent() const { return GetNormalVisItems() > 0; }

bool COutlBar2Items::IsVisSmallPresent() const {
  return std::any_of(begin(), end(), [](const COutlBar2Item& i) { return i.IsVisibleSmall(); });
}

COutlBar2Items::iterator COutlBar2Items::FindMaxCandidate() {
  return std::find_if(begin(), end(), [](const COutlBar2Item& i) { return i.IsVisibleSmall(); });
}

COutlBar2Items::iterator COutlBar2Items::FindMaxResizeCandidate() {
  return std::find_if(begin(), end(), [](const COutlBar2Item& i) { return i.IsSmallResize() && !i.IsHidden(); });
}

COutlBar2Items::iterator COutlBar2Items::FindMinCandidate() {
  for (auto it = end(); it != begin();) {
    --it;
    if (it->IsVisibleBig()) return it;
  }
  return end();
}

void COutlBar2Items::SetSerializeStatusActiveItem(const CString& text) {
  if (COutlBar2Item* item = GetActiveItemR()) item->SetExtraInfo(text);
}

CString COutlBar2Items::SerializeStatus() const {
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"OutlBar2");
  for (auto it = begin(); it != end(); ++it) {
    if (it->IsSystem()) continue;
    xml.OpenTag(u"Item");
    xml.WriteElement(u"ID", static_cast<LONG>(it->GetID()));
    xml.WriteElement(u"State", static_cast<LONG>(it->GetSerializeState()));
    if (it == GetActiveItemC()) xml.WriteElement(u"Active", static_cast<LONG>(1));
    if (!it->GetExtraInfo().IsEmpty()) {
      xml.OpenTag(u"ExtraInfo");
      xml.WriteRaw(it->GetExtraInfo().GetString());
      xml.CloseTag(u"ExtraInfo");
    }
    xml.CloseTag(u"Item");
  }
  xml.CloseTag(u"OutlBar2");
  return CString(xml.m_strXML.c_str());
}

void COutlBar2Items::LoadSerializedStatus(const CString& text) {
  if (text.IsEmpty()) return;
  CXMLParseString parser(text.GetString());
  CExtraInfoHook hook;
  parser.m_pOpenTagHandler = &hook;
  try {
    parser.parse();
  } catch (const XMLError::XMLError&) {
    return;
  }
  if (parser.m_root.getChildCount() == 0) return;
  const XMLParse::XMLNode& root = parser.m_root.getChild(0);
  if (root.name != u"OutlBar2") return;
  const auto active = GetActiveItemC();
  const bool hasActive = active != end();
  long activeId = hasActive ? active->GetID() : 0;
  bool anyActive = hasActive;
  size_t position = 0;
  for (const XMLParse::XMLNode& element : root.children) {
    if (!element.hasChild(u"ID") || !element.hasChild(u"State")) break;
    LONG id = 0, state = 0;
    element.getChild(u"ID") >> id;
    // The bar's own item is never stored: a text naming it is not followed.
    if (id == COutlBar2Item::kSystemId) continue;
    auto found = FindByID(id);
    if (found == end() || found->IsSystem()) continue;
    const size_t at = static_cast<size_t>(found - begin());
    if (at != position) std::swap((*this)[at], (*this)[position]);
    COutlBar2Item& item = (*this)[position++];
    if (element.hasChild(u"ExtraInfo")) item.SetExtraInfo(CString(element.getChild(u"ExtraInfo").value.c_str()));
    element.getChild(u"State") >> state;
    item.RestoreSerializeState(static_cast<DWORD>(state));
    if (element.hasChild(u"Active")) {
      LONG on = 0;
      element.getChild(u"Active") >> on;
      if (on != 0) {
        activeId = item.GetID();
        anyActive = true;
      }
    }
    if (anyActive) SetActiveItemByID(activeId);
  }
}

// ---------------------------------------------------------------------------
// Metrics and header

HFONT COutlBar2Draw::GetFont() const { return KelmirGUIPrimitives::GetSmCaptionFont(); }

void COutlBar2Draw::InitGUIPrimitives() {
  HDC dc = ::GetDC(m_owner);
  const int text = LineHeight(dc, GetFont());
  ::ReleaseDC(m_owner, dc);
  m_btnHeight = std::max(static_cast<int>(m_bigSize.cy) + 2, text * 5 / 2);
}

void COutlBar2Draw::SetImageList(HIMAGELIST smallList, HIMAGELIST bigList) {
  m_smallIml = smallList;
  m_bigIml = bigList;
  int cx = 0, cy = 0;
  m_smallSize = smallList && ImageList_GetIconSize(smallList, &cx, &cy) ? SIZE{cx, cy} : SIZE{0, 0};
  cx = cy = 0;
  m_bigSize = bigList && ImageList_GetIconSize(bigList, &cx, &cy) ? SIZE{cx, cy} : SIZE{0, 0};
}

void COutlBar2Draw::GetHeaderSelItemRect(RECT& rect) const {
  ::GetClientRect(m_owner, &rect);
  ::InflateRect(&rect, -1, -1);
  rect.bottom = rect.top + GetHeaderHeight();
}

void COutlBar2Draw::DrawHeaderSelItem(HDC dc, const CString& text) const {
  RECT rect{};
  GetHeaderSelItemRect(rect);
  DrawHeaderSelItem(dc, rect, text);
}

void COutlBar2Draw::DrawHeaderSelItem(HDC dc, const RECT& rect, const CString& text) const {
  VGradient(dc, rect, kHeaderTop, kHeaderBottom);
  if (text.IsEmpty()) return;
  Text(dc, text, RECT{rect.left + 6, rect.top, rect.right - 6, rect.bottom}, GetFont(), RGB(0, 0, 0),
       DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// ---------------------------------------------------------------------------
// The bar

COutlBar2::COutlBar2() : m_draw(m_hWnd) { InitDefItems(); }

COutlBar2::~COutlBar2() = default;

void COutlBar2::InitDefItems() {
  m_items.push_back(COutlBar2Item(COutlBar2Item::kSystemId, CString(), -1L, -1L, obsSmall | obsHidden | obsSystem));
}

void COutlBar2::AddItem(long id, const CString& text, long smallIml, long bigIml) {
  m_items.push_back(COutlBar2Item(id, text, smallIml, bigIml, 0));
}
void COutlBar2::AddItem(long id, const CString& text, HICON smallIcon, HICON bigIcon) {
  m_items.push_back(COutlBar2Item(id, text, smallIcon, bigIcon, 0));
}
void COutlBar2::AddItemSmall(long id, const CString& text, long smallIml, long bigIml) {
  m_items.push_back(COutlBar2Item(id, text, smallIml, bigIml, obsSmall));
}
void COutlBar2::AddItemSmall(long id, const CString& text, HICON smallIcon, HICON bigIcon) {
  m_items.push_back(COutlBar2Item(id, text, smallIcon, bigIcon, obsSmall));
}
void COutlBar2::AddItemHidden(long id, const CString& text, long smallIml, long bigIml) {
  m_items.push_back(COutlBar2Item(id, text, smallIml, bigIml, obsHidden));
}
void COutlBar2::AddItemHidden(long id, const CString& text, HICON smallIcon, HICON bigIcon) {
  m_items.push_back(COutlBar2Item(id, text, smallIcon, bigIcon, obsHidden));
}

LRESULT COutlBar2::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  m_draw.InitGUIPrimitives();
  RecalcLayout();
  handled = FALSE;
  return 0;
}

RECT COutlBar2::Inner() const {
  RECT r{};
  ::GetClientRect(m_hWnd, &r);
  ::InflateRect(&r, -1, -1);
  return r;
}

void COutlBar2::RecalcLayout() { m_buttonsHeight = (m_items.GetNormalVisItems() + 1) * m_draw.GetBtnHeight() - 1; }

RECT COutlBar2::GetDelimiterRect() const {
  const RECT r = Inner();
  const int top = r.bottom - m_buttonsHeight;
  return RECT{r.left, top - kDelimiter, r.right, top};
}

void COutlBar2::GetContentRect(RECT& rect) const {
  const RECT r = Inner();
  rect = RECT{r.left, r.top + m_draw.GetHeaderHeight(), r.right, GetDelimiterRect().top};
}

RECT COutlBar2::GetItemRect(COutlBar2Items::const_iterator item) const {
  const RECT r = Inner();
  const int h = m_draw.GetBtnHeight();
  const int cell = m_draw.GetSzImlSmall().cx + 2;
  const RECT chevron{r.right - cell, r.bottom - h + 1, r.right, r.bottom};
  if (item == m_items.end()) return RECT{};
  if (item->IsSystem()) return chevron;
  if (item->IsHidden()) return RECT{};
  if (item->IsSmall()) {
    long after = 0;
    for (auto it = item + 1; it != m_items.end(); ++it)
      if (it->IsVisibleSmall()) ++after;
    const int right = chevron.left - static_cast<int>(after) * cell;
    return RECT{right - cell, chevron.top, right, chevron.bottom};
  }
  long before = 0;
  for (auto it = m_items.begin(); it != item; ++it)
    if (it->IsVisibleBig()) ++before;
  const int top = r.bottom - m_buttonsHeight + static_cast<int>(before) * h;
  return RECT{r.left, top, r.right, top + h};
}

COutlBar2Items::iterator COutlBar2::HitTest(POINT point) {
  const RECT r = Inner();
  const RECT area{r.left, r.bottom - m_buttonsHeight, r.right, r.bottom};
  if (!::PtInRect(&area, point)) return m_items.end();
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    const RECT rc = GetItemRect(it);
    if (rc.right > rc.left && ::PtInRect(&rc, point)) return it;
  }
  return m_items.end();
}

void COutlBar2::MoveContWnd() {
  if (!m_content || !m_hWnd) return;
  RECT rc{};
  GetContentRect(rc);
  rc.top += 1;
  rc.bottom -= 1;
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  ::SetWindowPos(m_content, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void COutlBar2::CreateContWndInit(HWND content) {
  m_content = content;
  if (!content) return;
  MoveContWnd();
  ::ShowWindow(content, SW_SHOW);
  ::SetFocus(content);
}

void COutlBar2::Activate(COutlBar2Items::iterator item) {
  const long id = item->GetID();
  if (m_items.GetActiveItem() != m_items.end()) SendMessage(WM_OUTLBAR_STORESTATE);
  m_items.SetActiveItemByID(id);
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void COutlBar2::SetActiveItem(long id) {
  auto it = m_items.FindByID(id);
  if (it == m_items.end()) return;
  const bool wasActive = it == m_items.GetActiveItem();
  if (!wasActive) Activate(it);
  if (wasActive && m_content) return;
  CreateContWndInit(reinterpret_cast<HWND>(SendMessage(WM_OUTLBAR_GETCONTENT)));
}

void COutlBar2::SetActiveItem(long id, HWND content) {
  auto it = m_items.FindByID(id);
  if (it == m_items.end()) return;
  const bool wasActive = it == m_items.GetActiveItem();
  if (!wasActive) Activate(it);
  if (wasActive && m_content) return;
  CreateContWndInit(content);
}

void COutlBar2::LoadSerializedStatus(const CString& text, bool createContent) {
  m_items.LoadSerializedStatus(text);
  if (!m_hWnd) return;
  if (createContent && !m_content) CreateContWndInit(reinterpret_cast<HWND>(SendMessage(WM_OUTLBAR_GETCONTENT)));
  AfterItemsChanged();
}

void COutlBar2::AfterItemsChanged() {
  RecalcLayout();
  MoveContWnd();
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void COutlBar2::AutoAdaptSize() {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const int c = client.bottom - client.top;
  if (c <= 0 || client.right <= client.left) return;
  const int h = m_draw.GetBtnHeight(), b = m_buttonsHeight;
  bool changed = false;
  if (c - 8 * h - b < b - h) {
    auto it = m_items.FindMinCandidate();
    if (it != m_items.end()) {
      it->SetSmallResize();
      changed = true;
    }
  } else if (c - 8 * h - b >= b + h) {
    auto it = m_items.FindMaxResizeCandidate();
    if (it != m_items.end()) {
      it->RemoveSmallResize();
      changed = true;
    }
  }
  if (changed) RecalcLayout();
}

LRESULT COutlBar2::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  AutoAdaptSize();
  MoveContWnd();
  handled = FALSE;
  return 0;
}

LRESULT COutlBar2::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!m_content) {
    handled = FALSE;
    return 0;
  }
  ::SetFocus(m_content);
  return 0;
}

// ---- painting

LRESULT COutlBar2::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintBuffered(m_hWnd, [this](HDC dc, const RECT& client) { Draw(dc, client); });
  return 0;
}

void COutlBar2::DrawDelimiter(HDC dc, const RECT& rect) {
  VGradient(dc, rect, RGB(89, 135, 214), RGB(0, 45, 150));
  const int x0 = rect.left + (rect.right - rect.left - 45) / 2 + 1;
  const int y = rect.top + (rect.bottom - rect.top - 4) / 2;
  for (int i = 0; i < 9; ++i) {
    const int x = x0 + 5 * i;
    for (POINT p : {POINT{x - 1, y}, POINT{x, y}, POINT{x - 1, y + 1}}) SetPixel(dc, p.x, p.y, RGB(40, 50, 71));
    SetPixel(dc, x, y + 1, RGB(97, 116, 152));
    for (POINT p : {POINT{x + 1, y + 1}, POINT{x + 1, y + 2}, POINT{x, y + 2}}) SetPixel(dc, p.x, p.y, RGB(249, 249, 251));
  }
}

void COutlBar2::DrawButton(HDC dc, const COutlBar2Item& item, long index, const RECT& rect) {
  const int style = (index == m_items.GetActiveIndex() ? 1 : 0) | (index == m_hot ? 2 : 0);
  DrawButtonStyle(dc, rect, style);
  RECT content{rect.left + 6, rect.top, rect.right - 6, rect.bottom};
  if (m_draw.IsSetBigIml()) {
    const SIZE big = m_draw.GetSzImlBig();
    const int y = rect.top + (m_draw.GetBtnHeight() - big.cy) / 2;
    bool drawn = false;
    if (item.IsSetBigIconIml()) drawn = ImageList_Draw(m_draw.GetBigIml(), item.GetBigIconIml(), dc, content.left, y, ILD_TRANSPARENT);
    else if (item.IsSetBigIcon()) drawn = DrawIconEx(dc, content.left, y, item.GetBigIcon(), big.cx, big.cy, 0, nullptr, DI_NORMAL);
    if (drawn) content.left += big.cx + 2;
  }
  Text(dc, item.GetText(), content, m_draw.GetFont(), GetSysColor(COLOR_BTNTEXT),
       DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  HLine(dc, rect.left, rect.right, rect.bottom - 1, kFrame);
}

void COutlBar2::DrawSmallItems(HDC dc, const RECT& row) {
  VGradient(dc, RECT{row.left, row.top, row.right, row.bottom - 1}, kNormalTop, kNormalBottom);
  if (m_draw.IsSetSmallIml()) {
    const SIZE small = m_draw.GetSzImlSmall();
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
      if (!it->IsSystem() && !it->IsVisibleSmall()) continue;
      const long index = static_cast<long>(it - m_items.begin());
      const RECT cell = GetItemRect(it);
      const int style = it->IsSystem() ? (index == m_hot ? 2 : 0)
                                       : (index == m_items.GetActiveIndex() ? 1 : 0) | (index == m_hot ? 2 : 0);
      if (style) DrawButtonStyle(dc, RECT{cell.left, cell.top, cell.right, cell.bottom}, style);
      const int y = cell.top + (cell.bottom - cell.top - small.cy) / 2;
      if (it->IsSystem()) ImageList_Draw(m_draw.GetSmallIml(), kChevronImage, dc, cell.left + 1, y, ILD_TRANSPARENT);
      else if (it->GetSmallIconIml() != -1)
        ImageList_Draw(m_draw.GetSmallIml(), it->GetSmallIconIml(), dc, cell.left + 1, y, ILD_TRANSPARENT);
      else if (it->IsSetSmallIcon())
        DrawIconEx(dc, cell.left + 1, y, it->GetSmallIcon(), small.cx, small.cy, 0, nullptr, DI_NORMAL);
    }
  }
  HLine(dc, row.left, row.right, row.bottom - 1, kFrame);
}

void COutlBar2::Draw(HDC dc, const RECT& client) {
  const RECT r = Inner();
  const int h = m_draw.GetBtnHeight();
  DrawDelimiter(dc, GetDelimiterRect());
  for (auto it = m_items.begin(); it != m_items.end(); ++it)
    if (it->IsVisibleBig()) DrawButton(dc, *it, static_cast<long>(it - m_items.begin()), GetItemRect(it));
  DrawSmallItems(dc, RECT{r.left, r.bottom - h + 1, r.right, r.bottom});
  auto active = m_items.GetActiveItemC();
  RECT header{};
  m_draw.GetHeaderSelItemRect(header);
  m_draw.DrawHeaderSelItem(dc, header, active == m_items.end() ? CString() : active->GetText());
  RECT content{};
  GetContentRect(content);
  Fill(dc, content, GetSysColor(COLOR_WINDOW));
  HLine(dc, client.left, client.right, client.top, kFrame);
  HLine(dc, client.left, client.right, client.bottom - 1, kFrame);
  VLine(dc, client.left, client.top, client.bottom, kFrame);
  VLine(dc, client.right - 1, client.top, client.bottom, kFrame);
}

void COutlBar2::InvalidateItem(long) {
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// ---- mouse

LRESULT COutlBar2::OnSetCursor(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  if (LOWORD(lParam) != HTCLIENT) {
    handled = FALSE;
    return 0;
  }
  POINT p{};
  ::GetCursorPos(&p);
  ::ScreenToClient(m_hWnd, &p);
  const RECT delimiter = GetDelimiterRect();
  if (m_dragging || ::PtInRect(&delimiter, p)) {
    SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
    return TRUE;
  }
  if (HitTest(p) != m_items.end()) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  handled = FALSE;
  return 0;
}

LRESULT COutlBar2::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled) {
  if (id != kHoverTimer) {
    handled = FALSE;
    return 0;
  }
  POINT p{};
  ::GetCursorPos(&p);
  ::ScreenToClient(m_hWnd, &p);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (m_hot != -1 && !::PtInRect(&client, p)) {
    InvalidateItem(m_hot);
    m_hot = -1;
    KillTimer(kHoverTimer);
    m_timer = 0;
  }
  return 0;
}

LRESULT COutlBar2::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const POINT p = PointOf(lParam);
  if (m_dragging) {
    const int d = GetDelimiterRect().top, h = m_draw.GetBtnHeight();
    bool changed = false;
    if (p.y < d && d - p.y >= h) {
      auto it = m_items.FindMaxCandidate();
      if (it != m_items.end()) {
        it->SetBig();
        changed = true;
      }
    } else if (p.y > d && p.y - d >= h) {
      auto it = m_items.FindMinCandidate();
      if (it != m_items.end()) {
        it->SetSmall();
        changed = true;
      }
    }
    if (changed) AfterItemsChanged();
    return 0;
  }
  auto it = HitTest(p);
  const long index = it == m_items.end() ? -1 : static_cast<long>(it - m_items.begin());
  if (index != m_hot) {
    if (m_hot != -1) InvalidateItem(m_hot);
    m_hot = index;
    if (m_hot != -1) {
      InvalidateItem(m_hot);
      if (!m_timer) m_timer = SetTimer(kHoverTimer, 100);
    }
  }
  return 0;
}

LRESULT COutlBar2::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const POINT p = PointOf(lParam);
  const RECT delimiter = GetDelimiterRect();
  if (::PtInRect(&delimiter, p)) {
    m_dragging = true;
    ::SetCapture(m_hWnd);
  }
  return 0;
}

LRESULT COutlBar2::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (m_dragging) {
    m_dragging = false;
    ::ReleaseCapture();
    return 0;
  }
  const POINT p = PointOf(lParam);
  auto it = HitTest(p);
  if (it == m_items.end()) return 0;
  if (it->IsSystem()) {
    OnMenuCommand(static_cast<long>(static_cast<int>(ShowMenu(p))));
    return 0;
  }
  if (it == m_items.GetActiveItem() || it->IsHidden()) return 0;
  Activate(it);
  CreateContWndInit(reinterpret_cast<HWND>(SendMessage(WM_OUTLBAR_GETCONTENT)));
  return 0;
}

// ---- menu

UINT COutlBar2::ShowMenu(POINT client) {
  CPopupMenu menu(IDR_MENU);
  HMENU popup = menu.GetPopup();
  if (!popup) return 0;
  ::EnableMenuItem(popup, ID_SHOW_MORE, MF_BYCOMMAND | (m_items.IsVisSmallPresent() ? MF_ENABLED : MF_GRAYED));
  ::EnableMenuItem(popup, ID_SHOW_FEWER, MF_BYCOMMAND | (m_items.IsVisBigPresent() ? MF_ENABLED : MF_GRAYED));
  if (HMENU buttons = ::GetSubMenu(popup, 3)) {
    ::DeleteMenu(buttons, 0, MF_BYPOSITION);
    for (const COutlBar2Item& item : m_items) {
      if (item.IsSystem()) continue;
      ::AppendMenuW(buttons, MF_STRING | (item.IsHidden() ? MF_UNCHECKED : MF_CHECKED),
                    static_cast<UINT_PTR>(static_cast<UINT>(-item.GetID())), item.GetText().GetString());
    }
  }
  POINT screen = client;
  ::ClientToScreen(m_hWnd, &screen);
  return static_cast<UINT>(menu.Track(TPM_LEFTALIGN | TPM_RETURNCMD, screen.x, screen.y, m_hWnd));
}

void COutlBar2::OnMenuCommand(long command) {
  if (command == ID_SHOW_MORE) {
    auto it = m_items.FindMaxCandidate();
    if (it != m_items.end()) it->SetBig();
  } else if (command == ID_SHOW_FEWER) {
    auto it = m_items.FindMinCandidate();
    if (it != m_items.end()) it->SetSmall();
  } else if (command == ID_CUSTOMIZE) {
    ShowCustomizeDlg();
  } else if (command < 0) {
    auto it = m_items.FindByID(-command);
    if (it == m_items.end() || it->IsSystem()) return;
    it->InvertVisible();
  } else {
    return;
  }
  AfterItemsChanged();
}

void COutlBar2::RunResetItems() {
  auto active = m_items.GetActiveItem();
  const bool hadActive = active != m_items.end();
  const long activeId = hadActive ? active->GetID() : 0;
  m_items.clear();
  m_items.SetActiveItem(m_items.end());
  InitDefItems();
  InitItems();
  if (hadActive) m_items.SetActiveItemByID(activeId);
  else m_items.SetActiveItem(m_items.end());
  AfterItemsChanged();
}

}  // namespace OutlBar2

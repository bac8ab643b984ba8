/*
 * Implements one node of a mind map tree: its style text, order among siblings, children, attached
 * items and selected parts. A parent owns its children, and the nodes of a tree share one control,
 * which measures them and holds the height totals of the left and right sides. Changes to an
 * attached tree update those totals and ask the control for a new layout. The control's
 * ForgetNodes runs before children or items are added or removed. Expand turns items into child
 * nodes by asking the parent window, and Collapse undoes that using flags left on those children.
 */
#include "client/mindmap/MindMapNode.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "client/mindmap/MindMapCtrl.h"
#include "platform/text/Codec.h"

namespace {

// The face name field holds 31 characters and its terminator.
constexpr size_t kMaxFaceName = LF_FACESIZE - 1;

// Compares field by field, with the face names read only up to their terminators, so characters
// left behind a terminator cannot make equal fonts differ.
bool SameFont(const LOGFONTW& a, const LOGFONTW& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
         a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
         a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
         a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
         std::u16string_view(a.lfFaceName) == std::u16string_view(b.lfFaceName);
}

// A null font gives an all-zero description instead of an uninitialised one.
LOGFONTW Describe(HFONT font) {
  LOGFONTW lf{};
  if (font) GetObjectW(font, sizeof lf, &lf);
  return lf;
}

// The style text's tokens: runs of characters between white space.
std::vector<std::u16string> Tokens(const CString& text) {
  std::vector<std::u16string> tokens;
  std::u16string current;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char16_t c = text[i];
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next token is
      // collected.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// A decimal number in [low, high]: an optional "-" (when low < 0) and digits only.
bool ReadNumber(const std::vector<std::u16string>& tokens, size_t& at, long long low, long long high, long long& out) {
  if (at >= tokens.size()) return false;
  const std::u16string& t = tokens[at];
  std::string narrow;
  for (char16_t c : t) {
    if (c > 0x7F) return false;
    narrow += static_cast<char>(c);
  }
  // The sign is refused here when the range starts at 0 or above, so even "-0" fails for a byte or
  // a colour. An empty token fails too.
  if (narrow.empty() || (narrow[0] == '-' && low >= 0)) return false;
  long long value = 0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  // The whole token must be consumed: "12px" parses as 12 but stops early and is refused. The
  // position moves on only after success, so a failed read leaves both it and the output
  // untouched.
  if (error != std::errc() || end != narrow.data() + narrow.size() || value < low || value > high) return false;
  out = value;
  ++at;
  return true;
}

// These words end a face name in ReadStyle. "Font" is not one of them, so a face name containing
// that word is read on past it.
bool IsKey(const std::u16string& token) {
  return token == u"TextColor" || token == u"BkColor" || token == u"SiblingPos" || token == u"Place";
}

}  // namespace

// The control is used without a null check throughout, so it must be valid for as long as the node
// is in use.
CMindMapNode::CMindMapNode(const CString& title, CMindMapCtrl* control, long articleId)
    : m_control(control), m_title(title), m_articleId(articleId) {}

CMindMapNode::~CMindMapNode() { FreeOwnFont(); }

// Clearing the handle makes GetFont fall back to the control's level font and lets this be called
// repeatedly without a double delete.
void CMindMapNode::FreeOwnFont() {
  if (m_ownFont) DeleteObject(m_ownFont);
  m_ownFont = nullptr;
}

HFONT CMindMapNode::GetFont() const { return m_ownFont ? m_ownFont : m_control->GetLevelFont(level); }

bool CMindMapNode::HasOverflowItem() const {
  return std::any_of(m_items.begin(), m_items.end(), [](const CMindMapItem& i) { return i.articleId == kMindMapOverflowId; });
}

void CMindMapNode::SetColors(COLORREF text, COLORREF background) {
  m_textColor = text;
  m_bkColor = background;
  m_control->RaiseRelayout();
}

// ---- style text.

CString CMindMapNode::WriteStyle() const {
  std::string out;
  auto number = [&out](long long n) { out += std::to_string(n) + ' '; };
  if (m_ownFont) {
    const LOGFONTW lf = Describe(m_ownFont);
    out += "Font ";
    for (long v : {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight}) number(v);
    for (BYTE b : {lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet, lf.lfOutPrecision, lf.lfClipPrecision,
                   lf.lfQuality, lf.lfPitchAndFamily})
      number(b);
    // The face name goes last and without quotes or a length, because it may contain spaces; the
    // reader takes words until the next key or the end.
    out += kel::Utf16ToAnsi(std::u16string_view(lf.lfFaceName)) + ' ';
  }
  if (m_textColor != 0) {
    out += "TextColor ";
    number(m_textColor);
  }
  if (m_bkColor != 0xFFFFFF) {
    out += "BkColor ";
    number(m_bkColor);
  }
  if (m_siblingPos != 0) {
    out += "SiblingPos ";
    number(m_siblingPos);
  }
  if (m_placed) {
    out += "Place ";
    number(x);
    number(y);
  }
  return CString(kel::AnsiToUtf16(out).c_str());
}

// Applies settings as it meets them and stops at the first unknown key or bad value, so whatever
// came before stays in effect. Values are read in the order WriteStyle puts them out.
void CMindMapNode::ReadStyle(const CString& text) {
  const std::vector<std::u16string> tokens = Tokens(text);
  if (tokens.empty()) return;
  m_control->RaiseRelayout();
  size_t at = 0;
  // Holds the key that ended a face name, so that the next round handles it before taking another
  // token.
  std::u16string pending;
  for (;;) {
    std::u16string key;
    if (!pending.empty()) {
      key.swap(pending);
    } else {
      if (at >= tokens.size()) return;
      key = tokens[at++];
    }
    long long v[13];
    if (key == u"Font") {
      // Five signed 32-bit values come first, then eight bytes. All thirteen are read before
      // anything is applied, so a cut-off font entry leaves the present font alone.
      for (int i = 0; i < 13; ++i) {
        const bool ok = i < 5 ? ReadNumber(tokens, at, -0x80000000LL, 0x7FFFFFFFLL, v[i]) : ReadNumber(tokens, at, 0, 255, v[i]);
        if (!ok) return;
      }
      // Rejoins the words split by Tokens: "Segoe" and "UI" become "Segoe UI". A run of several
      // spaces comes back as one.
      std::u16string face;
      while (at < tokens.size() && !IsKey(tokens[at])) {
        if (!face.empty()) face += u' ';
        face += tokens[at++];
      }
      if (at < tokens.size()) pending = tokens[at++];
      LOGFONTW lf{};
      lf.lfHeight = static_cast<LONG>(v[0]);
      lf.lfWidth = static_cast<LONG>(v[1]);
      lf.lfEscapement = static_cast<LONG>(v[2]);
      lf.lfOrientation = static_cast<LONG>(v[3]);
      lf.lfWeight = static_cast<LONG>(v[4]);
      BYTE* bytes[8] = {&lf.lfItalic, &lf.lfUnderline, &lf.lfStrikeOut, &lf.lfCharSet, &lf.lfOutPrecision,
                        &lf.lfClipPrecision, &lf.lfQuality, &lf.lfPitchAndFamily};
      for (int i = 0; i < 8; ++i) *bytes[i] = static_cast<BYTE>(v[5 + i]);
      // Shortens names to 31 characters; shorter ones keep their length. The structure was zeroed,
      // so the character after the copied name is its terminator.
      face.resize(std::min(face.size(), kMaxFaceName));
      std::copy(face.begin(), face.end(), lf.lfFaceName);
      SetFont(lf);
    } else if (key == u"TextColor" || key == u"BkColor") {
      if (!ReadNumber(tokens, at, 0, 0xFFFFFFFFLL, v[0])) return;
      (key == u"TextColor" ? m_textColor : m_bkColor) = static_cast<COLORREF>(v[0]);
    } else if (key == u"SiblingPos") {
      if (!ReadNumber(tokens, at, -0x80000000LL, 0x7FFFFFFFLL, v[0])) return;
      SetSiblingPos(static_cast<long>(v[0]));
    } else if (key == u"Place") {
      if (!ReadNumber(tokens, at, -0x80000000LL, 0x7FFFFFFFLL, v[0]) ||
          !ReadNumber(tokens, at, -0x80000000LL, 0x7FFFFFFFLL, v[1]))
        return;
      // A stored place fixes this node alone: its siblings have no position yet
      // while the map is being read, so they are neither placed nor reordered.
      const long dx = static_cast<long>(v[0]) - x, dy = static_cast<long>(v[1]) - y;
      x = static_cast<long>(v[0]);
      y = static_cast<long>(v[1]);
      m_placed = true;
      for (auto& child : m_children) m_control->Shift(child.get(), dx, dy);
    } else {
      return;
    }
  }
}

// Returns true only if the node ends up with a font of its own. The old font is freed first, so
// both a failed creation and a font equal to the level's leave the node using the level font.
bool CMindMapNode::SetFont(const LOGFONTW& font) {
  FreeOwnFont();
  HFONT made = CreateFontIndirectW(&font);
  m_control->RaiseRelayout();
  if (!made) return false;
  // Both descriptions are read back from font handles, so like is compared with like. Dropping an
  // equal font also keeps it out of the style text.
  if (SameFont(Describe(made), Describe(m_control->GetLevelFont(level)))) {
    DeleteObject(made);
    if (m_attached) m_control->Measure(this, false);
    return false;
  }
  m_ownFont = made;
  if (m_attached) m_control->Measure(this, false);
  return true;
}

void CMindMapNode::SetBold(bool bold) {
  // The description is a copy, so it stays valid when SetFont frees the font it came from. If the
  // result equals the level font, the node goes back to sharing that one.
  LOGFONTW lf = Describe(GetFont());
  lf.lfWeight = bold ? 700 : 400;
  SetFont(lf);
}

// Covers the font and colours only; sibling position and a fixed place are kept.
void CMindMapNode::ResetStyle() {
  FreeOwnFont();
  m_textColor = 0;
  m_bkColor = 0xFFFFFF;
  m_control->RaiseRelayout();
}

void CMindMapNode::SetTitle(const CString& title) {
  if (title == m_title) return;
  m_title = title;
  m_control->RaiseRelayout();
}

// ---- order among siblings and fixed places.

void CMindMapNode::SortSiblings() {
  if (!m_parent) return;
  auto& list = m_parent->m_children;
  // The sort is stable, so siblings with equal positions, such as several at 0, keep their present
  // order.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->m_siblingPos < b->m_siblingPos; });
}

// A nonzero position is stored and the parent's list is re-sorted, so callers must not be
// iterating over that list. Zero asks for a number after the last other sibling: if that one has
// 4, this node gets 5. If that one is itself unnumbered, or there is no other, the position stays
// as it was. This path does not sort; AddChild has already put the node at the end.
void CMindMapNode::SetSiblingPos(long position) {
  if (position != 0) {
    m_siblingPos = position;
    SortSiblings();
    return;
  }
  if (!m_parent) return;
  const auto& list = m_parent->m_children;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->get() == this) continue;
    if ((*it)->m_siblingPos != 0) m_siblingPos = (*it)->m_siblingPos + 1;
    return;
  }
}

// Moves the node with its subtree. From level 1 on, the siblings on the same side are also marked
// as placed, so WriteStyle records their coordinates too, and the drop point may change the order.
void CMindMapNode::PlaceAt(long newX, long newY) {
  const long dx = newX - x, dy = newY - y;
  x = newX;
  y = newY;
  m_placed = true;
  for (auto& child : m_children) m_control->Shift(child.get(), dx, dy);
  if (level >= 1 && m_parent) {
    for (auto& sibling : m_parent->m_children)
      if (sibling.get() != this && sibling->m_left == m_left) sibling->m_placed = true;
    MoveAmongSiblings(newX, newY);
  }
  m_control->RaiseRelayout();
  if (m_control->m_hWnd) InvalidateRect(m_control->m_hWnd, nullptr, TRUE);
}

// Needs a parent, which PlaceAt has checked. Only siblings on the same side are tested; a point in
// none of the tested areas leaves the order unchanged.
void CMindMapNode::MoveAmongSiblings(long px, long py) {
  auto& list = m_parent->m_children;
  std::vector<CMindMapNode*> side;
  for (auto& s : list)
    if (s.get() != this && s->m_left == m_left) side.push_back(s.get());
  if (side.empty()) return;
  // Left and top edges belong to the area, right and bottom edges do not, so a point on the border
  // of two stacked areas falls in just one.
  auto inside = [px, py](long l, long t, long r, long b) { return px >= l && px < r && py >= t && py < b; };
  CMindMapNode* before = nullptr;
  bool toEnd = false;
  bool found = false;
  for (size_t i = 0; i + 1 < side.size() && !found; ++i) {
    const CMindMapNode* r = side[i];
    const CMindMapNode* s = side[i + 1];
    // The area runs from the bottom of the upper box to the bottom of the lower one. With boxes 20
    // high at y 0 and 50, a drop at y 20 to 69 goes before the second.
    const long rb = r->y + r->boxHeight, sb = s->y + s->boxHeight;
    long l, rt;
    // On the right side the point must lie in the width both boxes share; on the left side the
    // span covering both is enough.
    if (!m_left) {
      l = std::max(r->x, s->x);
      rt = std::min(r->x + r->boxWidth, s->x + s->boxWidth);
    } else {
      l = std::min(r->x, s->x);
      rt = std::max(r->x + r->boxWidth, s->x + s->boxWidth);
    }
    if (inside(l, rb, rt, sb)) {
      before = side[i + 1];
      found = true;
    }
  }
  if (!found) {
    const CMindMapNode* f = side.front();
    // Above the first box, two box heights count: with y 100 and height 20, a drop at y 60 to 99
    // makes this node the first on its side.
    if (inside(f->x, f->y - 2 * f->boxHeight, f->x + f->boxWidth, f->y)) {
      before = side.front();
      found = true;
    }
  }
  if (!found) {
    // Below the last box, one box height counts: a bottom edge at 120 accepts y 120 to 139.
    const CMindMapNode* l = side.back();
    const long lb = l->y + l->boxHeight;
    if (inside(l->x, lb, l->x + l->boxWidth, lb + l->boxHeight)) {
      toEnd = true;
      found = true;
    }
  }
  if (!found) return;
  auto self = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
  // Ownership is taken out before the erase; otherwise erasing the entry would destroy this very
  // node. The target is looked up afterwards, because the erase invalidates iterators.
  std::unique_ptr<CMindMapNode> me = std::move(*self);
  list.erase(self);
  auto at = toEnd ? list.end() : std::find_if(list.begin(), list.end(), [before](const auto& p) { return p.get() == before; });
  list.insert(at, std::move(me));
  // Renumbers the whole list from 1, both sides together, so that a later SortSiblings reproduces
  // this order.
  long n = 1;
  for (auto& s : list) s->m_siblingPos = n++;
}

// ---- children.

void CMindMapNode::Attach(CMindMapNode* displayRoot, long newLevel) {
  m_attached = true;
  m_displayRoot = displayRoot;
  level = newLevel;
  for (auto& child : m_children) child->Attach(displayRoot, newLevel + 1);
}

// Gives null for a node at level 0, and for one whose chain of parents ends before level 1.
CMindMapNode* CMindMapNode::LevelOneAncestor() {
  CMindMapNode* n = this;
  while (n && n->level > 1) n = n->m_parent;
  return n && n->level == 1 ? n : nullptr;
}

// Takes ownership and returns a plain pointer for the caller's use. A null child or one made for
// another control is refused with null, and a refused child is destroyed. Under a detached parent
// the child is only linked and numbered; level and display root follow when Attach reaches it.
CMindMapNode* CMindMapNode::AddChild(std::unique_ptr<CMindMapNode> child) {
  if (!child || child->m_control != m_control) return nullptr;
  m_control->ForgetNodes();
  CMindMapNode* added = child.get();
  added->m_parent = this;
  m_children.push_back(std::move(child));
  if (m_attached) {
    added->Attach(m_displayRoot, level + 1);
    m_control->RaiseRelayout();
    if (level >= 1) {
      if (CMindMapNode* a = LevelOneAncestor()) {
        long& total = a->m_left ? m_control->m_leftTotal : m_control->m_rightTotal;
        added->m_left = a->m_left;
        // The old height leaves the total before measuring and the new one enters after. With a
        // total of 300 and a branch growing from 80 to 100, it goes 300, 220, 320.
        total -= a->subtreeHeight;
        m_control->Measure(a, true);
        total += a->subtreeHeight;
      }
    } else {
      m_control->Measure(added, true);
      // Under a level 0 parent, the new branch goes to the side with the smaller total, and a tie
      // goes right. It must be measured first, as its height is then added to that side.
      added->m_left = m_control->m_leftTotal < m_control->m_rightTotal;
      (added->m_left ? m_control->m_leftTotal : m_control->m_rightTotal) += added->subtreeHeight;
    }
  }
  // Comes after the insertion because the number is derived from the parent's list.
  added->SetSiblingPos(0);
  return added;
}

void CMindMapNode::RemoveChild(CMindMapNode* child) {
  auto it = std::find_if(m_children.begin(), m_children.end(), [child](const auto& p) { return p.get() == child; });
  if (it != m_children.end()) RemoveChildAt(static_cast<size_t>(it - m_children.begin()));
}

void CMindMapNode::RemoveChildAt(size_t index) {
  if (index >= m_children.size()) return;
  m_control->ForgetNodes();
  // Keeps the removed node alive until the function returns, since its side and height are still
  // needed below. Afterwards pointers to it or its descendants are dangling.
  std::unique_ptr<CMindMapNode> gone = std::move(m_children[index]);
  m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
  if (!m_attached) return;
  m_control->RaiseRelayout();
  if (level >= 1) {
    if (CMindMapNode* a = LevelOneAncestor()) {
      long& total = a->m_left ? m_control->m_leftTotal : m_control->m_rightTotal;
      total -= a->subtreeHeight;
      m_control->Measure(a, true);
      total += a->subtreeHeight;
    }
  } else {
    (gone->m_left ? m_control->m_leftTotal : m_control->m_rightTotal) -= gone->subtreeHeight;
  }
}

// ---- items.

bool CMindMapNode::AddItem(const CMindMapItem& item) {
  // The image must exist in the chosen list: with 5 images, indexes 0 to 4 pass. A refused item
  // changes nothing.
  HIMAGELIST list = m_control->GetImageList(item.imageList);
  if (!list || item.image < 0 || item.image >= ImageList_GetImageCount(list)) return false;
  m_control->ForgetNodes();
  // Items on the left side are stored in reverse order of adding: A then B gives B, A.
  if (m_left) m_items.push_front(item);
  else m_items.push_back(item);
  m_control->RaiseRelayout();
  m_control->Measure(this, false);
  return true;
}

bool CMindMapNode::AddItem(long image, long articleId, const CString& text, long imageList) {
  CMindMapItem item;
  item.image = image;
  item.articleId = articleId;
  item.text = text;
  item.imageList = imageList;
  return AddItem(item);
}

bool CMindMapNode::RemoveItemAt(size_t index) {
  if (index >= m_items.size()) return false;
  m_control->ForgetNodes();
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
  if (m_attached) {
    m_control->Measure(this, true);
    m_control->RaiseRelayout();
  }
  return true;
}

void CMindMapNode::ClearItems() {
  m_control->ForgetNodes();
  m_items.clear();
  if (m_attached) {
    m_control->Measure(this, true);
    m_control->RaiseRelayout();
  }
}

// Returns the first match and refreshes its position to its current index. The pointer refers into
// the item list, so it must not be kept across adding or removing items.
CMindMapItem* CMindMapNode::FindItem(long articleId) {
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].articleId != articleId) continue;
    m_items[i].position = static_cast<long>(i);
    return &m_items[i];
  }
  return nullptr;
}

// ---- expansion.

void CMindMapNode::Expand() {
  std::vector<size_t> moved;
  const HWND control = m_control->m_hWnd;
  const HWND parent = control ? ::GetParent(control) : nullptr;
  for (size_t i = 0; i < m_items.size(); ++i) {
    NMMINDMAPITEMNODE nm{};
    nm.hdr.hwndFrom = control;
    nm.hdr.idFrom = control ? static_cast<UINT_PTR>(GetDlgCtrlID(control)) : 0;
    nm.hdr.code = MMN_GETITEMNODE;
    nm.node = this;
    nm.item = static_cast<long>(i);
    if (parent && SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) != 0) continue;
    if (nm.stop) break;
    if (!nm.text) continue;
    auto child = std::make_unique<CMindMapNode>(CString(nm.text), m_control, m_items[i].articleId);
    // Marks the child as made from an item, which is how Collapse later tells it from ordinary
    // children.
    child->m_itemNode = true;
    CMindMapNode* made = AddChild(std::move(child));
    if (!made) continue;
    if (nm.bold) made->SetBold(true);
    if (nm.makeItem) {
      made->AddItem(m_items[i]);
      if (nm.move) {
        made->m_carriesItem = true;
        // Removal waits until the loop is over, so that the indexes sent to the parent window keep
        // their meaning.
        moved.push_back(i);
      }
    }
  }
  // Goes from the highest index down: with 1 and 3 recorded, removing 3 first leaves 1 pointing at
  // the right item.
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) RemoveItemAt(*it);
  m_expanded = true;
}

void CMindMapNode::Collapse() {
  // The carried items go back in their former order: appended on the right side,
  // put in front (last first) on the left side.
  std::vector<CMindMapItem> carried;
  for (const auto& child : m_children)
    if (child->m_itemNode && child->m_carriesItem) carried.insert(carried.end(), child->m_items.begin(), child->m_items.end());
  if (m_left) std::reverse(carried.begin(), carried.end());
  for (const CMindMapItem& item : carried) AddItem(item);
  // Counting down keeps the indexes still to be visited valid after each removal.
  for (size_t i = m_children.size(); i-- > 0;)
    if (m_children[i]->m_itemNode) RemoveChildAt(i);
  m_expanded = false;
}

// ---------------------------------------------------------------- selected parts

bool CMindMapNode::IsPartSelected(long part) const {
  return std::find(m_selectedParts.begin(), m_selectedParts.end(), part) != m_selectedParts.end();
}

// A part is listed once at most, but selecting it again still moves the cursor to it.
void CMindMapNode::SelectPart(long part) {
  if (!IsPartSelected(part)) m_selectedParts.push_back(part);
  m_cursor = part;
}

void CMindMapNode::DeselectPart(long part) {
  m_selectedParts.erase(std::remove(m_selectedParts.begin(), m_selectedParts.end(), part), m_selectedParts.end());
  // The cursor returns to the marker only when the last selected part is gone.
  if (m_selectedParts.empty()) m_cursor = kMindMapPartMarker;
}

void CMindMapNode::ClearParts() {
  m_selectedParts.clear();
  m_cursor = kMindMapPartMarker;
}

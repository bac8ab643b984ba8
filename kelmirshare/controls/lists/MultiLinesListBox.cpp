// The multi-line list box's data model, columns, rows, cells, selection and layout
// (see MultiLinesListBox.h).
#include "kelmirshare/controls/lists/MultiLinesListBox.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/text/Codec.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/ControlStore.h"

namespace {

constexpr int kEmptyTextId = 2119;
constexpr int kMinButtonHeaderHeight = 20;
constexpr int kMinFittedWidth = 15;

using Impl = CMultiLinesListBoxImpl;

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// Where the first carriage return or line feed from `from` on stands (the size when
// none), found eight characters at a time.
size_t LineEnd(std::u16string_view view, size_t from) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi16(u'\r'), lf = _mm_set1_epi16(u'\n');
  // Runs only while eight whole units remain, so the load never reads past the view; the plain
  // loop below finishes the last zero to seven.
  for (; from + 8 <= view.size(); from += 8) {
    const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(view.data() + from));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(run, cr), _mm_cmpeq_epi16(run, lf)));
    // The mask has two bits per character. A break at index 2 of the run sets bits 4 and 5, so the
    // count of trailing zeros is 4 and half of it gives 2.
    if (hits != 0) return from + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits))) / 2;
  }
#endif
  while (from < view.size() && !IsLineBreak(view[from])) ++from;
  return from;
}

// The text without empty or blank lines, joined by line feeds. A text of one line
// that is not blank is taken over as it is.
CString MakePreview(std::u16string&& text) {
  const std::u16string_view view = text;
  auto lineEnd = [&view](size_t from) { return LineEnd(view, from); };
  auto blank = [](std::u16string_view line) {
    return std::all_of(line.begin(), line.end(), [](char16_t c) { return kel::IsSpace(c); });
  };
  // The usual one-line text is moved through without a copy. The view points into that text and
  // must not be used after this line.
  if (lineEnd(0) == view.size() && !blank(view)) return CString(std::move(text));
  std::u16string out;
  size_t start = 0;
  // A start equal to the size is still valid for substr and yields an empty last line; one past it
  // would throw, and there the loop ends. "a\r\n\nb" splits into "a", "", "" and "b" and comes out
  // as "a\nb": the empty piece between \r and \n is dropped like any blank line.
  while (start <= view.size()) {
    const size_t end = lineEnd(start);
    const std::u16string_view line = view.substr(start, end - start);
    if (!blank(line)) {
      if (!out.empty()) out += u'\n';
      out += line;
    }
    start = end + 1;
  }
  return CString(std::move(out));
}

// Whether the text has a line that is not blank (its preview is not empty).
bool HasShownLine(std::u16string_view text) {
  // Gives the answer MakePreview would lead to without building the string; SetText keeps it, so
  // GetPreviewText can skip rows with nothing to show.
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return !IsLineBreak(c) && !kel::IsSpace(c); });
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// ---- images

CMLImage::CMLImage(int image, long data, const CString& text)
    : m_image(image), m_data(data == -1 ? image : data), m_text(text) {}
CMLImage::CMLImage(int image, const CString& text, int imageList, bool enabled)
    : m_image(image), m_imageList(imageList), m_data(image), m_text(text), m_enabled(enabled) {}
void CMLImage::clear() {
  m_image = -1;
  m_data = -1;
  m_imageList = 0;
}

CMLImages::CMLImages(int blanks) { AddBlankImage(blanks); }
CMLImages::CMLImages(int blanks, const CMLImage& image) {
  AddBlankImage(blanks);
  push_back(image);
}
CMLImages::CMLImages(const CMLImage& a, const CMLImage& b) {
  push_back(a);
  push_back(b);
}
void CMLImages::AddBlankImage(int n) {
  for (int i = 0; i < n; ++i) push_back(CMLImage());
}
const CMLImage* CMLImages::FindImageByData(long data) const {
  // The first match wins when several images share the data. The pointer refers into this set and
  // holds only until the set changes.
  for (const CMLImage& i : *this)
    if (i.m_data == data) return &i;
  return nullptr;
}

// ---- cells

void Impl::CCellText::Assign(std::u16string_view text) {
  // The old buffer goes first, so the text passed in must not be a view of this same cell. An
  // empty text keeps no buffer at all, which View reads back as empty.
  m_chars.reset();
  if (text.empty()) return;
  const auto length = static_cast<uint32_t>(text.size());
  m_chars = std::make_unique_for_overwrite<char16_t[]>(kHead + text.size() + 1);
  // The length is stored in front of the characters, split over two 16-bit units with the low half
  // first: 70000 is 0x11170, kept as 0x1170 and 1. View joins them the same way, so both must
  // change together.
  m_chars[0] = static_cast<char16_t>(length & 0xFFFF);
  m_chars[1] = static_cast<char16_t>(length >> 16);
  std::copy(text.begin(), text.end(), m_chars.get() + kHead);
  m_chars[kHead + text.size()] = 0;
}

std::u16string_view Impl::CCellText::View() const {
  if (!m_chars) return {};
  const uint32_t length = static_cast<uint32_t>(m_chars[0]) | (static_cast<uint32_t>(m_chars[1]) << 16);
  return std::u16string_view(m_chars.get() + kHead, length);
}

// Extra is owned by one cell, so a copy gets its own; otherwise a later SetPrefix on one would
// change the other.
Impl::CColumn::CColumn(const CColumn& other)
    : CMLImages(other),
      m_text(other.m_text),
      m_number(other.m_number),
      m_long(other.m_long),
      m_extra(other.m_extra ? std::make_unique<Extra>(*other.m_extra) : nullptr) {}
Impl::CColumn& Impl::CColumn::operator=(const CColumn& other) {
  // The temporary is an rvalue, so this line picks the move assignment. It needs that overload to
  // exist: without it the copy assignment would call itself endlessly.
  if (this != &other) *this = CColumn(other);
  return *this;
}
Impl::CStyleText Impl::CColumn::GetPrefix() const { return m_extra ? m_extra->prefix : CStyleText(); }
void Impl::CColumn::SetPrefix(const CStyleText& prefix) {
  if (!m_extra) m_extra = std::make_unique<Extra>();
  m_extra->prefix = prefix;
}
void Impl::CColumn::ClearPrefix() {
  if (m_extra) m_extra->prefix = CStyleText();
}
// Extra is made only when there is something to hold: setting Plain on a cell without one
// allocates nothing, while an existing one is overwritten.
void Impl::CColumn::SetStyle(long style) {
  if (m_extra)
    m_extra->style = style;
  else if (style != Plain)
    (m_extra = std::make_unique<Extra>())->style = style;
}
// As with the style, an empty second text does not create Extra but does clear the text in one
// that exists.
void Impl::CColumn::SetText2(const CString& text) {
  if (m_extra)
    m_extra->text2 = text;
  else if (!text.IsEmpty())
    (m_extra = std::make_unique<Extra>())->text2 = text;
}

// ---- rows

// ---- a row's text

void Impl::CRowText::Assign(std::u16string_view text) {
  // As in CCellText, the old bytes go first, so the text must not be a view into them, and empty
  // text keeps no buffer.
  m_bytes.reset();
  if (text.empty()) return;
  // The first pass adds up the UTF-8 size and the second writes it. Both must sort each unit into
  // the same case, or the writes would run past the buffer allocated between them.
  size_t size = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) size += 1;
    else if (c < 0x800) size += 2;
    else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) size += 4, ++i;
    else size += 3;
  }
  const uint32_t length = static_cast<uint32_t>(size);
  m_bytes = std::make_unique_for_overwrite<char[]>(sizeof length + size);
  // The byte count sits in the first four bytes of a char buffer; memcpy reads and writes it
  // without asking for any alignment.
  std::memcpy(m_bytes.get(), &length, sizeof length);
  auto* out = reinterpret_cast<unsigned char*>(m_bytes.get() + sizeof length);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = text[i];
    if (c < 0x80) {
      *out++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. The
      // increment inside the expression also steps over the low half.
      const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
      *out++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
      *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
      // Any other unit, a surrogate without its partner too, as three bytes.
      *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
}

std::u16string Impl::CRowText::Get() const {
  std::u16string text;
  if (!m_bytes) return text;
  uint32_t length = 0;
  std::memcpy(&length, m_bytes.get(), sizeof length);
  const auto* in = reinterpret_cast<const unsigned char*>(m_bytes.get() + sizeof length);
  const auto* end = in + length;
  // Every UTF-16 unit took at least one byte, so the byte count is enough room and the string does
  // not grow while decoding.
  text.reserve(length);
  while (in < end) {
    // The lead byte alone tells the length of the sequence. Nothing is checked, as the bytes are
    // taken to be what Assign wrote; a lone surrogate, stored as three bytes, comes back as the
    // same unit.
    const uint32_t b = *in;
    if (b < 0x80) {
      text += static_cast<char16_t>(b);
      in += 1;
    } else if (b < 0xE0) {
      text += static_cast<char16_t>(((b & 0x1F) << 6) | (in[1] & 0x3F));
      in += 2;
    } else if (b < 0xF0) {
      text += static_cast<char16_t>(((b & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
      in += 3;
    } else {
      const uint32_t cp = ((b & 0x07) << 18) | ((in[1] & 0x3F) << 12) | ((in[2] & 0x3F) << 6) | (in[3] & 0x3F);
      // The reverse of the pair arithmetic in Assign: 0x1F600 less 0x10000 is 0xF600, whose upper
      // part 0x3D gives D83D and whose low ten bits 0x200 give DE00.
      text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      in += 4;
    }
  }
  return text;
}

// ---- rows

Impl::CItem::CItem(const CString& text, long data, const CString& tooltip, short level, COLORREF bk, bool preview)
    : m_data(data), m_level(level), m_bk(bk) {
  if (preview) m_flags |= F_PREVIEW;
  SetTooltip(tooltip);
  SetText(text);
}
// The picture is a COM reference held as a plain pointer, so it has to be released by hand.
Impl::CItem::~CItem() { DropThumbnail(); }

void Impl::CItem::SetText(const CString& text) {
  m_text.Assign(text.View());
  // Kept in step with the text here, so that asking whether a row has a preview needs no decoding.
  m_hasPreview = HasShownLine(text.View());
  // -1 marks the height as not measured; the old one belonged to the old text.
  m_textHeight = -1;
}

// Decoded and joined anew on each call, as the row stores only the full text. Callers that need it
// repeatedly should keep the result.
CString Impl::CItem::GetPreviewText() const { return m_hasPreview ? MakePreview(m_text.Get()) : CString(); }

Impl::CItem::Extra& Impl::CItem::Extras() {
  if (!m_extra) m_extra = std::make_unique<Extra>();
  return *m_extra;
}

void Impl::CItem::SetTooltip(const CString& tooltip) {
  // A row without a tooltip makes no Extra for it, but an empty tooltip does replace one set
  // earlier.
  if (m_extra || !tooltip.IsEmpty()) Extras().tooltip = tooltip;
}

Impl::CColumn* Impl::CItem::Cell(int column) {
  // A negative column is the only case that gives null. Any other one makes the missing cells up
  // to it, and that growth can move the cells and leave pointers from earlier calls dangling.
  if (column < 0) return nullptr;
  if (column >= static_cast<int>(m_cells.size())) {
    // Exactly the cells asked for: a row's cells are made once, column by column, and
    // a doubled capacity would stay unused in every row of a long list.
    m_cells.reserve(static_cast<size_t>(column) + 1);
    m_cells.resize(static_cast<size_t>(column) + 1);
  }
  return &m_cells[static_cast<size_t>(column)];
}
const Impl::CColumn* Impl::CItem::FindCell(int column) const {
  // Unlike Cell, this never grows the row, so it can serve const callers, and a missing cell gives
  // null.
  return HasCell(column) ? &m_cells[static_cast<size_t>(column)] : nullptr;
}

void Impl::CItem::SetItemValue(int column, const CString& text, const CString& text2) {
  if (CColumn* c = Cell(column)) {
    c->m_text.m_text = text;
    c->SetText2(text2);
  }
}
void Impl::CItem::SetItemValue(int column, double number, const CString& text) {
  if (CColumn* c = Cell(column)) {
    c->m_number = number;
    c->m_text.m_text = text;
  }
}
void Impl::CItem::SetItemValue(int column, double number) {
  // The number is taken as a CDateTime value, so the cell shows a formatted date while m_number
  // keeps the raw value.
  SetItemValue(column, number, CString(CDateTime(number).Format()));
}
void Impl::CItem::SetItemValue(int column, long value, const CString& text) {
  if (CColumn* c = Cell(column)) {
    c->m_long = value;
    c->m_text.m_text = text;
  }
}
void Impl::CItem::SetItemValue(int column, const CMLImage& image) {
  if (CColumn* c = Cell(column)) {
    // The cell's images are replaced, not added to; an image of -1 leaves the cell with none. Use
    // AddImage to append.
    c->clear();
    if (image.m_image != -1) c->push_back(image);
  }
}
void Impl::CItem::SetItemValue(int column, const CMLImages& images) {
  // Only the image part of the cell is assigned, through the base class, so its text, number and
  // style stay.
  if (CColumn* c = Cell(column)) static_cast<CMLImages&>(*c) = images;
}
void Impl::CItem::SetItemValue(int column, const CString& text, const CMLImages& images) {
  // The empty second text also clears any text2 the cell held.
  SetItemValue(column, text, CString());
  SetItemValue(column, images);
}
int Impl::CItem::AddImage(int column, const CMLImage& image) {
  CColumn* c = Cell(column);
  if (!c) return -1;
  c->push_back(image);
  // The index of the image within its cell, not an image-list index.
  return static_cast<int>(c->size()) - 1;
}
CString Impl::CItem::GetItemValue(int column) {
  // Reading goes through Cell too, so asking for a column the row does not have yet makes empty
  // cells up to it.
  CColumn* c = Cell(column);
  return c ? c->m_text.m_text : CString();
}
void Impl::CItem::GetItemValue(int column, CMLImage& image) {
  CColumn* c = Cell(column);
  image = (c && !c->empty()) ? c->front() : CMLImage();
}
bool Impl::CItem::RemoveImageByData(int column, long data) {
  CColumn* c = Cell(column);
  if (!c) return false;
  for (auto it = c->begin(); it != c->end(); ++it)
    if (it->m_data == data) {
      // Only the first match goes, and the return follows at once because erasing invalidates the
      // iterator.
      c->erase(it);
      return true;
    }
  return false;
}
const CMLImage* Impl::CItem::FindImageByData(int column, long data) {
  CColumn* c = Cell(column);
  return c ? c->FindImageByData(data) : nullptr;
}
void Impl::CItem::SetBkColor(int column, COLORREF colour) {
  if (CColumn* c = Cell(column)) c->m_text.m_clrBk = colour;
}
COLORREF Impl::CItem::GetBkColor(int column) {
  CColumn* c = Cell(column);
  return c ? c->m_text.m_clrBk : m_DefClrBackGorund;
}
void Impl::CItem::SetItemTextColor(int column, COLORREF colour) {
  if (CColumn* c = Cell(column)) c->m_text.m_clrText = colour;
}
void Impl::CItem::SetItemTextPrfx(int column, const CStyleText& prefix) {
  if (CColumn* c = Cell(column)) c->SetPrefix(prefix);
}
Impl::CStyleText Impl::CItem::GetTextPrfx(int column) {
  CColumn* c = Cell(column);
  return c ? c->GetPrefix() : CStyleText();
}
bool Impl::CItem::IsTextPrfxSet(int column) {
  CColumn* c = Cell(column);
  const CStyleText* prefix = c ? c->FindPrefix() : nullptr;
  // A prefix whose text is empty counts as not set, which is also the state ClearTextPrfx leaves
  // behind.
  return prefix && !prefix->m_text.IsEmpty();
}
void Impl::CItem::ClearTextPrfx(int column) {
  if (CColumn* c = Cell(column)) c->ClearPrefix();
}
void Impl::CItem::SetItemStyle(int column, long style) {
  if (CColumn* c = Cell(column)) c->SetStyle(style);
}
long Impl::CItem::GetItemStyle(int column) {
  CColumn* c = Cell(column);
  return c ? c->GetStyle() : long{CColumn::Plain};
}

void Impl::CItem::SetThumbnailFile(const CString& path) {
  // The picture loaded from the old file is released before the path changes, so the next
  // GetThumbnail loads the new one.
  DropThumbnail();
  if (!path.IsEmpty() || m_extra) Extras().thumb.file = path;
  // The row's height is open again, since it may depend on the thumbnail.
  m_textHeight = -1;
}
const CString& Impl::CItem::GetThumbnailFile() const {
  static const CString none;
  return m_extra ? m_extra->thumb.file : none;
}
void Impl::CItem::DropThumbnail() {
  if (!m_extra) return;
  Thumbnail& t = m_extra->thumb;
  if (t.picture) t.picture->Release();
  // The file stays: only what was loaded from it goes.
  t = Thumbnail{t.file};
}

LPPICTURE Impl::CItem::GetThumbnail() {
  if (!m_extra) return nullptr;
  Thumbnail& t = m_extra->thumb;
  // One attempt per file: once tried is set, a failed load returns null from here instead of
  // reading the file again on every call. DropThumbnail resets it. The returned pointer is the
  // row's own reference, and callers must not release it.
  if (t.picture || t.tried || t.file.IsEmpty()) return t.picture;
  t.tried = true;
  // OleLoadPicturePath reads local files only (a path or a file: URL): a thumbnail
  // named by a web address never causes a download while the list paints.
  void* out = nullptr;
  if (FAILED(OleLoadPicturePath(t.file.GetString(), nullptr, 0, 0, IID_IPicture, &out)) || !out) return nullptr;
  auto* pict = static_cast<LPPICTURE>(out);
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  pict->get_Width(&w);
  pict->get_Height(&h);
  // A picture without an extent would divide by zero in the scale below.
  if (w <= 0 || h <= 0) {
    pict->Release();
    return nullptr;
  }
  // The smaller ratio fits the picture into 128 by 64 pixels and keeps its proportions. A 4096 by
  // 1024 picture has ratios 0.03125 and 0.0625 and is drawn at 128 by 32. Small pictures are
  // enlarged by the same rule.
  const float scale = std::min(128.0f / static_cast<float>(w), 64.0f / static_cast<float>(h));
  t.picture = pict;
  t.width = w;
  t.height = h;
  t.drawWidth = static_cast<int>(static_cast<float>(w) * scale);
  t.drawHeight = static_cast<int>(static_cast<float>(h) * scale);
  return t.picture;
}

void Impl::CSelItems::GetCIDs(std::vector<long>& ids) const {
  ids.clear();
  for (const CSelItem& s : *this) ids.push_back(s.m_data);
}

// ---- the control

ATL::CWndClassInfo& Impl::GetWndClassInfo() {
  // No class background brush (every pixel is drawn), the arrow cursor.
  static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), CS_DBLCLKS, ATL::detail::StartWindowProc, 0, 0, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, u"VYX_MultiLinesListBox", nullptr},
                                  nullptr, nullptr, MAKEINTRESOURCEW(32512), TRUE, 0, u""};
  return wc;
}

Impl::CMultiLinesListBoxImpl()
    : m_list(WC_LISTBOXW, &m_ownMaps, 1),
      m_header(WC_HEADERW, &m_ownMaps, 2),
      m_clrBk(m_DefClrBackGorund),
      m_emptyText(CStringResArray(kEmptyTextId)[0]),
      m_drag(new CMultiLinesListBoxDrag) {}

Impl::~CMultiLinesListBoxImpl() {
  // The window has to go while the members still exist: OnDestroy frees the column objects and
  // rows through the header and the list.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  if (m_listTip.m_hWnd && ::IsWindow(m_listTip.m_hWnd)) m_listTip.DestroyWindow();
  if (m_headerTip.m_hWnd && ::IsWindow(m_headerTip.m_hWnd)) m_headerTip.DestroyWindow();
  if (m_brushBk) DeleteObject(m_brushBk);
  delete m_drag;
}

void Impl::_Init() {
  DWORD listStyle = m_listStyle | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_VSCROLL | WS_TABSTOP;
  // Fitted columns fill the width of the list, so there is nothing to scroll sideways.
  if (!(m_intStyle & IS_FITCOLUMNS)) listStyle |= WS_HSCROLL;
  m_list.Create(m_hWnd, nullptr, nullptr, listStyle);
  for (WTL::CToolTipCtrl* tip : {&m_listTip, &m_headerTip}) {
    tip->Create(m_hWnd, tip == &m_listTip ? TTS_BALLOON : 0, WS_EX_TOPMOST);
    ::SetWindowPos(tip->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    tip->SetDelayTime(TTDT_RESHOW, 20000);
    tip->SetDelayTime(TTDT_AUTOPOP, 30000);
    tip->SetMaxTipWidth(300);
  }
  m_header.Create(m_hWnd, nullptr, nullptr, m_headerStyle | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
  // Comes after both child windows exist, because it sends them their fonts; the layout then
  // places them.
  _SettingChange();
  UpdateLayout();
}

void Impl::_SettingChange() {
  // The fonts are made on the first call only; later calls send the same ones again and reread the
  // colours.
  if (!m_fontListBox) {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = 500;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0);
    LOGFONTW lf = ncm.lfMessageFont;
    m_fontHeader = CreateFontIndirectW(&lf);
    m_fontListBox = CreateFontIndirectW(&lf);
    // One LOGFONT is changed step by step, so the order of these calls decides each font: bold,
    // bold italic, italic (weight 0 is the default weight), then underlined with the italic taken
    // off.
    lf.lfWeight = 700;
    m_fontListBoxBold = CreateFontIndirectW(&lf);
    lf.lfItalic = TRUE;
    m_fontListBoxItBld = CreateFontIndirectW(&lf);
    lf.lfWeight = 0;
    m_fontListBoxItalic = CreateFontIndirectW(&lf);
    lf.lfItalic = FALSE;
    lf.lfUnderline = TRUE;
    m_fontListBoxUnderline = CreateFontIndirectW(&lf);
  }
  m_header.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_fontHeader), TRUE);
  m_list.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_fontListBox), TRUE);
  m_clrBk = m_DefClrBackGorund;
  m_clrDisabled = GetSysColor(COLOR_GRAYTEXT);
  m_clrSelFocus = GetSysColor(COLOR_HIGHLIGHT);
  m_clrSelNoFocus = GetSysColor(COLOR_INACTIVEBORDER);
  m_clrSelText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  _CalcStatItemHeight();
  Invalidate();
}

LRESULT Impl::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  LRESULT r = DefWindowProc(WM_CREATE, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam);
  _Init();
  return r;
}

LRESULT Impl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // WM_DESTROY reaches a parent before its children are destroyed, so the header can still be
  // asked for the column objects its items point to. Later they could not be found and freed.
  DeleteAllColumns();
  if (m_editor) OnEndLabelEdit(WM_ENDLABELEDIT, TRUE, 0, handled);
  handled = FALSE;
  return 0;
}

LRESULT Impl::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  // The layout goes first, because FitColumns works from the client width the list has after it.
  UpdateLayout();
  if (m_intStyle & IS_FITCOLUMNS) FitColumns();
  return 0;
}

LRESULT Impl::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_list.m_hWnd) ::SetFocus(m_list.m_hWnd);
  return 0;
}

LRESULT Impl::OnSettingChange(UINT, WPARAM, LPARAM, BOOL&) {
  _SettingChange();
  return 0;
}

LRESULT Impl::OnCtlColorListBox(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Without a colour from SetBkColor there is no brush, and the message is passed on for the
  // default handling.
  if (!m_brushBk) {
    handled = FALSE;
    return 0;
  }
  return reinterpret_cast<LRESULT>(m_brushBk);
}

void Impl::ShowHeader(bool show) {
  // Stored even before the header exists; UpdateLayout reads it when _Init lays out the windows.
  m_showHeader = show;
  if (m_header.m_hWnd) {
    ::ShowWindow(m_header.m_hWnd, show ? SW_SHOW : SW_HIDE);
    UpdateLayout();
  }
}

void Impl::SetBkColor(COLORREF colour) {
  m_clrBk = colour;
  // The control owns its brush: the old one is deleted here and the last one in the destructor.
  if (m_brushBk) DeleteObject(m_brushBk);
  m_brushBk = CreateSolidBrush(colour);
}

void Impl::SetImageList(HIMAGELIST items, HIMAGELIST header) {
  // Starts the lists over with this one at index 0 and drops any that AddImageList added, so call
  // this first. The next AddImageList then returns 1. Lists are only referred to here, never
  // destroyed.
  m_imageLists.assign(1, items);
  if (m_header.m_hWnd) m_header.SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(header));
  _CalcStatItemHeight();
}

int Impl::AddImageList(HIMAGELIST list) {
  if (!list) return -1;
  m_imageLists.push_back(list);
  return static_cast<int>(m_imageLists.size()) - 1;
}

HIMAGELIST Impl::_ImageList(int index) const {
  // An index out of range gives null, so the icon sizes below come out as 0 when no list is set.
  return index >= 0 && index < static_cast<int>(m_imageLists.size()) ? m_imageLists[static_cast<size_t>(index)]
                                                                      : nullptr;
}
int Impl::_IconWidth() const {
  int cx = 0, cy = 0;
  if (HIMAGELIST l = _ImageList(0)) ImageList_GetIconSize(l, &cx, &cy);
  return cx;
}
int Impl::_IconHeight() const {
  int cx = 0, cy = 0;
  if (HIMAGELIST l = _ImageList(0)) ImageList_GetIconSize(l, &cx, &cy);
  return cy;
}

BOOL Impl::EnableWindow(bool enable) {
  if (m_header.m_hWnd) ::EnableWindow(m_header.m_hWnd, enable);
  if (m_list.m_hWnd) ::EnableWindow(m_list.m_hWnd, enable);
  // As with the Win32 call, the result tells whether the control was disabled before, not whether
  // this call worked.
  return ::EnableWindow(m_hWnd, enable);
}

void Impl::Invalidate() {
  for (HWND h : {m_list.m_hWnd, m_header.m_hWnd, m_hWnd})
    if (h) ::InvalidateRect(h, nullptr, TRUE);
}

void Impl::InvalidateItem(int row) {
  if (!m_list.m_hWnd || row < 0) return;
  // A row above the first shown one or past the last that can show (every row is at
  // least the first line high) is not on screen: nothing to paint again.
  RECT client{};
  ::GetClientRect(m_list.m_hWnd, &client);
  // While m_steadyViews is above zero, the top index is asked once and reused for many rows.
  // Otherwise it is asked on each call and forgotten again just below.
  if (m_steadyViews == 0 || m_steadyTop < 0) m_steadyTop = static_cast<int>(m_list.SendMessage(LB_GETTOPINDEX));
  const int top = m_steadyTop;
  if (m_steadyViews == 0) m_steadyTop = -1;
  // With a view 200 pixels high and m_H at 20, rows up to top + 11 go on to the exact sum; the
  // extra one covers a row cut off at the bottom.
  if (row < top || row > top + (client.bottom - client.top) / std::max(1, m_H) + 1) return;
  // The rows above it are summed down to the bottom of the view only: a row's height
  // may still be open (its wrapped text not measured), and a row out of view is not
  // measured for the sake of another.
  int y = client.top;
  for (int above = top; above < row; ++above) {
    const LRESULT h = m_list.SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(above));
    // The list box does not know rows still waiting for _ListRows; for those it answers LB_ERR and
    // there is nothing on screen to repaint.
    if (h == LB_ERR) return;
    y += static_cast<int>(h);
    if (y >= client.bottom) return;
  }
  const LRESULT h = m_list.SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(row));
  if (h == LB_ERR) return;
  RECT rc{client.left, y, client.right, y + static_cast<int>(h)};
  ::InvalidateRect(m_list.m_hWnd, &rc, FALSE);
}

void Impl::UpdateLayout() {
  RECT client{};
  // A control without a window or with no area keeps its old layout; the next WM_SIZE comes back
  // here.
  if (!m_hWnd || !GetClientRect(m_hWnd, &client) || IsRectEmpty(&client)) return;
  if (m_showHeader && m_header.m_hWnd) {
    RECT rc = client;
    WINDOWPOS wp{};
    HDLAYOUT layout{&rc, &wp};
    // The header fills wp with the place it wants in rc, and the list gets the rest below.
    m_header.SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    if (wp.cy < kMinButtonHeaderHeight && (m_header.GetStyle() & HDS_BUTTONS)) wp.cy = kMinButtonHeaderHeight;
    ::SetWindowPos(m_header.m_hWnd, nullptr, wp.x, wp.y, wp.cx, wp.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(m_list.m_hWnd, nullptr, client.left, wp.y + wp.cy, client.right - client.left,
                   std::max<int>(0, client.bottom - (wp.y + wp.cy)), SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (m_list.m_hWnd) {
    ::SetWindowPos(m_list.m_hWnd, nullptr, client.left, client.top, client.right - client.left,
                   client.bottom - client.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  _CalcColumnWidth();
  _RecalcItemsHeight();
}

void Impl::RecalcScrollBars() {
  if (!m_previewMode || !m_list.m_hWnd || !::IsWindowVisible(m_hWnd)) return;
  RECT rc{};
  ::GetWindowRect(m_list.m_hWnd, &rc);
  POINT tl{rc.left, rc.top};
  ::ScreenToClient(m_hWnd, &tl);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  m_list.SendMessage(WM_SETREDRAW, FALSE);
  ::SetWindowPos(m_list.m_hWnd, nullptr, tl.x, tl.y, w, std::max(0, h - 1), SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(m_list.m_hWnd, nullptr, tl.x, tl.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  m_list.SendMessage(WM_SETREDRAW, TRUE);
  Invalidate();
}

bool Impl::_CalcColumnWidth() {
  std::vector<RECT> rects;
  int total = 0;
  const int n = GetColumnCount();
  for (int i = 0; i < n; ++i) {
    RECT rc{};
    m_header.SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc));
    rects.push_back(rc);
    total += rc.right - rc.left;
  }
  // The sizes are compared before the rectangles, as std::equal would otherwise read past the end
  // of the shorter vector. An unchanged layout returns false and leaves the stored rectangles
  // alone.
  const bool same = total == m_W && rects.size() == m_columnRects.size() &&
                    std::equal(rects.begin(), rects.end(), m_columnRects.begin(),
                               [](const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; });
  if (same) return false;
  m_columnRects = rects;
  m_W = total;
  return true;
}

bool Impl::FitColumns() {
  RECT rc{};
  if (!m_list.m_hWnd || !::GetClientRect(m_list.m_hWnd, &rc) || rc.right <= 0) return false;
  const int n = GetColumnCount();
  if (n == 0) return false;
  long fixed = 0, all = 0;
  for (int i = 0; i < n; ++i) {
    CHeaderItem* h = GetColumn(i);
    if (!h) continue;
    // Sums the original widths, not those on screen, so repeated resizing does not pile up
    // rounding errors.
    all += h->m_width;
    if (h->m_type & CT_FIXED) fixed += h->m_width;
  }
  // Only fixed columns, or no width at all: there is nothing to stretch, and the division below
  // would be by zero.
  if (all - fixed == 0) return true;
  // In a client width of 500 with 100 fixed and originals of 200 and 600, the factor is 400 / 800
  // = 0.5 and the columns become 100 and 300.
  const float factor = static_cast<float>(rc.right - fixed) / static_cast<float>(all - fixed);
  for (int i = 0; i < n; ++i) {
    CHeaderItem* h = GetColumn(i);
    if (!h || (h->m_type & CT_FIXED)) continue;
    int w = static_cast<int>(static_cast<float>(h->m_width) * factor);
    // Narrow columns are raised to 15 pixels, so 8 becomes 15, but a column fitted to 0 stays at 0
    // and remains hidden.
    if (w >= 1 && w < kMinFittedWidth) w = kMinFittedWidth;
    // Only the header item gets the new width; m_width keeps the original for the next fit.
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    it.cxy = w;
    m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
  _CalcColumnWidth();
  return true;
}

void Impl::_FitAfterResize(int column, int width) {
  RECT rc{};
  if (!m_list.m_hWnd || !::GetClientRect(m_list.m_hWnd, &rc)) return;
  const int n = GetColumnCount();
  long before = 0, after = 0;
  for (int i = 0; i < n; ++i) {
    CHeaderItem* h = GetColumn(i);
    if (!h) continue;
    const int current = GetColumnWidth(i);
    if (i < column) {
      if (h->m_type & CT_FIXED) {
        before += h->m_width;
      } else {
        before += current;
        // The width on screen becomes the original one, so the next FitColumns starts from what
        // the user sees.
        h->m_width = current;
      }
    } else if (i == column) {
      before += width;
      h->m_width = width;
    } else if (!(h->m_type & CT_FIXED)) {
      after += current;
    }
  }
  // No width to the right of the resized column means nothing to share out, and a division by zero
  // below.
  if (after == 0) return;
  // In a client width of 600 with 300 taken up to and including the resized column, columns of 50
  // and 150 after it get factor 300 / 200 = 1.5 and become 75 and 225.
  const float factor = static_cast<float>(rc.right - before) / static_cast<float>(after);
  for (int i = column + 1; i < n; ++i) {
    CHeaderItem* h = GetColumn(i);
    if (!h) continue;
    const int w = static_cast<int>(static_cast<float>(GetColumnWidth(i)) * factor);
    h->m_width = w;
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    it.cxy = w;
    m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
}

// ---- columns

int Impl::GetColumnCount() const {
  return m_header.m_hWnd ? static_cast<int>(m_header.SendMessage(HDM_GETITEMCOUNT)) : 0;
}

int Impl::AddColumn(const CString& title, long type, int width, int image, const CString& tooltip) {
  // The header item's lParam is the only place that holds this object; DeleteColumn reads it back
  // and frees it.
  auto* column = new CHeaderItem{type, width, tooltip, CString()};
  HDITEMW it{};
  it.mask = HDI_WIDTH | HDI_FORMAT | HDI_LPARAM;
  // Only the low 16 bits of the type are header format flags and go to the header; m_type keeps
  // the whole value with the control's own bits.
  it.fmt = static_cast<int>(type & 0xFFFF);
  it.cxy = width;
  it.lParam = reinterpret_cast<LPARAM>(column);
  const bool titled = !title.IsEmpty();
  if (titled) {
    it.mask |= HDI_TEXT;
    it.pszText = const_cast<LPWSTR>(title.GetString());
  }
  if (image == -1) {
    // Image flags in the type are taken off when there is no image; with one and a title, the
    // image stands to the right of the text.
    it.fmt &= ~(HDF_IMAGE | (titled ? HDF_BITMAP_ON_RIGHT : 0));
  } else {
    it.mask |= HDI_IMAGE;
    it.iImage = image;
    it.fmt |= HDF_IMAGE | (titled ? HDF_BITMAP_ON_RIGHT : 0);
  }
  const int index = static_cast<int>(
      m_header.SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(GetColumnCount()), reinterpret_cast<LPARAM>(&it)));
  if (index < 0) {
    // The header did not take the item, so nothing else would ever free the object.
    delete column;
    return -1;
  }
  _CalcColumnWidth();
  return index;
}

int Impl::AddColumn(int titleId, long type, int width, int image, const CString& tooltip) {
  // A title id of 0 or less means a column without a title.
  return AddColumn(titleId > 0 ? CString(CStringResource(titleId)) : CString(), type, width, image, tooltip);
}

int Impl::AddNamedColumn(const CString& name, const CString& title, long type) {
  // The column starts with width 0. If it could not be added, i is -1, GetColumn gives null and
  // the name is skipped.
  int i = AddColumn(title, type, 0);
  if (CHeaderItem* h = GetColumn(i)) h->m_name = name;
  return i;
}

int Impl::AddNamedColumn(const CString& name, int titleId, long type) {
  return AddNamedColumn(name, titleId > 0 ? CString(CStringResource(titleId)) : CString(), type);
}

void Impl::DeleteColumn(int column) {
  if (column < 0 || column >= GetColumnCount())
    throw CMultiLinesListBoxError(u"CMultiLinesListBoxImpl::DeleteColumn - index error");
  // Fetched before the item goes, because afterwards the header no longer has the pointer. It is
  // freed only after the header has let go of it, so a failed deletion leaves the column intact.
  CHeaderItem* h = GetColumn(column);
  if (!m_header.SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(column)))
    throw CMultiLinesListBoxError(u"CMultiLinesListBoxImpl::DeleteColumn - m_header.DeleteItem error");
  delete h;
  _CalcColumnWidth();
}

void Impl::DeleteAllColumns() {
  ClearSort();
  m_hot.Clear();
  RemoveAllItems();
  // From the last column to the first, so the indexes of those still to go do not shift.
  for (int i = GetColumnCount() - 1; i >= 0; --i) DeleteColumn(i);
}

int Impl::InsertColumn(int, const CString&, long, int) {
  throw CMultiLinesListBoxError(u"CMultiLinesListBoxImpl::InsertColumn - has not implemented yet");
}

void Impl::SetColumnWidth(int column, int width) {
  HDITEMW it{};
  it.mask = HDI_WIDTH;
  it.cxy = width;
  m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it));
  // Changes the original width along with the one on screen; SetColumnOrigWidth changes only the
  // original, which then takes effect at the next FitColumns.
  if (CHeaderItem* h = GetColumn(column)) h->m_width = width;
  _CalcColumnWidth();
}

void Impl::SetColumnOrigWidth(int column, int width) {
  if (CHeaderItem* h = GetColumn(column)) h->m_width = width;
}
int Impl::GetColumnOrigWidth(int column) const {
  CHeaderItem* h = GetColumn(column);
  return h ? h->m_width : -1;
}
int Impl::GetColumnWidth(int column) const {
  RECT rc{};
  if (!m_header.SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&rc))) return 0;
  return rc.right - rc.left;
}

void Impl::ModifyColumnType(int column, long set, long clear) {
  CHeaderItem* h = GetColumn(column);
  if (!h) return;
  // Bits are cleared before they are set, so one given in both ends up set.
  h->m_type = (h->m_type & ~clear) | set;
  HDITEMW it{};
  it.mask = HDI_FORMAT;
  // The current format is read first so that flags outside the two masks, such as those for an
  // image, survive the write.
  m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it));
  it.fmt = static_cast<int>((it.fmt & ~clear) | set) & 0xFFFF;
  m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it));
}

Impl::CHeaderItem* Impl::GetColumn(int column) const {
  if (column < 0 || !m_header.m_hWnd) return nullptr;
  HDITEMW it{};
  it.mask = HDI_LPARAM;
  // A negative or unknown column, or a header not created yet, gives null; callers use this as
  // their range check.
  if (!m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<CHeaderItem*>(it.lParam);
}

int Impl::ColumnHitTest(int x) const {
  for (size_t i = 0; i < m_columnRects.size(); ++i)
    if (x >= m_columnRects[i].left && x <= m_columnRects[i].right) return static_cast<int>(i);
  return -1;
}

int Impl::HeaderHiTest(POINT screen) const {
  if (!m_header.m_hWnd) return -1;
  RECT rc{};
  ::GetWindowRect(m_header.m_hWnd, &rc);
  if (!PtInRect(&rc, screen)) return -1;
  // The stored rectangles are relative to the header, so the screen position is shifted by its
  // left edge.
  return ColumnHitTest(screen.x - rc.left);
}

// ---- rows

int Impl::_InsertRow(int index, CItem* item) {
  // Room for a cell per column at once: the row's cells are not moved as they come.
  if (item->m_cells.empty()) item->m_cells.reserve(m_columnRects.size());
  // During a batch, a row at the end goes into m_rows only and is counted in m_unlisted; _ListRows
  // hands all of them to the list box in one go. The index returned is already valid for GetItemP.
  if (m_appending > 0 && m_list.m_hWnd && (index < 0 || index == static_cast<int>(m_rows.size()))) {
    const int i = static_cast<int>(m_rows.size());
    m_rows.push_back(item);
    ++m_unlisted;
    m_empty = false;
    return i;
  }
  // Waiting rows must be in the list box first, or its indexes and those of m_rows would differ.
  _ListRows();
  _ViewMayMove();
  // WM_MEASUREITEM arrives during the insertion with the row as its item data.
  const int i = static_cast<int>(m_list.SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index),
                                                    reinterpret_cast<LPARAM>(item)));
  if (i < 0 || i > static_cast<int>(m_rows.size())) {
    // The row belongs to this method from the call on, so a refused one is freed here and the
    // caller must not use its pointer again.
    delete item;
    return -1;
  }
  m_rows.insert(m_rows.begin() + i, item);
  if (i + 1 != static_cast<int>(m_rows.size())) _RowsMoved();  // an appended row is indexed when looked for
  m_empty = false;
  return i;
}

void Impl::_ListRows() {
  if (m_unlisted <= 0 || !m_list.m_hWnd) return;
  // Waiting rows are the last m_unlisted entries of m_rows: with 10 rows and 3 waiting, they are
  // rows 7 to 9.
  const int first = static_cast<int>(m_rows.size()) - m_unlisted;
  const int count = m_unlisted;
  // Cleared before the insertion, so a call coming in meanwhile finds nothing waiting and does not
  // insert the rows twice.
  m_unlisted = 0;
  // The heights known without measuring go along; the others are asked when the list
  // first needs the row (WM_MEASUREITEM), as a row inserted on its own is asked now.
  // A preview row still without its text is left open too: the text that comes for it
  // next then changes nothing the list box holds.
  std::vector<ULONG_PTR> data(static_cast<size_t>(count));
  std::vector<int> heights(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    CItem* item = m_rows[static_cast<size_t>(first + k)];
    const bool textToCome = (item->m_flags & CItem::F_PREVIEW) && !item->HasPreviewText() &&
                            item->GetThumbnailFile().IsEmpty();
    const int h = _TextMeasured(item) && !textToCome ? _CalcItemHeight(item) : 0;
    item->m_listHeight = h;
    data[static_cast<size_t>(k)] = reinterpret_cast<ULONG_PTR>(item);
    heights[static_cast<size_t>(k)] = h;
  }
  if (kel::win::controls::InsertListBoxItems(m_list.m_hWnd, first, data.data(), heights.data(), count) != LB_ERR)
    return;
  // A list box that takes no rows so keeps none of them, as one that refuses a row.
  for (int k = count - 1; k >= 0; --k) {
    delete m_rows[static_cast<size_t>(first + k)];
    m_rows.erase(m_rows.begin() + first + k);
  }
  _RowsMoved();
  m_empty = m_rows.empty();
}

int Impl::AddItem(const CString& text, long data, const CString& tooltip) {
  return _InsertRow(-1, new CItem(text, data, tooltip, 0, m_clrBk, m_previewMode));
}
int Impl::AddItem(const CString& text, long data, short level) {
  return _InsertRow(-1, new CItem(text, data, CString(), level, m_clrBk, m_previewMode));
}
int Impl::InsertItem(int index, const CString& text, long data, const CString& tooltip) {
  return _InsertRow(index, new CItem(text, data, tooltip, 0, m_clrBk, m_previewMode));
}
int Impl::InsertItem(int, const CString&) {
  throw CMultiLinesListBoxError(u"CMultiLinesListBoxImpl::InsertItem - has not implemented yet");
}

void Impl::RemoveItem(int row) {
  // After this the list box and m_rows hold the same rows, so one index serves for both deletions
  // below.
  _ListRows();
  CItem* item = GetItemP(row);
  if (!item) return;
  _ViewMayMove();
  m_list.SendMessage(LB_DELETESTRING, static_cast<WPARAM>(row));
  m_rows.erase(m_rows.begin() + row);
  if (row < static_cast<int>(m_rows.size())) {
    _RowsMoved();
  } else if (row < static_cast<int>(m_indexedRows)) {
    // The last row went: the others keep their places.
    const auto indexed = m_rowOfData.find(item->m_data);
    // With duplicate data the map points to the earlier row, which stays. The entry goes only if
    // it names the row removed.
    if (indexed != m_rowOfData.end() && indexed->second == row) m_rowOfData.erase(indexed);
    m_indexedRows = m_rows.size();
  }
  // Freed last: the list box held this pointer as the row's item data until its own deletion was
  // done.
  delete item;
  if (m_hot.GetItem() == row) m_hot.Clear();
  if (m_rows.empty()) m_empty = true;
}

void Impl::RemoveAllItems() {
  std::vector<CItem*> rows;
  // m_rows is emptied before the reset, so messages arriving during it find no rows, and the items
  // are freed only once the list box has dropped its pointers.
  rows.swap(m_rows);
  m_unlisted = 0;
  m_rowOfData.clear();
  m_indexedRows = 0;
  m_rowIndexValid = true;
  _ViewMayMove();
  if (m_list.m_hWnd) m_list.SendMessage(LB_RESETCONTENT);
  for (CItem* r : rows) delete r;
  m_hot.Clear();
  m_empty = true;
}

bool Impl::GetAllSubLevels(int row, CSelItems& rows) const {
  rows.clear();
  const CItem* item = GetItemP(row);
  if (!item) return false;
  for (int i = row + 1; i < GetItemCount(); ++i) {
    const CItem* next = GetItemP(i);
    // Levels 0, 1, 2, 1, 0 seen from row 0 give rows 1 to 3: the run ends at the first row that is
    // not deeper than the starting one.
    if (!next || next->m_level <= item->m_level) break;
    rows.push_back(CSelItem{i, next->m_data});
  }
  return !rows.empty();
}

void Impl::RemoveSubLevels(int row) {
  CSelItems sub;
  if (!GetAllSubLevels(row, sub)) return;
  // From the bottom up, as each removal shifts only the rows below it and the indexes collected
  // above stay right.
  for (auto it = sub.rbegin(); it != sub.rend(); ++it) RemoveItem(it->m_index);
}

void Impl::RemoveItemWithSubLevels(int row) {
  // The sublevels go first, since they are found by the level of this row and its place above
  // them.
  RemoveSubLevels(row);
  RemoveItem(row);
}

int Impl::GetItemCount() const { return static_cast<int>(m_rows.size()); }

Impl::CItem* Impl::GetItemP(int row) const {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return nullptr;
  return m_rows[static_cast<size_t>(row)];
}

long Impl::GetItemData(int row) const {
  const CItem* item = GetItemP(row);
  // A row that does not exist gives -1, the same as a row whose data is -1.
  return item ? item->m_data : -1;
}
void Impl::SetItemData(int row, long data) {
  CItem* item = GetItemP(row);
  // Setting the same data again returns early and so keeps the lookup index usable.
  if (!item || item->m_data == data) return;
  item->m_data = data;
  _RowsMoved();
}
int Impl::FindItemByData(long data) const {
  // The index is built only when something is looked up, so a run of insertions does not pay for
  // it. After an invalidation it is rebuilt whole; otherwise only rows added since the last lookup
  // go in.
  if (!m_rowIndexValid) {
    m_rowOfData.clear();
    m_indexedRows = 0;
    m_rowIndexValid = true;
  }
  if (m_indexedRows < m_rows.size()) {
    // The rows appended since: an earlier row with the same data stays first.
    m_rowOfData.reserve(m_rows.size());
    // emplace keeps an existing key, so rows 2 and 5 with the same data are found as row 2.
    for (size_t i = m_indexedRows; i < m_rows.size(); ++i) m_rowOfData.emplace(m_rows[i]->m_data, static_cast<int>(i));
    m_indexedRows = m_rows.size();
  }
  const auto found = m_rowOfData.find(data);
  return found == m_rowOfData.end() ? -1 : found->second;
}
bool Impl::GetAllItems(std::vector<long>& ids) const {
  ids.clear();
  for (int i = 0; i < GetItemCount(); ++i) ids.push_back(GetItemData(i));
  return !ids.empty();
}

void Impl::SetItemText(int row, const CString& text, const CString& tooltip) {
  CItem* item = GetItemP(row);
  if (!item) return;
  item->SetText(text);
  // The tooltip is replaced along with the text, so passing an empty one removes it.
  item->SetTooltip(tooltip);
  _CalcItemHeight(row);
}

CString Impl::GetItemText(int row) const {
  const CItem* item = GetItemP(row);
  // A bad index throws here, whereas the setters ignore one.
  if (!item) throw CMultiLinesListBoxError(u"CMultiLinesListBoxImpl::GetItemText - index error");
  return item->GetText();
}

void Impl::SetItemLevel(int row, short level) {
  if (CItem* item = GetItemP(row)) item->m_level = level;
}
short Impl::GetItemLevel(int row) const {
  const CItem* item = GetItemP(row);
  return item ? item->m_level : 0;
}

namespace {
void SetFlag(int& flags, int bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
}  // namespace

void Impl::SetItemTextType(int row, bool bold, bool italic) {
  if (CItem* item = GetItemP(row)) {
    SetFlag(item->m_flags, CItem::F_BOLD, bold);
    SetFlag(item->m_flags, CItem::F_ITALIC, italic);
  }
}
void Impl::SetItemTextItalic(int row, bool italic) {
  if (CItem* item = GetItemP(row)) SetFlag(item->m_flags, CItem::F_ITALIC, italic);
}
bool Impl::IsItemBold(int row) const {
  const CItem* item = GetItemP(row);
  return item && (item->m_flags & CItem::F_BOLD);
}
bool Impl::IsItemItalic(int row) const {
  const CItem* item = GetItemP(row);
  return item && (item->m_flags & CItem::F_ITALIC);
}
void Impl::SetItemEnable(int row, bool enable) {
  // The flag means disabled, hence the inverted value.
  if (CItem* item = GetItemP(row)) SetFlag(item->m_flags, CItem::F_DISABLED, !enable);
}
void Impl::SetPreviewHTML(int row, bool html) {
  if (CItem* item = GetItemP(row)) SetFlag(item->m_flags, CItem::F_HTML, html);
}
void Impl::SetItemThumbnailFile(int row, const CString& path) {
  CItem* item = GetItemP(row);
  if (!item) return;
  item->SetThumbnailFile(path);
  _CalcItemHeight(row);
}

void Impl::SetPreviewMode(bool on) {
  if (m_previewMode == on) return;
  // New rows take this mode as their own, as the Add and Insert methods pass it to CItem.
  m_previewMode = on;
  for (int i = 0; i < GetItemCount(); ++i)
    if (CItem* item = GetItemP(i)) SetFlag(item->m_flags, CItem::F_PREVIEW, on);
  UpdateLayout();
  Invalidate();
}

void Impl::SetPreviewMode(int row, bool on) {
  CItem* item = GetItemP(row);
  if (!item) return;
  SetFlag(item->m_flags, CItem::F_PREVIEW, on);
  _CalcItemHeight(row);
  // Changes this row alone, not the mode of the list, and RecalcScrollBars does nothing unless the
  // list itself is in preview mode.
  RecalcScrollBars();
}

bool Impl::IsPreviewMode(int row) const {
  const CItem* item = GetItemP(row);
  return item && (item->m_flags & CItem::F_PREVIEW);
}

// ---- cells

void Impl::SetItemValue(int row, int column, const CString& text, const CString& text2) {
  if (CItem* item = GetItemP(row)) item->SetItemValue(column, text, text2);
}
void Impl::SetItemValue(int row, int column, double number, const CString& text) {
  if (CItem* item = GetItemP(row)) item->SetItemValue(column, number, text);
}
void Impl::SetItemValue(int row, int column, double number) {
  if (CItem* item = GetItemP(row)) item->SetItemValue(column, number);
}
void Impl::SetItemValue(int row, int column, long value, const CString& text) {
  if (CItem* item = GetItemP(row)) item->SetItemValue(column, value, text);
}
void Impl::SetItemValue(int row, int column, const CMLImage& image) {
  if (CItem* item = GetItemP(row)) item->SetItemValue(column, image);
}
int Impl::AddImage(int row, int column, const CMLImage& image) {
  CItem* item = GetItemP(row);
  return item ? item->AddImage(column, image) : -1;
}
CString Impl::GetItemValue(int row, int column) const {
  CItem* item = GetItemP(row);
  if (!item) throw CMultiLinesListBoxError(u"CMultiLinesListBoxImpl::GetItemValue - null pointer");
  return item->GetItemValue(column);
}
Impl::CColumn* Impl::GetImages(int row, int column) const {
  CItem* item = GetItemP(row);
  // The cell is made if missing. The pointer holds only until the row gets more cells or is
  // removed.
  return item ? item->Cell(column) : nullptr;
}

// ---- selection

bool Impl::IsSingleSelMode() const {
  // A list without a window counts as single selection, so GetSelIetms does not ask row by row.
  return !m_list.m_hWnd || !(m_list.GetStyle() & LBS_EXTENDEDSEL);
}

void Impl::SelectSingleItem(int row) {
  _ViewMayMove();
  if (IsSingleSelMode()) {
    m_list.SendMessage(LB_SETCURSEL, static_cast<WPARAM>(row));
    return;
  }
  // A row of -1 in LB_SETSEL means all rows: the old selection is cleared before this row is
  // selected.
  m_list.SendMessage(LB_SETSEL, FALSE, -1);
  m_list.SendMessage(LB_SETSEL, TRUE, row);
}

void Impl::SelectItem(int row) {
  _ViewMayMove();
  // In a single-selection list this replaces the selection; in an extended one it adds to it.
  if (IsSingleSelMode())
    m_list.SendMessage(LB_SETCURSEL, static_cast<WPARAM>(row));
  else
    m_list.SendMessage(LB_SETSEL, TRUE, row);
}

void Impl::UnSelectItem(int row) {
  _ViewMayMove();
  if (IsSingleSelMode())
    m_list.SendMessage(LB_SETCURSEL, static_cast<WPARAM>(-1));
  else
    m_list.SendMessage(LB_SETSEL, FALSE, row);
}

void Impl::SelectItems(const std::vector<long>& ids) {
  UnSelectItem(-1);
  for (long id : ids) {
    const int row = FindItemByData(id);
    // Ids without a row are skipped. In a single-selection list each hit replaces the one before,
    // so the last id found stays selected.
    if (row >= 0) SelectItem(row);
  }
}

void Impl::SetCaret(int row) {
  _ViewMayMove();
  m_list.SendMessage(LB_SETCARETINDEX, static_cast<WPARAM>(row));
}

int Impl::GetSelCount() const {
  if (IsSingleSelMode()) return m_list.SendMessage(LB_GETCURSEL) >= 0 ? 1 : 0;
  // LB_GETSELCOUNT can fail with -1, which counts as nothing selected.
  return static_cast<int>(std::max<LRESULT>(0, m_list.SendMessage(LB_GETSELCOUNT)));
}

int Impl::GetSingleSelItem() const {
  CSelItems sel;
  GetSelIetms(sel);
  // Several selected rows give -1 just as none do.
  return sel.size() == 1 ? sel.front().m_index : -1;
}

long Impl::GetSingleSelItemData() const {
  const int row = GetSingleSelItem();
  return row >= 0 ? GetItemData(row) : -1;
}

bool Impl::IsItemSelect(int row) const {
  // LB_GETSEL answers LB_ERR, which is negative, for a bad row; only a positive value means
  // selected.
  return m_list.m_hWnd && m_list.SendMessage(LB_GETSEL, static_cast<WPARAM>(row)) > 0;
}

bool Impl::GetSelIetms(CSelItems& items) const {
  items.clear();
  if (IsSingleSelMode()) {
    const int cur = m_list.m_hWnd ? static_cast<int>(m_list.SendMessage(LB_GETCURSEL)) : -1;
    if (cur >= 0) items.push_back(CSelItem{cur, GetItemData(cur)});
  } else {
    // Rows are asked one by one, so the result is in list order whatever the order of selection,
    // and the cost grows with the length of the list.
    for (int i = 0; i < GetItemCount(); ++i)
      if (IsItemSelect(i)) items.push_back(CSelItem{i, GetItemData(i)});
  }
  return !items.empty();
}

bool Impl::GetSelIetms(std::vector<long>& ids) const {
  CSelItems sel;
  GetSelIetms(sel);
  sel.GetCIDs(ids);
  return !ids.empty();
}

// GDI drawing over QPainter: fonts, text and DrawText, shapes, fills, blits, edges.
// Each call configures a painter from the DC's state (mapping, clip, pen, brush),
// draws, and puts it back; a memory DC's bitmap is painted directly and a DIB
// section's bits follow each call.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/qtui/DrawTextLayout.h"
#include "platform/qtui/GdiInternal.h"
#include "platform/qtui/QtText.h"
#include "platform/shell/ShellInfo.h"

using namespace kel::gdi;

namespace {

using kel::qtui::ToQColor;
// Carries out GDI drawing with QPainter, turning the DC's font, pen and brush into Qt ones for
// each call. Drawing goes through a Scope, which opens a painter in the DC's mapping and clip and
// closes it again. Calls that move the current position do so before the Scope, so the move holds
// even with nothing to paint on. Blits copy their source pixels out first, so source and
// destination may be one DC. DrawText splits in two: LayoutDrawText settles the lines, DrawTextExW
// paints them. The font cache is shared under a lock, while text widths are kept per thread.
COLORREF FromPixel(uint32_t p) { return RGB((p >> 16) & 255, (p >> 8) & 255, p & 255); }

// ---- Fonts

// The one face table: the faces the system asks for, on the fonts every machine has.
QString MapFace(const QString& face) {
  // Keys are in lower case because the lookup lowers the face it is given; a key with a capital
  // would never match.
  static const std::map<QString, QString> table = {
      {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
      {QStringLiteral("helvetica"), QStringLiteral("Liberation Sans")},
      {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
      {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
      {QStringLiteral("courier"), QStringLiteral("Liberation Mono")},
  };
  auto it = table.find(face.toLower());
  if (it != table.end()) return it->second;
  // Tahoma, MS Shell Dlg, MS Sans Serif, Segoe UI, System and any face not installed.
  return QStringLiteral("DejaVu Sans");
}

// Guards the font cache inside ToQFont, which threads share.
std::mutex g_fontLock;

// A font's key in the caches: its LOGFONT's bytes.
std::u16string FontKey(const LOGFONTW& lf) {
  // Every byte counts, also those after the face name's terminator. Two equal fonts with different
  // leftovers there merely get two entries.
  return std::u16string(reinterpret_cast<const char16_t*>(&lf), sizeof(LOGFONTW) / sizeof(char16_t));
}

QFont ToQFont(const LOGFONTW& lf) {
  // Held while a missing font is built as well, so two threads never build the same entry side by
  // side.
  std::lock_guard<std::mutex> guard(g_fontLock);
  static std::map<std::u16string, QFont> cache;
  const std::u16string key = FontKey(lf);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::u16string face;
  for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) face += lf.lfFaceName[i];
  QFont f(MapFace(QString::fromStdU16String(face)));
  // Keeps Qt from fetching missing glyphs out of other fonts.
  f.setStyleStrategy(QFont::NoFontMerging);
  f.setHintingPreference(QFont::PreferFullHinting);
  LONG h = lf.lfHeight;
  // A negative height is the character height without internal leading, which is what Qt's pixel
  // size means: -13 becomes 13 pixels.
  if (h < 0) {
    f.setPixelSize(static_cast<int>(-h));
  } else if (h > 0) {
    // A cell height: the character height that gives that ascent plus descent.
    QFont probe(f);
    // Measured at 100 pixels to learn the font's ratio of cell to character height. If the probe
    // is 116 high, a cell of 16 gives 16 * 100 / 116 = 13.8, rounded to 14 pixels.
    probe.setPixelSize(100);
    QFontMetrics fm(probe);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(h * 100.0 / std::max(1, fm.height())))));
  } else {
    f.setPixelSize(11);
  }
  // Zero or less means no preference and becomes 400, the normal weight; other values are held to
  // the range from 1 to 1000 that Qt takes.
  int weight = lf.lfWeight <= 0 ? 400 : std::clamp(static_cast<int>(lf.lfWeight), 1, 1000);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  cache.emplace(key, f);
  return f;
}

// Returns a reference into the font object, good only while that font exists. A DC whose font
// handle is not a font falls back on the stock system font.
const LOGFONTW& DcLogFont(Dc* dc) {
  Font* f = AsFont(dc->state.font);
  if (!f) f = AsFont(GetStockObject(SYSTEM_FONT));
  return f->lf;
}

QFont DcFont(Dc* dc) { return ToQFont(DcLogFont(dc)); }

// Widths of texts measured lately in one font, on this thread. Shaping a line costs
// far more than finding it, and the same lines are measured again and again: a list
// row's text is wrapped the same way when its height is taken and at every paint.
struct TextWidths {
  struct Hash {
    using is_transparent = void;
    // Hashes a view just as it would the equal string. With is_transparent this lets a lookup use
    // a string_view without building a string first.
    size_t operator()(std::u16string_view v) const noexcept { return std::hash<std::u16string_view>{}(v); }
  };
  std::unordered_map<std::u16string, int, Hash, std::equal_to<>> widths;
};
// Texts kept per font; a full table starts afresh.
constexpr size_t kMostTextWidths = 4096;

// Needs no lock, as each thread has its own map. The reference stays good when other fonts are
// added, because a std::map does not move its entries.
TextWidths& TextWidthsOf(const LOGFONTW& lf) {
  thread_local std::map<std::u16string, TextWidths> byFont;
  return byFont[FontKey(lf)];
}

// ---- Painter scope

QPen ToQPen(Dc* dc) {
  Pen* p = AsPen(dc->state.pen);
  if (!p || p->style == PS_NULL) return QPen(Qt::NoPen);
  // A DC pen has no colour of its own to draw with; it takes the one set in the DC at the time of
  // the call.
  QColor c = ToQColor(p->dcPen ? dc->state.dcPenColor : p->color);
  QPen pen(c);
  // Only pens up to one unit wide can be dashed or dotted. Wider ones come out solid whatever
  // their style, with round ends and joins.
  if (p->width <= 1) {
    pen.setWidth(p->width);  // 0: one device pixel whatever the mapping
    pen.setCosmetic(p->width == 0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (p->style) {
      case PS_DASH: pen.setStyle(Qt::DashLine); break;
      case PS_DOT: pen.setStyle(Qt::DotLine); break;
      case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
      case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
      default: break;
    }
  } else {
    pen.setWidth(p->width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
  }
  return pen;
}

QBrush ToQBrush(Dc* dc, Brush* b) {
  if (!b || b->style == BS_NULL) return QBrush(Qt::NoBrush);
  // A DC brush takes the DC's current brush colour; without a DC to ask, the colour stored in the
  // brush serves.
  QColor c = ToQColor(b->dcBrush && dc ? dc->state.dcBrushColor : b->color);
  switch (b->style) {
    case BS_HATCHED: {
      // Indexed by the GDI hatch number, so the order matters: horizontal, vertical, the two
      // diagonals, cross, diagonal cross. The clamp keeps any other number inside the table.
      static const Qt::BrushStyle hatch[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                              Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      return QBrush(c, hatch[std::clamp(b->hatch, 0, 5)]);
    }
    case BS_PATTERN:
      if (b->pattern) return QBrush(*b->pattern);
      return QBrush(Qt::NoBrush);
    default: return QBrush(c);
  }
}

// Holds the painter for one drawing call. A paint or printer DC lends its active painter, which is
// saved here and restored at the end; any other DC gets a new painter on its target image. It
// tests false when the handle is no DC or there is nothing to paint on, and callers must check
// that before using the arrow.
class Scope {
 public:
  explicit Scope(HDC h) : dc_(AsDc(h)) {
    if (!dc_) return;
    if (dc_->dcKind == DcKind::Paint || dc_->dcKind == DcKind::Printer) {
      p_ = dc_->painter;
      if (!p_ || !p_->isActive()) {
        // Cleared so the destructor does not restore a painter that was never saved.
        p_ = nullptr;
        return;
      }
      p_->save();
      base_ = QTransform(dc_->base[0], dc_->base[1], dc_->base[2], dc_->base[3], dc_->base[4], dc_->base[5]);
      p_->setTransform(base_);
      // The clip is in device pixels, so it must be set under the base transform, before the
      // mapping is added below. An existing clip on the painter is narrowed, not replaced, or
      // drawing could leave the area being painted.
      if (dc_->state.clipped) p_->setClipRegion(Region(), p_->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    } else {
      if (dc_->dcKind == DcKind::Memory) bitmap_ = AsBitmap(dc_->bitmap);
      // A program may write into a DIB section's memory between calls, so those bits are taken in
      // before anything is painted over them.
      LoadDibBits(bitmap_);
      QImage* img = TargetImage(dc_);
      if (!img) return;
      own_.emplace(img);
      p_ = &*own_;
      if (dc_->state.clipped) p_->setClipRegion(Region());
    }
    Mapping m = MappingOf(dc_->state);
    // Qt applies the left factor first: a logical point goes through the mapping and then through
    // the base. With a scale of 2 and an offset of 10, x = 5 becomes 20 before the base acts on
    // it.
    p_->setTransform(QTransform(m.sx, 0, 0, m.sy, m.dx, m.dy) * base_);
    // Shapes cover whole pixels, as GDI's do; only text is smoothed.
    p_->setRenderHint(QPainter::Antialiasing, false);
    p_->setRenderHint(QPainter::TextAntialiasing, true);
  }
  ~Scope() {
    if (!p_) return;
    if (own_) {
      // The painter ends before the bits are stored, so that the image is finished when it is
      // copied out.
      own_->end();
      StoreDibBits(bitmap_);
    } else {
      p_->restore();
    }
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  explicit operator bool() const { return p_ != nullptr; }
  QPainter* operator->() const { return p_; }
  QPainter* painter() const { return p_; }
  Dc* dc() const { return dc_; }
  // Null for a lent painter. Callers use this to tell whether pixels can be edited directly or
  // must go through painter operations.
  QImage* image() const { return own_ ? TargetImage(dc_) : nullptr; }
  const QTransform& Base() const { return base_; }
  void UsePenAndBrush() {
    p_->setPen(ToQPen(dc_));
    p_->setBrush(ToQBrush(dc_, AsBrush(dc_->state.brush)));
  }
  // The logical point (x, y) in device pixels.
  QPoint Device(int x, int y) const {
    Mapping m = MappingOf(dc_->state);
    return QPoint(static_cast<int>(std::lround(x * m.sx + m.dx)), static_cast<int>(std::lround(y * m.sy + m.dy)));
  }
  // Sorts the corners, since a mapping with a negative scale swaps them, and takes one off the far
  // edge because QRect's second corner is inclusive. From 2 to 6 at scale 1 gives pixels 2 to 5,
  // four wide.
  QRect DeviceRect(int l, int t, int r, int b) const {
    QPoint a = Device(l, t), c = Device(r, b);
    return QRect(QPoint(std::min(a.x(), c.x()), std::min(a.y(), c.y())),
                 QPoint(std::max(a.x(), c.x()) - 1, std::max(a.y(), c.y()) - 1));
  }
  // Whether a device pixel is inside the DC's clip.
  bool InClip(int x, int y) const {
    return !dc_->state.clipped || Region().contains(QPoint(x, y));
  }

 private:
  QRegion Region() const {
    QRegion q;
    // The clip is the union of these rectangles. A clipped DC with an empty list therefore draws
    // nothing.
    for (const RECT& r : dc_->state.clip) q += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    return q;
  }
  Dc* dc_;
  QTransform base_;
  Bitmap* bitmap_ = nullptr;
  QPainter* p_ = nullptr;
  // Filled only when painting on an image; its presence also tells the destructor which way to
  // close.
  std::optional<QPainter> own_;
};

// Device pixels of an image target changed by f, inside the image and the clip.
template <typename F>
void ForPixels(Scope& s, const QRect& device, F f) {
  QImage* img = s.image();
  if (!img) return;
  // Limits the loops to real scan lines. When nothing overlaps, right is less than left and
  // neither loop writes.
  QRect r = device.intersected(img->rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(img->scanLine(y));
    for (int x = r.left(); x <= r.right(); ++x)
      if (s.InClip(x, y)) f(x, y, line[x]);
  }
}

// Accepts the corners in either order: left 10 and right 4 give a rectangle at 4 with width 6.
QRectF GdiRect(int l, int t, int r, int b) {
  return QRectF(std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t));
}

// The outline rectangle of a shape whose pen runs inside (l, t, r, b).
QRectF OutlineRect(int l, int t, int r, int b) {
  QRectF q = GdiRect(l, t, r, b);
  // A one-pixel outline covers one pixel more than the rectangle's size each way. For (0, 0, 10,
  // 10) the size becomes 9 by 9, and the line touches pixels 0 to 9.
  return q.adjusted(0, 0, -1, -1);
}

}  // namespace

// ---- Text

namespace {

// The font's metrics together with the tab settings used for one text. Callers fill the first two
// fields by position, so these must stay first. With known left null, widths are measured afresh
// each time.
struct Measure {
  QFontMetrics fm;
  TextWidths* known = nullptr;  // the font's widths measured lately
  int tabWidth = 0;
  bool expandTabs = false;
  std::optional<QFontMetricsF> fine;  // fractional advances, for estimates only
  // The width of text without tabs.
  int Plain(std::u16string_view s) const {
    if (!known) return fm.horizontalAdvance(QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())));
    if (auto it = known->widths.find(s); it != known->widths.end()) return it->second;
    const int width = fm.horizontalAdvance(QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())));
    if (known->widths.size() >= kMostTextWidths) known->widths.clear();
    known->widths.emplace(s, width);
    return width;
  }
  int Width(std::u16string_view s) const {
    if (!expandTabs) return Plain(s);
    int x = 0;
    size_t start = 0;
    // Runs one step past the end so the last segment is added without a tab after it.
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i == s.size() || s[i] == u'\t') {
        x += Plain(s.substr(start, i - start));
        // A tab goes to the next stop and always moves on: with stops every 40, x = 95 goes to
        // 120, and x = 80 goes to 120 as well.
        if (i < s.size() && tabWidth > 0) x = (x / tabWidth + 1) * tabWidth;
        start = i + 1;
      }
    }
    return x;
  }
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// A wrapped line with its width when the wrapping measured it (-1: not measured).
struct WrappedLine {
  std::u16string text;
  int width = -1;
};

// The greedy wrap of a paragraph of words between single or repeated blanks (no tabs,
// no leading blank, no surrogates): the same lines as measuring the line so far with
// every added word, found with two or three measurements a line. The estimate of
// every prefix comes from character advances (no shaping); each line's break is then
// confirmed by measuring the line up to the word before it (fits) and up to that word
// (does not fit), moving the break a word at a time while the estimate was off.
std::optional<std::vector<WrappedLine>> WrapByEstimate(const Measure& m, const std::u16string& para, int width) {
  // An empty optional sends Wrap to its word-by-word path. The advances in m.fine are there only
  // when the layout was asked to break words.
  if (para.empty() || IsSpace(para[0]) || !m.fine) return std::nullopt;
  // x[i] is the estimated width of the first i characters, so any stretch from a to b costs one
  // subtraction, x[b] - x[a].
  std::vector<double> x(para.size() + 1, 0.0);
  double advances[128];
  // Remembers the advance of each ASCII character met, so each is asked of the font once per
  // paragraph.
  bool known[128] = {};
  for (size_t i = 0; i < para.size(); ++i) {
    const char16_t c = para[i];
    if (c == u'\t' || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    double a;
    if (c < 128) {
      if (!known[c]) {
        advances[c] = m.fine->horizontalAdvance(QChar(c));
        known[c] = true;
      }
      a = advances[c];
    } else {
      a = m.fine->horizontalAdvance(QChar(c));
    }
    x[i + 1] = x[i] + a;
  }
  // Words: [start, wordEnd) followed by blanks up to the next start.
  std::vector<size_t> start, wordEnd;
  for (size_t i = 0; i < para.size();) {
    size_t w = i;
    while (w < para.size() && !IsSpace(para[w])) ++w;
    start.push_back(i);
    wordEnd.push_back(w);
    while (w < para.size() && IsSpace(para[w])) ++w;
    i = w;
  }
  const size_t n = start.size();
  auto exact = [&](size_t from, size_t to) {  // the line from word `from` up to word `to`, trimmed
    // Both words are included, and the blanks after the last one are not, because the stretch
    // stops at its wordEnd.
    return m.Width(std::u16string_view(para).substr(start[from], wordEnd[to] - start[from]));
  };
  std::vector<WrappedLine> out;
  size_t first = 0;
  // Every round takes at least one word, so the loop ends and a word wider than the line stands
  // alone. With words of 30, blanks of 5 and a width of 70, two words make 65 and three make 100:
  // the break falls after the second.
  while (first < n) {
    // The first word past `first` that does not fit by the estimate (n: all fit).
    size_t brk = first + 1;
    while (brk < n && x[wordEnd[brk]] - x[start[first]] <= width) ++brk;
    int fits = exact(first, brk - 1);
    while (brk > first + 1 && fits > width) fits = exact(first, --brk - 1);
    // Covers an estimate that was too wide: words are added while the measured line still fits.
    // The measurement that fails is the proof that the break is right.
    while (brk < n) {
      const int longer = exact(first, brk);
      if (longer > width) break;
      fits = longer;
      ++brk;
    }
    // fits is the width of exactly this text, so the layout need not measure the line again.
    out.push_back({para.substr(start[first], wordEnd[brk - 1] - start[first]), fits});
    first = brk;
  }
  return out;
}

// Greedy word wrap of one paragraph at blanks; a word wider than the line stays whole
// unless breakWords (DT_EDITCONTROL) lets it break between characters.
std::vector<WrappedLine> Wrap(const Measure& m, const std::u16string& para, int width, bool breakWords) {
  if (!breakWords)
    if (auto lines = WrapByEstimate(m, para, width)) return std::move(*lines);
  std::vector<WrappedLine> out;
  std::u16string cur;
  size_t i = 0;
  auto trimmed = [](std::u16string s) {
    while (!s.empty() && IsSpace(s.back())) s.pop_back();
    return s;
  };
  // A paragraph that fits is one line: measured once, not word by word.
  std::u16string whole = trimmed(para);
  // Blanks at the end do not count towards the width. An empty paragraph comes out as one empty
  // line, which keeps its height in the layout.
  if (const int w = m.Width(whole); w <= width) return {WrappedLine{whole, w}};
  while (i < para.size()) {
    size_t w = i;
    while (w < para.size() && !IsSpace(para[w])) ++w;
    size_t sp = w;
    while (sp < para.size() && IsSpace(para[sp])) ++sp;
    std::u16string word = para.substr(i, w - i);
    std::u16string spaces = para.substr(w, sp - w);
    // The line is closed before the word that would overflow it, and trimming drops the blanks at
    // the break. Leading blanks alone never make a line of their own.
    if (!cur.empty() && !trimmed(cur).empty() && m.Width(trimmed(cur + word)) > width) {
      out.push_back({trimmed(cur)});
      cur.clear();
    }
    // Cuts an overlong word into pieces that fit. With characters of 20 and a width of 50, five
    // characters become two, two and one. The last piece stays as the current word, so the next
    // word may follow it on the same line.
    if (cur.empty() && breakWords && m.Width(word) > width) {
      std::u16string chunk;
      for (char16_t c : word) {
        // A piece keeps its first character even if that alone is too wide; otherwise the loop
        // would put out empty lines.
        if (!chunk.empty() && m.Width(chunk + c) > width) {
          out.push_back({chunk});
          chunk.clear();
        }
        chunk += c;
      }
      word = chunk;
    }
    cur += word + spaces;
    i = sp;
  }
  out.push_back({trimmed(cur)});
  return out;
}

std::u16string EndEllipsis(const Measure& m, const std::u16string& s, int width) {
  // Goes from the longest cut to the shortest, so the first that fits keeps the most text. When
  // not even one character fits, the dots are returned alone, even if they are wider than the
  // space.
  for (size_t n = s.size(); n > 0; --n) {
    std::u16string t = s.substr(0, n) + u"...";
    if (m.Width(t) <= width) return t;
  }
  return u"...";
}

std::u16string WordEllipsis(const Measure& m, const std::u16string& s, int width) {
  // Whole words that fit, then "..."; a first word that does not fit is cut.
  for (size_t n = s.size(); n > 0; --n) {
    // Cuts only where a word ends. In "one two three" the places tried after the full text are 7
    // and 3.
    if (n < s.size() && !IsSpace(s[n])) continue;
    std::u16string head = s.substr(0, n);
    while (!head.empty() && IsSpace(head.back())) head.pop_back();
    if (head.empty()) break;
    if (m.Width(head + u"...") <= width) return head + u"...";
  }
  return EndEllipsis(m, s, width);
}

std::u16string PathEllipsis(const Measure& m, const std::u16string& s, int width, bool alsoEnd) {
  // Either kind of slash counts. Text without one has no last name to protect, so it is returned
  // whole unless DT_END_ELLIPSIS was given too.
  size_t sep = s.find_last_of(u"\\/");
  if (sep == std::u16string::npos) return alsoEnd ? EndEllipsis(m, s, width) : s;
  std::u16string tail = s.substr(sep);  // the separator and the last name
  for (size_t n = sep; n > 0; --n) {
    // Drops characters just before the last separator, so the start and the file name survive, as
    // in "C:\fol...\file.txt" for "C:\folder\file.txt".
    std::u16string t = s.substr(0, n) + u"..." + tail;
    if (m.Width(t) <= width) return t;
  }
  std::u16string t = u"..." + tail;
  // Nothing before the name is left to drop. The result may still be too wide, and it is cut at
  // the end only if the caller allowed that.
  if (m.Width(t) <= width || !alsoEnd) return t;
  return EndEllipsis(m, t, width);
}

}  // namespace

namespace kel::qtui {

DrawTextLayout LayoutDrawText(HDC h, const char16_t* text, int length, const RECT& rect, UINT format,
                              const DRAWTEXTPARAMS* params) {
  DrawTextLayout out;
  out.rect = rect;
  Dc* dc = AsDc(h);
  // No DC or no text gives no lines and height 0, with the rectangle as it came.
  if (!dc || !text) return out;
  std::u16string src = length < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(length));
  int tabChars = 8;
  // With DT_TABSTOP bits 8 to 15 hold the tab size, and those same bits are flags otherwise. They
  // are read and then cleared, or a tab size of 4 would be taken for DT_CALCRECT below.
  if (format & DT_TABSTOP) {
    tabChars = static_cast<int>((format >> 8) & 0xFF);
    format &= ~(0xFF00u);
    format |= DT_TABSTOP;
  }
  if (params && params->iTabLength > 0) tabChars = params->iTabLength;
  const LOGFONTW& logFont = DcLogFont(dc);
  QFont font = ToQFont(logFont);
  // The widths are looked up by the same LOGFONT the metrics come from; a mismatch would hand out
  // another font's widths.
  Measure m{QFontMetrics(font), &TextWidthsOf(logFont)};
  m.expandTabs = (format & DT_EXPANDTABS) != 0;
  // Tab stops are counted in average characters: 8 characters of 6 pixels put a stop every 48.
  if (m.expandTabs) m.tabWidth = tabChars * m.fm.averageCharWidth();
  if (format & DT_WORDBREAK) m.fine.emplace(font);
  // The margins narrow the space for wrapping, ellipses and alignment. DT_CALCRECT adds them back
  // to the fitted rectangle.
  const int left = rect.left + (params ? params->iLeftMargin : 0);
  const int right = rect.right - (params ? params->iRightMargin : 0);
  const int width = right - left;
  const bool single = (format & DT_SINGLELINE) != 0;

  // The '&' prefix: "&&" is one '&', "&x" underlines x (the last one wins).
  std::u16string plain;
  long underline = -1;
  if (!(format & DT_NOPREFIX)) {
    for (size_t i = 0; i < src.size(); ++i) {
      if (src[i] == u'&') {
        if (i + 1 < src.size() && src[i + 1] == u'&') {
          plain += u'&';
          ++i;
        } else if (i + 1 < src.size()) {
          // Counts in the text without prefixes: "&File && E&xit" becomes "File & Exit", where
          // underline is first 0 and then 8, the x.
          underline = static_cast<long>(plain.size());
        }
        // Also reached by a lone '&' at the very end, which vanishes without underlining anything.
        continue;
      }
      plain += src[i];
    }
    // The prefix characters are still taken out of the text; only the mark is left off.
    if (format & DT_HIDEPREFIX) underline = -1;
  } else {
    plain = src;
  }
  // From here on a tab is an ordinary blank, both in measuring and in wrapping.
  if (!m.expandTabs)
    for (char16_t& c : plain)
      if (c == u'\t') c = u' ';

  // Paragraphs (line breaks end them unless single-line), then wrapped lines; each
  // line remembers where it starts in the plain text for the underline.
  struct Line {
    std::u16string text;
    long start;
    int width = -1;  // measured by the wrapping
  };
  std::vector<Line> lines;
  if (single) {
    std::u16string t;
    for (char16_t c : plain)
      if (c != u'\r' && c != u'\n') t += c;
    lines.push_back({t, 0});
  } else {
    size_t i = 0;
    while (true) {
      size_t e = plain.find_first_of(u"\r\n", i);
      std::u16string para = plain.substr(i, e == std::u16string::npos ? std::u16string::npos : e - i);
      if (format & DT_WORDBREAK) {
        size_t pos = i;
        for (auto& w : Wrap(m, para, width, (format & DT_EDITCONTROL) != 0)) {
          // The wrapping drops blanks, so each line's place is searched for from the end of the
          // one before. For "ab cd ab" wrapped to single words the starts are 0, 3 and 6; a search
          // from the beginning would find the first "ab" twice.
          size_t at = plain.find(w.text, pos);
          lines.push_back({w.text, at == std::u16string::npos ? -1 : static_cast<long>(at), w.width});
          if (at != std::u16string::npos) pos = at + w.text.size();
        }
      } else {
        lines.push_back({para, static_cast<long>(i)});
      }
      if (e == std::u16string::npos) break;
      // A carriage return with a line feed is one break, and either alone is one too. A break at
      // the end of the text leaves a last, empty line.
      i = e + ((plain[e] == u'\r' && e + 1 < plain.size() && plain[e + 1] == u'\n') ? 2 : 1);
    }
  }
  // The loops above make one empty line even from empty text; removing it lets the height come out
  // as 0.
  if (src.empty()) lines.clear();

  // Ellipses on lines wider than the rectangle.
  const UINT ellipsis = format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS);
  for (auto& l : lines) {
    if (!ellipsis) break;
    // A width the wrapping measured is the line's; one measured here is kept for it.
    if (l.width < 0) l.width = m.Width(l.text);
    if (l.width <= width) continue;
    // When several kinds are asked for, the path form wins over the word form, and that over the
    // plain cut at the end.
    std::u16string t = (format & DT_PATH_ELLIPSIS) ? PathEllipsis(m, l.text, width, (format & DT_END_ELLIPSIS) != 0)
                       : (format & DT_WORD_ELLIPSIS) ? WordEllipsis(m, l.text, width)
                                                     : EndEllipsis(m, l.text, width);
    // The underline survives only if the text up to and including its character is unchanged.
    // Otherwise the mark would land under a dot or a different letter.
    if (underline >= l.start && underline < l.start + static_cast<long>(l.text.size()) &&
        t.compare(0, static_cast<size_t>(underline - l.start + 1), l.text, 0,
                  static_cast<size_t>(underline - l.start + 1)) != 0)
      underline = -1;
    l.text = t;
    // The old width belonged to the full text; -1 makes the placing below measure the shortened
    // one.
    l.width = -1;
    if (lines.size() == 1) out.modified = t;
  }

  int lineHeight = m.fm.height() + ((format & DT_EXTERNALLEADING) ? m.fm.leading() : 0);
  int total = static_cast<int>(lines.size()) * lineHeight;
  int y = rect.top;
  // Only a single line is placed vertically, and not while calculating. In a rectangle from 0 to
  // 30 a line of 16 centres at y = 7.
  if (single && !(format & DT_CALCRECT)) {
    if (format & DT_VCENTER)
      y = (rect.top + rect.bottom - lineHeight) / 2;
    else if (format & DT_BOTTOM)
      y = rect.bottom - lineHeight;
  }
  int maxWidth = 0;
  for (auto& l : lines) {
    DrawnTextLine d;
    d.text = l.text;
    d.width = l.width >= 0 ? l.width : m.Width(l.text);
    maxWidth = std::max(maxWidth, d.width);
    // DT_CENTER is tested first and wins if both flags are given.
    d.x = (format & DT_CENTER) ? left + (width - d.width) / 2 : (format & DT_RIGHT) ? right - d.width : left;
    d.y = y;
    // A line that was not found in the plain text has start -1 and never takes the underline.
    if (underline >= l.start && l.start >= 0 && underline < l.start + static_cast<long>(l.text.size()))
      d.underline = static_cast<int>(underline - l.start);
    y += lineHeight;
    out.lines.push_back(std::move(d));
  }
  if (format & DT_CALCRECT) {
    // Left and top stay where they were; the widest line and the number of lines set the other two
    // sides.
    out.rect.right = rect.left + maxWidth + (params ? params->iLeftMargin + params->iRightMargin : 0);
    out.rect.bottom = rect.top + total;
    out.height = total;
  } else if (single && (format & (DT_VCENTER | DT_BOTTOM))) {
    // Measured from the top of the rectangle to the bottom of the line: centred at 7 with a height
    // of 16, the answer is 23, not 16.
    out.height = lines.empty() ? 0 : (out.lines.back().y + lineHeight) - rect.top;
  } else {
    out.height = total;
  }
  return out;
}

}  // namespace kel::qtui

namespace {

// Draws one line of text with its top-left at (x, y), tabs placed as measured.
void DrawLine(Scope& s, const Measure& m, int x, int y, const std::u16string& text, int underline) {
  QPainter* p = s.painter();
  // QPainter places text by its baseline, so the top is moved down by the ascent.
  const int base = y + m.fm.ascent();
  int cx = 0;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (m.expandTabs && text[i] == u'\t')) {
      QString seg = QString::fromUtf16(text.data() + start, static_cast<qsizetype>(i - start));
      p->drawText(QPoint(x + cx, base), seg);
      // Only a tab needs to know where the segment before it ends.
      if (i < text.size()) cx += m.fm.horizontalAdvance(seg);
      // The same step as in Measure::Width. The two must agree, or text after a tab would be drawn
      // away from where it was measured.
      if (i < text.size() && m.tabWidth > 0) cx = (cx / m.tabWidth + 1) * m.tabWidth;
      start = i + 1;
    }
  }
  if (underline >= 0 && underline < static_cast<int>(text.size())) {
    int ux = x + m.Width(std::u16string_view(text).substr(0, static_cast<size_t>(underline)));
    int uw = m.fm.horizontalAdvance(QChar(text[static_cast<size_t>(underline)]));
    // Held at least one pixel below the baseline, so the mark never runs through the letter's
    // foot.
    int uy = base + std::max(1, m.fm.underlinePos());
    p->fillRect(QRect(ux, uy, uw, std::max(1, m.fm.lineWidth())), p->pen().color());
  }
}

void FillBk(Scope& s, const QRect& r) { s->fillRect(r, ToQColor(s.dc()->state.bkColor)); }

}  // namespace

int DrawTextW(HDC h, LPCWSTR text, int length, RECT* rect, UINT format) {
  // As on Windows, DT_MODIFYSTRING writes into the caller's text.
  return DrawTextExW(h, const_cast<LPWSTR>(text), length, rect, format, nullptr);
}

int DrawTextExW(HDC h, LPWSTR text, int length, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
  Dc* dc = AsDc(h);
  if (!dc || !text || !rect) return 0;
  // Laid out before any painter is opened, because the height and the fitted rectangle are wanted
  // even when nothing can be painted.
  kel::qtui::DrawTextLayout layout = kel::qtui::LayoutDrawText(h, text, length, *rect, format, params);
  if (params) {
    // Reports the full length, whether or not lines were clipped away.
    params->uiLengthDrawn = static_cast<UINT>(length < 0 ? std::char_traits<char16_t>::length(text) : length);
  }
  if (format & DT_CALCRECT) {
    *rect = layout.rect;
    return layout.height;
  }
  if ((format & DT_MODIFYSTRING) && !layout.modified.empty()) {
    // The caller's buffer has room for the text, four more characters and the end.
    size_t room = (length < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(length)) + 4;
    // For a length of 10 at most 14 characters are written and then the terminator, so the buffer
    // must hold 15.
    size_t n = std::min(room, layout.modified.size());
    std::copy_n(layout.modified.begin(), n, text);
    text[n] = 0;
  }
  Scope s(h);
  if (!s) return layout.height;
  QFont font = DcFont(dc);
  // Used only for tabs and underlines; the widths of the lines come from the layout.
  Measure m{QFontMetrics(font)};
  m.expandTabs = (format & DT_EXPANDTABS) != 0;
  int tabChars = (format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) : 8;
  // Worked out as in LayoutDrawText, so that the stops drawn are the stops measured.
  if (params && params->iTabLength > 0) tabChars = params->iTabLength;
  if (m.expandTabs) m.tabWidth = tabChars * m.fm.averageCharWidth();
  s->setFont(font);
  s->setPen(ToQColor(dc->state.textColor));
  if (!(format & DT_NOCLIP))
    s->setClipRect(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
                   s->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  const int lineHeight = m.fm.height();
  for (const auto& l : layout.lines) {
    // A line a line's height or more above or below the rectangle it is clipped to
    // leaves no mark there (the margin holds glyphs reaching past their line).
    if (!(format & DT_NOCLIP) && (l.y >= rect->bottom + lineHeight || l.y + 2 * lineHeight <= rect->top)) continue;
    // The background is filled only behind the line itself, not across the whole rectangle.
    if (dc->state.bkMode == OPAQUE) FillBk(s, QRect(l.x, l.y, l.width, lineHeight));
    // Draws the underline alone, for showing the mark on text that is already on the screen.
    if (format & DT_PREFIXONLY) {
      if (l.underline >= 0) {
        int ux = l.x + m.Width(std::u16string_view(l.text).substr(0, static_cast<size_t>(l.underline)));
        int uw = m.fm.horizontalAdvance(QChar(l.text[static_cast<size_t>(l.underline)]));
        s->fillRect(QRect(ux, l.y + m.fm.ascent() + std::max(1, m.fm.underlinePos()), uw, 1), s->pen().color());
      }
      continue;
    }
    DrawLine(s, m, l.x, l.y, l.text, l.underline);
  }
  return layout.height;
}

namespace {

// Where text starting at (x, y) goes for the DC's alignment; updates the position.
QPoint AlignText(Dc* dc, const QFontMetrics& fm, int x, int y, int width) {
  UINT a = dc->state.textAlign;
  // With TA_UPDATECP the caller's x and y are ignored and the current position is used.
  if (a & TA_UPDATECP) {
    x = dc->state.position.x;
    y = dc->state.position.y;
  }
  int left = x;
  // The whole mask is compared first because TA_CENTER contains the bit of TA_RIGHT; testing for
  // right first would catch centred text too. TA_BASELINE and TA_BOTTOM overlap in the same way
  // below.
  if ((a & TA_CENTER) == TA_CENTER)
    left = x - width / 2;
  else if (a & TA_RIGHT)
    left = x - width;
  int top = y;
  if ((a & TA_BASELINE) == TA_BASELINE)
    top = y - fm.ascent();
  else if (a & TA_BOTTOM)
    top = y - fm.height();
  if (a & TA_UPDATECP) {
    if ((a & TA_CENTER) == TA_CENTER) {
    } else if (a & TA_RIGHT) {
      // From position 100 a text 30 wide moves on to 130, or back to 70 when right-aligned, so the
      // next text joins on. Centred text leaves the position where it is.
      dc->state.position.x = x - width;
    } else {
      dc->state.position.x = x + width;
    }
  }
  return QPoint(left, top);
}

}  // namespace

BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const INT* dx) {
  Dc* dc = AsDc(h);
  if (!dc) return FALSE;
  QFont font = DcFont(dc);
  QFontMetrics fm(font);
  QString s = text ? QString::fromUtf16(text, static_cast<qsizetype>(length)) : QString();
  int width = 0;
  // Given advances replace the font's own, so their sum is the width used for alignment and
  // background.
  if (dx)
    for (UINT i = 0; i < length; ++i) width += dx[i];
  else
    width = fm.horizontalAdvance(s);
  // Called before the Scope, because it may move the current position, and that must happen even
  // if nothing can be painted.
  QPoint at = AlignText(dc, fm, x, y, width);
  Scope sc(h);
  if (!sc) return TRUE;
  if (rect && (options & ETO_OPAQUE))
    sc->fillRect(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
                 ToQColor(dc->state.bkColor));
  if (rect && (options & ETO_CLIPPED))
    sc->setClipRect(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
                    sc->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  // Stops only here, since a call without text is a common way to fill a rectangle with
  // ETO_OPAQUE.
  if (s.isEmpty()) return TRUE;
  // Skipped when the rectangle was just filled with the same background colour.
  if (dc->state.bkMode == OPAQUE && !(rect && (options & ETO_OPAQUE)))
    FillBk(sc, QRect(at.x(), at.y(), width, fm.height()));
  sc->setFont(font);
  sc->setPen(ToQColor(dc->state.textColor));
  if (dx) {
    int cx = at.x();
    for (UINT i = 0; i < length; ++i) {
      // Each UTF-16 unit is drawn by itself at the running position, so the font's own spacing
      // plays no part.
      sc->drawText(QPoint(cx, at.y() + fm.ascent()), QString(QChar(text[i])));
      cx += dx[i];
    }
  } else {
    sc->drawText(QPoint(at.x(), at.y() + fm.ascent()), s);
  }
  return TRUE;
}

BOOL TextOutW(HDC h, int x, int y, LPCWSTR text, int length) {
  // Refused before the cast, which would turn a negative length into a huge one.
  if (length < 0) return FALSE;
  return ExtTextOutW(h, x, y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
}

BOOL GetTextExtentPoint32W(HDC h, LPCWSTR text, int length, SIZE* size) {
  Dc* dc = AsDc(h);
  if (!dc || !size || length < 0 || (!text && length > 0)) return FALSE;
  QFontMetrics fm(DcFont(dc));
  size->cx = fm.horizontalAdvance(QString::fromUtf16(text, length));
  size->cy = fm.height();
  return TRUE;
}

BOOL GetTextExtentExPointW(HDC h, LPCWSTR text, int length, int maxExtent, int* fit, int* dx, SIZE* size) {
  Dc* dc = AsDc(h);
  if (!dc || length < 0 || (!text && length > 0)) return FALSE;
  QFontMetrics fm(DcFont(dc));
  int n = 0;
  for (int i = 1; i <= length; ++i) {
    // Measures from the start each time, so dx holds running widths, not single advances. Widths
    // of 7, 14 and 21 with maxExtent 15 give fit 2, and all three entries of dx are still written.
    int w = fm.horizontalAdvance(QString::fromUtf16(text, i));
    if (dx) dx[i - 1] = w;
    if (w <= maxExtent) n = i;
  }
  if (fit) *fit = n;
  if (size) {
    size->cx = fm.horizontalAdvance(QString::fromUtf16(text, length));
    size->cy = fm.height();
  }
  return TRUE;
}

BOOL GetTextMetricsW(HDC h, TEXTMETRICW* tm) {
  Dc* dc = AsDc(h);
  if (!dc || !tm) return FALSE;
  QFont font = DcFont(dc);
  QFontMetrics fm(font);
  *tm = TEXTMETRICW{};
  tm->tmHeight = fm.height();
  tm->tmAscent = fm.ascent();
  tm->tmDescent = fm.descent();
  // What the cell has beyond the character height: a height of 16 for a 13-pixel font leaves 3.
  // ToQFont always sets a pixel size, so the subtraction has a real value.
  tm->tmInternalLeading = std::max(0, fm.height() - font.pixelSize());
  tm->tmExternalLeading = std::max(0, fm.leading());
  tm->tmAveCharWidth = fm.averageCharWidth();
  tm->tmMaxCharWidth = fm.maxWidth();
  tm->tmWeight = font.weight();
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = font.italic() ? 1 : 0;
  tm->tmUnderlined = font.underline() ? 1 : 0;
  tm->tmStruckOut = font.strikeOut() ? 1 : 0;
  // The bit reads the other way round from its Windows name: 1 means variable pitch. Equal widths
  // for 'i' and 'W' mark a fixed font and give 0.
  tm->tmPitchAndFamily = fm.horizontalAdvance(QLatin1Char('i')) == fm.horizontalAdvance(QLatin1Char('W')) ? 0 : 1;
  tm->tmCharSet = ANSI_CHARSET;
  return TRUE;
}

int GetTextFaceW(HDC h, int count, LPWSTR face) {
  Dc* dc = AsDc(h);
  if (!dc) return 0;
  QString family = DcFont(dc).family();
  // Without a buffer the answer is the room needed, terminator included; with one it is the number
  // of characters copied, without it.
  if (!face) return static_cast<int>(family.size()) + 1;
  // One place is kept for the terminator: for an 11-character family and count 8, seven characters
  // are copied. The name is the mapped face, not the one the LOGFONT asked for.
  int n = std::min(static_cast<int>(family.size()), count - 1);
  if (n < 0) return 0;
  std::copy_n(reinterpret_cast<const char16_t*>(family.utf16()), n, face);
  face[n] = 0;
  return n;
}

// ---- Shapes

BOOL LineTo(HDC h, int x, int y) {
  Dc* dc = AsDc(h);
  if (!dc) return FALSE;
  POINT from = dc->state.position;
  // Moved first, so a run of LineTo calls stays joined even when this DC has nothing to paint on.
  dc->state.position = POINT{x, y};
  Scope s(h);
  if (!s) return TRUE;
  s->setPen(ToQPen(dc));
  s->drawLine(QPoint(from.x, from.y), QPoint(x, y));
  return TRUE;
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  Scope s(h);
  // A real DC with nothing to paint on counts as success; only a handle that is no DC fails. The
  // other shapes answer the same way.
  if (!s) return s.dc() != nullptr;
  Dc* dc = s.dc();
  QBrush brush = ToQBrush(dc, AsBrush(dc->state.brush));
  QPen pen = ToQPen(dc);
  // The fill covers the full rectangle, and the outline is then drawn over its outermost pixels.
  // With a null pen the fill therefore still reaches the edge.
  if (brush.style() != Qt::NoBrush) s->fillRect(GdiRect(l, t, r, b), brush);
  if (pen.style() != Qt::NoPen) {
    s->setPen(pen);
    s->setBrush(Qt::NoBrush);
    s->drawRect(OutlineRect(l, t, r, b));
  }
  return TRUE;
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  s.UsePenAndBrush();
  // The reduced rectangle keeps the far side of the outline inside r and b.
  s->drawEllipse(OutlineRect(l, t, r, b));
  return TRUE;
}

BOOL RoundRect(HDC h, int l, int t, int r, int b, int w, int hh) {
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  s.UsePenAndBrush();
  // GDI gives the full width and height of the corner ellipse, Qt wants radii: 8 becomes 4.
  s->drawRoundedRect(OutlineRect(l, t, r, b), w / 2.0, hh / 2.0);
  return TRUE;
}

namespace {
QPolygon ToPolygon(const POINT* pts, int n) {
  QPolygon poly;
  for (int i = 0; i < n; ++i) poly << QPoint(pts[i].x, pts[i].y);
  return poly;
}
}  // namespace

BOOL Polygon(HDC h, const POINT* pts, int n) {
  if (!pts || n < 2) return FALSE;
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  s.UsePenAndBrush();
  // Crossing outlines follow the odd-even rule, so a five-pointed star drawn in one stroke keeps
  // an empty centre.
  s->drawPolygon(ToPolygon(pts, n), Qt::OddEvenFill);
  return TRUE;
}

BOOL Polyline(HDC h, const POINT* pts, int n) {
  if (!pts || n < 2) return FALSE;
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  s->setPen(ToQPen(s.dc()));
  s->drawPolyline(ToPolygon(pts, n));
  return TRUE;
}

namespace {
BOOL Bezier(HDC h, const POINT* pts, DWORD n, bool fromCurrent) {
  Dc* dc = AsDc(h);
  // Each curve takes two control points and an end point. From the current position the count must
  // be a multiple of 3; otherwise one starting point comes on top, which makes 4, 7, 10 and so on.
  if (!dc || !pts || (fromCurrent ? n % 3 != 0 : (n < 4 || (n - 1) % 3 != 0))) return FALSE;
  QPainterPath path;
  DWORD i = 0;
  if (fromCurrent) {
    path.moveTo(dc->state.position.x, dc->state.position.y);
  } else {
    path.moveTo(pts[0].x, pts[0].y);
    i = 1;
  }
  for (; i + 2 < n; i += 3)
    path.cubicTo(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
  // Only PolyBezierTo moves the position, to the end of the last curve, so that the next call
  // continues from there.
  if (fromCurrent && n > 0) dc->state.position = pts[n - 1];
  Scope s(h);
  if (!s) return TRUE;
  s->setPen(ToQPen(dc));
  s->setBrush(Qt::NoBrush);
  s->drawPath(path);
  return TRUE;
}
}  // namespace

BOOL PolyBezier(HDC h, const POINT* pts, DWORD n) { return Bezier(h, pts, n, false); }
BOOL PolyBezierTo(HDC h, const POINT* pts, DWORD n) { return Bezier(h, pts, n, true); }

int FillRect(HDC h, const RECT* r, HBRUSH brush) {
  // A brush handle may also be a system colour index plus one, as on Windows.
  Brush* b = AsBrush(brush);
  uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  // Tried only when the value is no brush handle. COLOR_WINDOW is 5, so a caller passes 6 and gets
  // the brush for 5.
  if (!b && v >= 1 && v <= 31) b = AsBrush(GetSysColorBrush(static_cast<int>(v - 1)));
  if (!r || !b) return 0;
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  s->fillRect(GdiRect(r->left, r->top, r->right, r->bottom), ToQBrush(s.dc(), b));
  return 1;
}

int FrameRect(HDC h, const RECT* r, HBRUSH brush) {
  Brush* b = AsBrush(brush);
  if (!r || !b) return 0;
  // An empty rectangle has no border to draw, which counts as done.
  if (r->right <= r->left || r->bottom <= r->top) return 1;
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  QBrush qb = ToQBrush(s.dc(), b);
  const int l = r->left, t = r->top, w = r->right - r->left, hh = r->bottom - r->top;
  // Four strips, each one unit thick, all inside the rectangle. They are filled with the brush;
  // the DC's pen has no part in it.
  s->fillRect(QRect(l, t, w, 1), qb);
  s->fillRect(QRect(l, t + hh - 1, w, 1), qb);
  s->fillRect(QRect(l, t, 1, hh), qb);
  s->fillRect(QRect(l + w - 1, t, 1, hh), qb);
  return 1;
}

namespace {
// Inverts the colour of device pixels (every other one on the border when dotted).
void Invert(Scope& s, const QRect& device, bool dottedBorder) {
  // On an image the pixels are changed directly; a lent painter has no image to reach, so the same
  // effect is made with a raster operation.
  if (s.image()) {
    ForPixels(s, device, [&](int x, int y, uint32_t& px) {
      if (dottedBorder) {
        bool border = x == device.left() || x == device.right() || y == device.top() || y == device.bottom();
        // Every other pixel by the sum of its device coordinates. The choice does not depend on
        // the call, so a second call hits the same pixels and undoes the first.
        if (!border || ((x + y) & 1)) return;
      }
      // Flips the three colour bytes and sets alpha to full: 0xFF102030 becomes 0xFFEFDFCF.
      px = (px ^ 0x00FFFFFFu) | 0xFF000000u;
    });
    return;
  }
  QPainter* p = s.painter();
  // The rectangle is already in device pixels, so the mapping is taken off again; left on, it
  // would be applied twice. The Scope restores the painter afterwards.
  p->setTransform(s.Base());
  p->setCompositionMode(QPainter::RasterOp_NotDestination);
  if (!dottedBorder) {
    p->fillRect(device, Qt::black);
  } else {
    for (int x = device.left(); x <= device.right(); ++x)
      for (int y : {device.top(), device.bottom()})
        if (!((x + y) & 1)) p->fillRect(QRect(x, y, 1, 1), Qt::black);
    // Begins one row down and ends one row early: the corners were done with the top and bottom
    // rows, and inverting them again would undo them.
    for (int y = device.top() + 1; y < device.bottom(); ++y)
      for (int x : {device.left(), device.right()})
        if (!((x + y) & 1)) p->fillRect(QRect(x, y, 1, 1), Qt::black);
  }
}
}  // namespace

BOOL InvertRect(HDC h, const RECT* r) {
  if (!r) return FALSE;
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  Invert(s, s.DeviceRect(r->left, r->top, r->right, r->bottom), false);
  return TRUE;
}

BOOL DrawFocusRect(HDC h, const RECT* r) {
  if (!r) return FALSE;
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  // The same rectangle drawn a second time puts the pixels back, which is how callers take the
  // focus mark away.
  Invert(s, s.DeviceRect(r->left, r->top, r->right, r->bottom), true);
  return TRUE;
}

BOOL FillRgn(HDC h, HRGN region, HBRUSH brush) {
  Region* rg = AsRegion(region);
  Brush* b = AsBrush(brush);
  if (!rg || !b) return FALSE;
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  for (const RECT& r : rg->rects) s->fillRect(GdiRect(r.left, r.top, r.right, r.bottom), ToQBrush(s.dc(), b));
  return TRUE;
}

namespace {

// Fills a logical rectangle for a raster operation without a source.
BOOL PatternOp(HDC h, int x, int y, int w, int hh, DWORD rop) {
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  QRectF r = GdiRect(x, y, x + w, y + hh);
  switch (rop) {
    case BLACKNESS: s->fillRect(r, Qt::black); return TRUE;
    case WHITENESS: s->fillRect(r, Qt::white); return TRUE;
    case PATCOPY: s->fillRect(r, ToQBrush(s.dc(), AsBrush(s.dc()->state.brush))); return TRUE;
    case DSTINVERT: Invert(s, s.DeviceRect(x, y, x + w, y + hh), false); return TRUE;
    case PATINVERT: {
      Brush* b = AsBrush(s.dc()->state.brush);
      // Needs pixels it can edit and one plain colour, so a pattern or hatch brush fails here, as
      // does a DC without an image.
      if (!b || b->style != BS_SOLID || !s.image()) return FALSE;
      // A COLORREF has red in its lowest byte, the pixels have blue there. RGB(255, 0, 0) is
      // 0x0000FF and becomes 0xFF0000.
      const uint32_t c = ((GetRValue(b->color)) << 16) | (GetGValue(b->color) << 8) | GetBValue(b->color);
      ForPixels(s, s.DeviceRect(x, y, x + w, y + hh), [&](int, int, uint32_t& px) { px = (px ^ c) | 0xFF000000u; });
      return TRUE;
    }
    default: return FALSE;
  }
}

// The source pixels of a blit: the device rectangle of the logical one in the
// source DC, from its bitmap or backing image.
std::optional<QImage> SourcePixels(HDC src, int x, int y, int w, int h, bool opaque) {
  Dc* dc = AsDc(src);
  if (!dc) return std::nullopt;
  // Picks up what the program wrote into a DIB section's memory before the image is read.
  if (dc->dcKind == DcKind::Memory) LoadDibBits(AsBitmap(dc->bitmap));
  QImage* img = TargetImage(dc);
  if (!img) return std::nullopt;
  Mapping m = MappingOf(dc->state);
  // The corner is scaled and shifted, the size only scaled; adding the offset to the size as well
  // would stretch the source.
  QRect r(static_cast<int>(std::lround(x * m.sx + m.dx)), static_cast<int>(std::lround(y * m.sy + m.dy)),
          static_cast<int>(std::lround(w * m.sx)), static_cast<int>(std::lround(h * m.sy)));
  // Read before normalized() makes the sizes positive and the direction is lost.
  bool mirrorX = r.width() < 0, mirrorY = r.height() < 0;
  r = r.normalized();
  QImage out = img->copy(r);  // outside the bitmap: transparent black
  // GDI pixels often carry a zero in the alpha byte, which Qt would take for transparent. Pixels
  // from outside the bitmap become opaque black this way.
  if (opaque) {
    const int width = out.width(), height = out.height();
    for (int yy = 0; yy < height; ++yy) {
      auto* line = reinterpret_cast<uint32_t*>(out.scanLine(yy));
      for (int xx = 0; xx < width; ++xx) line[xx] |= 0xFF000000u;
    }
  }
  if (mirrorX || mirrorY) out = out.mirrored(mirrorX, mirrorY);
  return out;
}

QPainter::CompositionMode ModeOf(DWORD rop, bool* ok) {
  *ok = true;
  switch (rop) {
    case SRCCOPY: return QPainter::CompositionMode_Source;
    case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
    case SRCAND: return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
    case SRCERASE: return QPainter::RasterOp_SourceAndNotDestination;
    case NOTSRCCOPY: return QPainter::RasterOp_NotSource;
    case NOTSRCERASE: return QPainter::RasterOp_NotSourceAndNotDestination;
    case MERGEPAINT: return QPainter::RasterOp_NotSourceOrDestination;
    // The mode returned here is only a filler; callers must look at ok.
    default: *ok = false; return QPainter::CompositionMode_Source;
  }
}

// Raster operations also combine the alpha bytes; GDI pixels stay opaque.
void MakeOpaque(Scope& s, const QRect& device) {
  ForPixels(s, device, [](int, int, uint32_t& px) { px |= 0xFF000000u; });
}

BOOL Blit(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
  // These operations need no source. Without a source DC any other code lands here as well, and
  // PatternOp turns it down.
  if (!src || rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY || rop == DSTINVERT || rop == PATINVERT)
    return PatternOp(dest, x, y, w, h, rop);
  bool ok = false;
  QPainter::CompositionMode mode = ModeOf(rop, &ok);
  if (!ok) return FALSE;
  // A deep copy taken before the destination's painter opens, so scrolling within one DC does not
  // read pixels already overwritten.
  std::optional<QImage> pixels = SourcePixels(src, xs, ys, ws, hs, true);
  if (!pixels) return FALSE;
  Scope s(dest);
  if (!s) return s.dc() != nullptr;
  // Pixels are smoothed only in HALFTONE mode; otherwise stretched images keep hard edges.
  if (s.dc()->state.stretchMode == HALFTONE) s->setRenderHint(QPainter::SmoothPixmapTransform, true);
  s->setCompositionMode(mode);
  QImage img = *pixels;
  if ((w < 0) != (ws < 0) || (h < 0) != (hs < 0)) img = img.mirrored((w < 0) != (ws < 0), (h < 0) != (hs < 0));
  s->drawImage(GdiRect(x, y, x + w, y + h), img);
  // SRCCOPY needs no such pass, since its source pixels were made opaque when they were copied.
  if (rop != SRCCOPY && s.image()) MakeOpaque(s, s.DeviceRect(x, y, x + w, y + h));
  return TRUE;
}

}  // namespace

BOOL PatBlt(HDC h, int x, int y, int w, int hh, DWORD rop) { return PatternOp(h, x, y, w, hh, rop); }

BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop) {
  return Blit(dest, x, y, w, h, src, xs, ys, w, h, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
  return Blit(dest, x, y, w, h, src, xs, ys, ws, hs, rop);
}

BOOL AlphaBlend(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, BLENDFUNCTION bf) {
  if (bf.BlendOp != AC_SRC_OVER || w < 0 || h < 0 || ws < 0 || hs < 0) return FALSE;
  // Without AC_SRC_ALPHA the source's alpha bytes are overwritten with 255, so that only the
  // constant alpha counts.
  std::optional<QImage> pixels = SourcePixels(src, xs, ys, ws, hs, !(bf.AlphaFormat & AC_SRC_ALPHA));
  if (!pixels) return FALSE;
  Scope s(dest);
  if (!s) return s.dc() != nullptr;
  s->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // 255 leaves the source as it is, and 128 lets about half of it through.
  s->setOpacity(bf.SourceConstantAlpha / 255.0);
  s->drawImage(GdiRect(x, y, x + w, y + h), *pixels);
  return TRUE;
}

BOOL TransparentBlt(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, UINT transparent) {
  std::optional<QImage> pixels = SourcePixels(src, xs, ys, ws, hs, true);
  if (!pixels) return FALSE;
  // Built with full alpha because the copied pixels have it too; without that no pixel would ever
  // match. Matching is done before any scaling, while the source colours are still exact.
  const uint32_t key = 0xFF000000u | (GetRValue(transparent) << 16) | (GetGValue(transparent) << 8) |
                       GetBValue(transparent);
  for (int yy = 0; yy < pixels->height(); ++yy) {
    auto* line = reinterpret_cast<uint32_t*>(pixels->scanLine(yy));
    for (int xx = 0; xx < pixels->width(); ++xx)
      if (line[xx] == key) line[xx] = 0;
  }
  Scope s(dest);
  if (!s) return s.dc() != nullptr;
  s->setCompositionMode(QPainter::CompositionMode_SourceOver);
  s->drawImage(GdiRect(x, y, x + w, y + h), *pixels);
  return TRUE;
}

int SetDIBitsToDevice(HDC h, int x, int y, DWORD w, DWORD hh, int xs, int ys, UINT start, UINT lines, const void* bits,
                      const BITMAPINFO* info, UINT usage) {
  if (usage != DIB_RGB_COLORS) return 0;
  std::unique_ptr<QImage> img = ImageOfDib(info, bits, start, lines);
  if (!img) return 0;
  Scope s(h);
  if (!s) return 0;
  // ys counts from the bottom of a bottom-up DIB.
  const int height = img->height();
  // The cast keeps the subtraction signed.
  int top = info->bmiHeader.biHeight > 0 ? height - ys - static_cast<int>(hh) : ys;
  s->setCompositionMode(QPainter::CompositionMode_Source);
  s->drawImage(QPoint(x, y), *img, QRect(xs, top, static_cast<int>(w), static_cast<int>(hh)));
  return static_cast<int>(lines);
}

int StretchDIBits(HDC h, int x, int y, int w, int hh, int xs, int ys, int ws, int hs, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (usage != DIB_RGB_COLORS) return 0;
  bool ok = false;
  QPainter::CompositionMode mode = ModeOf(rop, &ok);
  if (!ok) return 0;
  // A top-down DIB has a negative height, so its absolute value is the number of rows: -48 means
  // 48.
  std::unique_ptr<QImage> img = ImageOfDib(info, bits, 0, static_cast<UINT>(std::abs(info ? info->bmiHeader.biHeight : 0)));
  if (!img) return 0;
  Scope s(h);
  if (!s) return 0;
  const int height = img->height();
  // The image has its top row first, while ys counts from the bottom of a bottom-up DIB. With
  // height 100, ys = 0 and hs = 30, the part starts at row 70.
  int top = info->bmiHeader.biHeight > 0 ? height - ys - hs : ys;
  if (s.dc()->state.stretchMode == HALFTONE) s->setRenderHint(QPainter::SmoothPixmapTransform, true);
  s->setCompositionMode(mode);
  QImage part = img->copy(QRect(xs, top, ws, hs));
  s->drawImage(GdiRect(x, y, x + w, y + hh), part);
  // Answers the rows in the DIB, not the rows drawn; callers such as DrawDibDraw only test it for
  // zero.
  return height;
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
  Scope s(h);
  if (!s) return CLR_INVALID;
  // The high byte is not part of the colour and is cleared, so the returned value compares equal
  // to a plain RGB one.
  color &= 0x00FFFFFFu;
  if (QImage* img = s.image()) {
    QPoint d = s.Device(x, y);
    // Nothing is written outside the bitmap or the clip, and the answer says so.
    if (!img->rect().contains(d) || !s.InClip(d.x(), d.y())) return CLR_INVALID;
    reinterpret_cast<uint32_t*>(img->scanLine(d.y()))[d.x()] =
        0xFF000000u | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    return color;
  }
  // A lent painter fills one logical unit, which a mapping may turn into more than one pixel.
  s->fillRect(QRect(x, y, 1, 1), ToQColor(color));
  return color;
}

COLORREF GetPixel(HDC h, int x, int y) {
  Dc* dc = AsDc(h);
  if (!dc) return CLR_INVALID;
  // Reading needs no painter, so no Scope is opened and the DIB bits are loaded here instead.
  if (dc->dcKind == DcKind::Memory) LoadDibBits(AsBitmap(dc->bitmap));
  QImage* img = TargetImage(dc);
  if (!img) return CLR_INVALID;
  Mapping m = MappingOf(dc->state);
  QPoint d(static_cast<int>(std::lround(x * m.sx + m.dx)), static_cast<int>(std::lround(y * m.sy + m.dy)));
  // Only the bitmap's edges matter; unlike SetPixel, this does not ask the clip.
  if (!img->rect().contains(d)) return CLR_INVALID;
  return FromPixel(reinterpret_cast<const uint32_t*>(img->constScanLine(d.y()))[d.x()]);
}

BOOL GradientFill(HDC h, TRIVERTEX* v, ULONG nv, void* mesh, ULONG nm, ULONG mode) {
  // Only the two rectangle modes are done; a triangle mesh fails here.
  if (!v || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) return FALSE;
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  auto* rects = static_cast<GRADIENT_RECT*>(mesh);
  for (ULONG i = 0; i < nm; ++i) {
    // Keeps a bad index from reading outside the vertex array. Rectangles before it in the mesh
    // stay painted.
    if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv) return FALSE;
    const TRIVERTEX& a = v[rects[i].UpperLeft];
    const TRIVERTEX& b = v[rects[i].LowerRight];
    QRectF r = GdiRect(a.x, a.y, b.x, b.y);
    // r has sorted corners but the colours belong to the vertices, so the one nearer the left or
    // top must start the gradient. With a at x = 100 and b at x = 0, b's colour goes on the left.
    const TRIVERTEX& first = (mode == GRADIENT_FILL_RECT_H ? a.x <= b.x : a.y <= b.y) ? a : b;
    const TRIVERTEX& last = &first == &a ? b : a;
    QLinearGradient g(mode == GRADIENT_FILL_RECT_H ? QPointF(r.left(), 0) : QPointF(0, r.top()),
                      mode == GRADIENT_FILL_RECT_H ? QPointF(r.right(), 0) : QPointF(0, r.bottom()));
    // Vertex colours have 16 bits a channel and the high byte is the one used: 0xFF00 gives 255.
    g.setColorAt(0, QColor(first.Red >> 8, first.Green >> 8, first.Blue >> 8));
    g.setColorAt(1, QColor(last.Red >> 8, last.Green >> 8, last.Blue >> 8));
    s->fillRect(r, QBrush(g));
  }
  return TRUE;
}

BOOL DrawEdge(HDC h, RECT* rect, UINT edge, UINT flags) {
  if (!rect) return FALSE;
  Scope s(h);
  if (!s) return s.dc() != nullptr;
  RECT r = *rect;
  struct Ring {
    UINT raised, sunken;
  };
  // The outer ring comes first; each pass shrinks r, and so the inner ring falls just inside it.
  const Ring rings[2] = {{BDR_RAISEDOUTER, BDR_SUNKENOUTER}, {BDR_RAISEDINNER, BDR_SUNKENINNER}};
  for (int i = 0; i < 2; ++i) {
    UINT bits = edge & (rings[i].raised | rings[i].sunken);
    if (!bits) continue;
    int tl, br;
    if (flags & BF_MONO) {
      tl = br = i == 0 ? COLOR_WINDOWFRAME : COLOR_WINDOW;
    } else if (flags & BF_FLAT) {
      tl = br = i == 0 ? COLOR_BTNSHADOW : COLOR_BTNFACE;
    } else if (bits & rings[i].raised) {
      tl = i == 0 ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT;
      br = i == 0 ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW;
    } else {
      tl = i == 0 ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW;
      br = i == 0 ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT;
    }
    const QColor ctl = ToQColor(GetSysColor(tl)), cbr = ToQColor(GetSysColor(br));
    const int w = r.right - r.left, hh = r.bottom - r.top;
    if (w <= 0 || hh <= 0) break;
    if (flags & BF_LEFT) s->fillRect(QRect(r.left, r.top, 1, hh), ctl);
    if (flags & BF_TOP) s->fillRect(QRect(r.left, r.top, w, 1), ctl);
    // Painted after left and top, so the corners they share take the bottom-right colour.
    if (flags & BF_RIGHT) s->fillRect(QRect(r.right - 1, r.top, 1, hh), cbr);
    if (flags & BF_BOTTOM) s->fillRect(QRect(r.left, r.bottom - 1, w, 1), cbr);
    // Only sides that were drawn move inwards. A (0, 0, 20, 20) rectangle with both rings on all
    // sides ends as (2, 2, 18, 18), which BF_ADJUST hands back to the caller.
    if (flags & BF_LEFT) r.left++;
    if (flags & BF_TOP) r.top++;
    if (flags & BF_RIGHT) r.right--;
    if (flags & BF_BOTTOM) r.bottom--;
  }
  if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top)
    s->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                ToQColor(GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE)));
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

// ---- Icons

BOOL DrawIconEx(HDC h, int x, int y, HICON icon, int w, int hh, UINT, HBRUSH flicker, UINT flags) {
  if (!icon || !AsDc(h)) return FALSE;
  if (w == 0 || hh == 0) {
    kel::shell::IconSource src;
    if (!kel::shell::GetIconSource(icon, &src)) return FALSE;
    // A zero size means 32 with DI_DEFAULTSIZE and otherwise the icon's own size, with 32 again
    // when that is not known. Width and height are settled separately.
    if (w == 0) w = (flags & DI_DEFAULTSIZE) || src.width == 0 ? 32 : src.width;
    if (hh == 0) hh = (flags & DI_DEFAULTSIZE) || src.height == 0 ? 32 : src.height;
  }
  QImage img = IconImage(icon, w, hh);
  if (img.isNull()) return FALSE;
  Scope s(h);
  if (!s) return TRUE;
  // Lays the background under the icon first, directly on the DC.
  if (Brush* b = AsBrush(flicker)) s->fillRect(QRect(x, y, w, hh), ToQBrush(s.dc(), b));
  // DI_NORMAL is the mask and image bits together, so comparing against it finds calls that ask
  // for just one of them.
  if ((flags & DI_NORMAL) == DI_MASK) {
    QImage mask(img.size(), QImage::Format_ARGB32_Premultiplied);
    for (int yy = 0; yy < img.height(); ++yy)
      for (int xx = 0; xx < img.width(); ++xx)
        mask.setPixel(xx, yy, qAlpha(img.pixel(xx, yy)) >= 128 ? 0xFF000000u : 0xFFFFFFFFu);
    s->setCompositionMode(QPainter::CompositionMode_Source);
    s->drawImage(QPoint(x, y), mask);
  } else if ((flags & DI_NORMAL) == DI_IMAGE) {
    s->setCompositionMode(QPainter::CompositionMode_Source);
    // Dropping the alpha makes each pixel of the square opaque, so the image is shown without its
    // mask.
    s->drawImage(QPoint(x, y), img.convertToFormat(QImage::Format_RGB32));
  } else {
    s->drawImage(QPoint(x, y), img);
  }
  return TRUE;
}

BOOL DrawIcon(HDC h, int x, int y, HICON icon) { return DrawIconEx(h, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE); }

void kel::gdi::DrawImageOnDc(HDC h, int x, int y, const QImage& image) {
  Scope s(h);
  if (!s) return;
  // Set outright because a lent painter keeps whatever mode it came with; the Scope does not reset
  // it.
  s->setCompositionMode(QPainter::CompositionMode_SourceOver);
  s->drawImage(QPoint(x, y), image);
}

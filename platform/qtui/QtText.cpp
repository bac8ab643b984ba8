/*
 * Copies text, rectangles and colours into Qt's types, and text back, so results outlive their
 * sources.
 */
#include "platform/qtui/QtText.h"

#include <QColor>
#include <QRect>
#include <QString>

namespace kel::qtui {

QString ToQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
// The right edge of a RECT is exclusive: left 10, right 30 gives width 20, yet QRect::right()
// answers 29.
QRect ToQ(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
std::u16string FromQ(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
QColor SystemColor(int index) { return ToQColor(GetSysColor(index)); }

}  // namespace kel::qtui

// Inside the window layer: text, rectangles and colours between the system's forms
// and Qt's, for every source of the layer that needs them. Qt-free (its classes are
// only named), as the rest of the system may include the layer's headers.
#pragma once

#include <string>
#include <string_view>

#include "platform/gdi/Gdi.h"

class QColor;
class QRect;
class QString;

namespace kel::qtui {

QString ToQ(std::u16string_view s);
QRect ToQ(const RECT& r);
std::u16string FromQ(const QString& s);

QColor ToQColor(COLORREF c);
// A system colour (COLOR_WINDOW, COLOR_BTNFACE...) as the presenters paint it.
QColor SystemColor(int index);

}  // namespace kel::qtui

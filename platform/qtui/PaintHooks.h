// Inside the window layer: how a paint event's QPainter becomes a device context.
// The window part (paint events, BeginPaint) and the drawing part (device contexts
// over QPainter) meet here; the drawing part registers its maker when the library
// loads. Qt-free: QPainter is only named.
#pragma once

#include "platform/win/WinTypes.h"

class QPainter;

namespace kel::qtui {

struct PainterDCHooks {
  // A device context drawing with the painter on the window's client area; the
  // painter outlives it.
  HDC (*create)(QPainter* painter, HWND hwnd) = nullptr;
  // Ends a device context made by create (the painter stays).
  void (*release)(HDC dc) = nullptr;
};

void SetPainterDCHooks(const PainterDCHooks& hooks);
const PainterDCHooks& GetPainterDCHooks();

// Sends WM_PAINT to the window from inside a paint event: BeginPaint answers a device
// context over the painter with the event's rectangle (left, top, right, bottom).
void SendPaintMessage(QPainter* painter, HWND hwnd, const RECT& eventRect);

}  // namespace kel::qtui

// The notification-area icon and the alert popup: calls as the tray records them,
// clicks coming back as 1425, and the popup's show cycle on a pinned clock.
#include <gtest/gtest.h>

#include "kelmirshare/controls/popup/OutlPopup.h"
#include "kelmirshare/controls/popup/Tray.h"
#include "platform/time/Clock.h"
#include "platform/win/LayeredWindow.h"
#include "platform/win/Message.h"
#include "platform/win/WindowUi.h"

namespace {

// Empties the queue and returns without waiting, so only messages already due at the pinned time
// are dispatched.
void TrayPump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(Tray, CallsAreRecordedWithTheirLimitsAndClicksComeBackAs1425) {
  kel::shell::ClearRecordedTray();
  HWND owner = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  CTray tray;
  // Each string exceeds the limit it is checked against. The title's 100 characters lie between
  // the balloon title's 63 and the tooltip's 127, so it is cut in one place and whole in the
  // other.
  const std::u16string longTip(200, u't'), longTitle(100, u'T'), longText(400, u'x');
  ASSERT_TRUE(tray.Init(owner, reinterpret_cast<HICON>(1), longTip.c_str()));
  auto icons = kel::shell::RecordedTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].id, 1u);
  EXPECT_EQ(icons[0].callbackMessage, 1425u);
  EXPECT_EQ(icons[0].tip, longTip.substr(0, 127));
  tray.ShowInfo(nullptr, longTitle.c_str(), NIIF_WARNING, longText.c_str());
  icons = kel::shell::RecordedTrayIcons();
  EXPECT_EQ(icons[0].balloonTitle, longTitle.substr(0, 63));
  EXPECT_EQ(icons[0].balloonText, longText.substr(0, 255));
  EXPECT_EQ(icons[0].tip, longTitle);  // the title, up to the tooltip's 127 characters
  EXPECT_EQ(icons[0].balloonFlags, static_cast<DWORD>(NIIF_WARNING));
  tray.ShowInfo(nullptr, u"Only a title", NIIF_INFO, nullptr);
  // A null text arrives as a single space: to the shell, an empty balloon text means taking the
  // balloon away.
  EXPECT_EQ(kel::shell::RecordedTrayIcons()[0].balloonText, u" ");
  tray.ShowIcon(nullptr);  // the kept tooltip comes back
  EXPECT_EQ(kel::shell::RecordedTrayIcons()[0].tip, longTip.substr(0, 127));

  ASSERT_TRUE(kel::shell::ActivateTrayIcon(owner, 1, WM_LBUTTONDBLCLK));
  MSG msg{};
  // The activation is queued for the owner, not sent, so it is read from the queue here: wParam
  // carries the icon's id and lParam the mouse message.
  ASSERT_TRUE(PeekMessageW(&msg, owner, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, 1425u);
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(msg.lParam, static_cast<LPARAM>(WM_LBUTTONDBLCLK));
  EXPECT_TRUE(tray.Delete());
  EXPECT_FALSE(tray.Delete());
  EXPECT_FALSE(kel::shell::ActivateTrayIcon(owner, 1, WM_RBUTTONUP));
  // The two balloons are the ShowInfo calls and the modify is ShowIcon. The second Delete returned
  // false and left no entry.
  EXPECT_EQ(kel::shell::RecordedTrayCalls(),
            (std::vector<std::string>{"add", "balloon", "balloon", "modify", "delete"}));
  DestroyWindow(owner);
}

// Records the popup's callbacks in the object, which outlives its window, so both can still be
// read after the window is destroyed.
class Alert : public COutlPopup {
 public:
  using COutlPopup::COutlPopup;
  void OnClick(HighLitePart part) override { clicks.push_back(part); }
  void OnFinalMessage(HWND) override { destroyed = true; }
  std::vector<int> clicks;
  bool destroyed = false;
};

// The window's real alpha runs from 0 to 255, while GetOpacity counts from 0 to 100.
BYTE Alpha(HWND hwnd) {
  BYTE alpha = 0;
  GetLayeredWindowAttributes(hwnd, nullptr, &alpha, nullptr);
  return alpha;
}

TEST(AlertPopup, FadesInWaitsFadesOutAndHoldsWhileHovered) {
  const int64_t t0 = 1700000000LL * 1000000;
  kel::ScopedFixedClock clock(t0);
  int64_t now = t0;
  // The clock counts microseconds, hence the factor 1000. It must move before the pump, so that
  // the popup's handlers see the new time.
  auto advance = [&](int ms) {
    now += ms * 1000LL;
    kel::SetFixedClock(now);
    TrayPump();
  };
  // Keeps the pointer off the popup, since hovering would hold it and upset the timing below.
  SetCursorPos(0, 0);
  Alert popup(u"Title", u"Line one\r\nline two", nullptr);
  ASSERT_TRUE(popup.Create());
  EXPECT_EQ(popup.GetShowState(), COutlPopup::ssFadeIn);
  EXPECT_EQ(Alpha(popup.m_hWnd), 0);
  // Each 50 ms adds 10 points, so the fade-in is complete after 500 ms.
  for (int i = 1; i <= 10; ++i) {
    advance(50);
    EXPECT_EQ(popup.GetOpacity(), 10 * i) << i;
  }
  EXPECT_EQ(Alpha(popup.m_hWnd), 255);
  EXPECT_EQ(popup.GetShowState(), COutlPopup::ssShown);
  // Brackets the waiting time: still shown 12900 ms after reaching full opacity, fading at 13100
  // ms.
  advance(12900);
  EXPECT_EQ(popup.GetShowState(), COutlPopup::ssShown);
  advance(200);
  EXPECT_EQ(popup.GetShowState(), COutlPopup::ssFadeOut);
  // The fade-out is slower than the fade-in: 5 points for each 100 ms.
  advance(100);
  EXPECT_EQ(popup.GetOpacity(), 95);
  advance(100);
  EXPECT_EQ(popup.GetOpacity(), 90);
  // The pointer over it during the fade-out: full opacity, held.
  RECT rc{};
  GetWindowRect(popup.m_hWnd, &rc);
  // The pointer has to lie inside the window as well as the message being sent, because further
  // down the hold ends by moving the pointer alone.
  SetCursorPos(rc.left + 5, rc.top + 20);
  SendMessageW(popup.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  EXPECT_EQ(popup.GetShowState(), COutlPopup::ssHeld);
  EXPECT_EQ(popup.GetOpacity(), 100);
  advance(5000);
  EXPECT_EQ(popup.GetShowState(), COutlPopup::ssHeld);
  // Pointer gone: shown again, fading out a second later, destroyed when it reaches 0.
  SetCursorPos(0, 0);
  advance(1000);
  EXPECT_EQ(popup.GetShowState(), COutlPopup::ssShown);
  advance(1000);
  EXPECT_EQ(popup.GetShowState(), COutlPopup::ssFadeOut);
  // Hovering restored full opacity, so the fade starts from 100 again and takes 20 steps of 5
  // points.
  for (int i = 0; i < 20; ++i) advance(100);
  EXPECT_TRUE(popup.destroyed);
  EXPECT_FALSE(IsWindow(popup.m_hWnd));
}

TEST(AlertPopup, LaysOutItsPartsAboveTheTaskBarAndAnswersClicks) {
  Alert plain(u"T", u"x", nullptr);
  ASSERT_TRUE(plain.Create());
  RECT rc{};
  GetWindowRect(plain.m_hWnd, &rc);
  EXPECT_EQ(rc.right, GetSystemMetrics(SM_CXFULLSCREEN) - 5);
  EXPECT_EQ(rc.bottom, GetSystemMetrics(SM_CYFULLSCREEN) - 25);  // no task bar: 25 pixels
  EXPECT_EQ(plain.TitleBand().left, plain.Margin());
  const int w = rc.right - rc.left;
  // The buttons sit side by side at the right edge, 16 pixels apart: in a popup 200 wide, close
  // starts at 184 and settings at 168.
  EXPECT_EQ(plain.CloseButton().left, w - 16);
  EXPECT_EQ(plain.SettingsButton().left, w - 32);
  // Two pixels in from the corner, in client coordinates, which both HitTest and the lParam of
  // WM_LBUTTONUP take.
  POINT inSettings{plain.SettingsButton().left + 2, plain.SettingsButton().top + 2};
  EXPECT_EQ(plain.HitTest(inSettings), COutlPopup::hlpSettings);
  SendMessageW(plain.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(inSettings.x, inSettings.y));
  POINT inText{plain.TitleBand().left + 1, plain.TitleBand().top + 1};
  SendMessageW(plain.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(inText.x, inText.y));
  // Compared before the close button is clicked, so nothing is asserted about whether that click
  // is reported too.
  EXPECT_EQ(plain.clicks, (std::vector<int>{COutlPopup::hlpSettings, COutlPopup::hlpText}));
  POINT inClose{plain.CloseButton().left + 2, plain.CloseButton().top + 2};
  SendMessageW(plain.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(inClose.x, inClose.y));
  EXPECT_FALSE(IsWindow(plain.m_hWnd));
}

}  // namespace

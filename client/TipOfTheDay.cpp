/*
 * Shows the tips of a text file one at a time and remembers in the application settings where
 * reading stopped, so the next run goes on from there. The CTipDlg constructor opens the file and
 * reads the first tip before any window exists; NextTip moves on and CloseFile stores the
 * position. A null m_file means there is no file to read, and both then do nothing.
 * ShowTipOfTheDay decides whether the dialog appears and which file it reads.
 */
#include "client/TipOfTheDay.h"

#include <sys/stat.h>

#include <ctime>

#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "platform/gdi/Gdi.h"

namespace {

constexpr char16_t kSection[] = u"Tip";
constexpr char16_t kDefaultFile[] = u"Kelmir.tip";
// fgets reads at most one character less than this.
constexpr int kLineBuffer = 1000;

// The line as text: each byte is the character of the same code; the line end goes.
CString LineText(const char* line) {
  // The cast through unsigned char prevents sign extension where char is signed: byte 0xE4 becomes
  // U+00E4 and not U+FFE4.
  std::u16string text;
  for (const char* p = line; *p; ++p) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return CString(text);
}

// Only the first character counts: empty lines, lines starting with ";" and indented lines are
// passed over.
bool IsTip(const char* line) { return line[0] != '\t' && line[0] != '\n' && line[0] != ' ' && line[0] != ';' && line[0] != '\r'; }

}  // namespace

// The stamp is only compared for equality, so its form doesn't matter as long as it stays the
// same. asctime_r ends its text with a line feed, which TrimRight takes off.
CString CTipDlg::FileTimeStamp(const CString& path) {
  struct stat st {};
  if (stat(kel::ToPosixPath(path).c_str(), &st) != 0) return CString();
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  char text[64] = {};
  asctime_r(&local, text);
  CString stamp = CString::FromUtf8(text);
  stamp.TrimRight();
  return stamp;
}

CTipDlg::CTipDlg(const CString& path) {
  // The setting is stored inverted: 0 or a missing value means the tip is shown at start, 1 means
  // it is not.
  m_startUp = ReadAppLong(kSection, u"StartUp", 0) == 0;
  long position = ReadAppLong(kSection, u"FilePos", 0);
  m_file = std::fopen(kel::ToPosixPath(path).c_str(), "r");
  if (!m_file) {
    m_tip = CStringResource(kNoTipFile);
    return;
  }
  const CString stamp = FileTimeStamp(path);
  // A saved position fits only the file it was taken from. After a change it could point into the
  // middle of a line, so reading starts again at 0.
  if (stamp != ReadAppString(kSection, u"TimeStamp", u"")) {
    position = 0;
    WriteAppString(kSection, u"TimeStamp", stamp);
  }
  if (std::fseek(m_file, position, SEEK_SET) != 0) {
    m_tip = CStringResource(kNoTip);
    return;
  }
  NextTip();
}

CTipDlg::~CTipDlg() { CloseFile(); }

// The stored position lies just behind the last line read: after a tip in bytes 0 to 39 it is 40,
// where the next run starts. OnDestroy and the destructor both call this, and the null pointer
// makes the second call do nothing.
void CTipDlg::CloseFile() {
  if (!m_file) return;
  WriteAppLong(kSection, u"FilePos", static_cast<LONG>(std::ftell(m_file)));
  std::fclose(m_file);
  m_file = nullptr;
}

void CTipDlg::NextTip() {
  if (!m_file) return;
  char line[kLineBuffer];
  // One pass over the whole file at most: from here to the end, then from the start.
  bool rewound = false;
  for (;;) {
    if (std::fgets(line, kLineBuffer, m_file)) {
      if (IsTip(line)) {
        m_tip = LineText(line);
        return;
      }
      continue;
    }
    // Seeking to the start also clears the end-of-file state, so fgets can read again. Reaching
    // the end a second time means the file holds no tip; without the flag the loop would never
    // end.
    if (rewound || std::fseek(m_file, 0, SEEK_SET) != 0) break;
    rewound = true;
  }
  m_tip = CStringResource(kNoTip);
}

LRESULT CTipDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  ::EnableWindow(GetDlgItem(kNextTip), m_file != nullptr);
  CheckDlgButton(kStartUp, m_startUp ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kTipText, m_tip);
  return TRUE;
}

LRESULT CTipDlg::OnCtlColorStatic(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Other static controls are left to the default handling. The stock brush returned for the tip
  // needs no release.
  if (reinterpret_cast<HWND>(lParam) != GetDlgItem(kTipText)) {
    handled = FALSE;
    return 0;
  }
  return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
}

LRESULT CTipDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT rc{};
  ::GetWindowRect(GetDlgItem(kHeader), &rc);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(WHITE_BRUSH));
  ::RoundRect(dc, rc.left, rc.top, rc.right, rc.bottom, 8, 8);
  ::SelectObject(dc, oldBrush);
  if (HBITMAP bitmap = ::LoadBitmapW(ATL::DialogResourceInstance(), MAKEINTRESOURCEW(kHeaderBitmap))) {
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof info, &info);
    HDC memory = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    const int x = rc.left + 8, y = rc.top + 8;
    ::BitBlt(dc, x, y, std::min<int>(rc.right - rc.left, info.bmWidth), info.bmHeight, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::DeleteObject(bitmap);
    // A negative height asks for the character height in pixels: 12 points at 96 dpi give -16.
    HFONT font = ::CreateFontW(-12 * ::GetDeviceCaps(dc, LOGPIXELSY) / 72, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               VARIABLE_PITCH | FF_ROMAN, u"Times New Roman");
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    // The text starts at 5/4 of the picture's width: for a 32 pixel picture that is 40, exactly
    // its right edge after the 8 pixel inset.
    RECT text{rc.left + info.bmWidth * 5 / 4, rc.top, rc.right, y + info.bmHeight * 3 / 2};
    ::SetBkMode(dc, TRANSPARENT);
    const CString header = CStringResource(kHeaderText);
    ::DrawTextW(dc, header.GetString(), header.GetLength(), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
    ::DeleteObject(font);
  }
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CTipDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Closing here saves the position as soon as the window goes; the destructor covers a dialog
  // that never got one.
  CloseFile();
  handled = FALSE;
  return 0;
}

LRESULT CTipDlg::OnNextTip(WORD, WORD, HWND, BOOL&) {
  NextTip();
  SetDlgItemText(kTipText, m_tip);
  return 0;
}

LRESULT CTipDlg::OnEnd(WORD, WORD id, HWND, BOOL&) {
  m_startUp = IsDlgButtonChecked(kStartUp) == BST_CHECKED;
  WriteAppLong(kSection, u"StartUp", m_startUp ? 0 : 1);
  EndDialog(id);
  return 0;
}

void ShowTipOfTheDay(const CString& name, bool atStartUp) {
  const HWND frame = Kelmir::GetMainFrameWnd();
  // The setting and the search for another client window apply only at program start; a direct
  // call shows the dialog regardless.
  if (atStartUp) {
    if (ReadAppLong(kSection, u"StartUp", 0) != 0) return;
    // Only the first client window of the user shows the tip.
    if (KelmirWnds::CKelmirWnds(0, frame).GetHwnd()) return;
  }
  const CString file = name.IsEmpty() ? CString(kDefaultFile) : name;
  // A name starting with "/" is used as it stands, and others are resolved by MakeAppPath.
  const CString path = !file.IsEmpty() && file[0] == u'/' ? file : MakeAppPath(file.GetString());
  CTipDlg dialog(path);
  dialog.DoModal(frame);
}

void CMainFrame::ShowStartupTip() { ShowTipOfTheDay(CString(), true); }

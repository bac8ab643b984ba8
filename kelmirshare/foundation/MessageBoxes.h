// The system's message boxes: one family of functions shows every error, question,
// information and warning box, so that all boxes share captions, icons, beeps and
// owner rules. A box without an owner belongs to the active window. Texts come ready
// or as the string id of a printf-style format followed by its arguments.
//
// Captions: message 128 for information and questions; for errors message 1500
// completed as "%s %d" with the message id, so the caption names the message number.
//
// Warnings can be switched off by the user, per warning, with the check box of the
// warning dialog ("ShowInfo"/<id> in the settings), or all at once ("Options"/
// "ShowHelpInfo" 0).
#pragma once

#include <source_location>
#include <vector>

#include "kelmirshare/foundation/Error.h"
#include "platform/com/ComUtil.h"
#include "platform/text/CString.h"
#include "platform/ui/MessageBox.h"

// A text to show: the given text, or a fallback when there is none.
class MErrorStr : public CString {
 public:
  // The text when it is given and not empty, else the fallback.
  MErrorStr(LPCWSTR text, LPCWSTR fallback);
  // The COM error's description; else the standard message of its HRESULT; else
  // "Internal Error: 0x%lX\r\n" with the HRESULT followed by the fallback.
  MErrorStr(const _com_error& error, LPCWSTR fallback);
  MErrorStr(const MErrorStr& other) = default;
};

// ---- Message boxes. Formatted texts hold at most 1023 characters.

// Error boxes: caption 1500 "%s %d" with the id; a warning beep first.
int ShowErrorMessage(HWND owner, UINT messageId, LPCWSTR text, UINT type);  // owner, or the active window
int ShowErrorMessage(UINT messageId, LPCWSTR text, UINT type);
int ShowErrorMessage(LPCWSTR text, UINT type);  // caption 128
// The message formatted with the arguments, error icon and OK. Returns the id as a
// 16-bit number; id 0 shows nothing and returns 0.
SHORT ShowError(int messageId, ...);
SHORT ShowError(HWND owner, int messageId, ...);
// The message formatted, with the given box type; id 0 shows nothing and returns 0.
int AskError(UINT type, int messageId, ...);

// Questions: caption 128, no beep.
int ShowQuestion(HWND owner, LPCWSTR text, UINT type);
int ShowQuestion(LPCWSTR text, UINT type);
// Yes and No, question icon, No the default button.
int ShowQuestion(int messageId, ...);
int ShowQuestionBtnType(HWND owner, UINT type, int messageId, ...);
int ShowQuestionBtnType(UINT type, int messageId, ...);
// Message 1508, Yes and No, warning icon.
int ShowEntityDeleteQuery();

// Information: caption 128, information icon and OK.
void ShowInfo(LPCWSTR text);
void ShowInfo(HWND owner, LPCWSTR format, ...);
void ShowInfo(HWND owner, int messageId, ...);
void ShowInfo(int messageId, ...);
// The standard display of caught errors: the error's text, or, when it has none, a
// text naming the source unit that reports it and the build's date and time.
void ShowInfo(const mySTL::Error& error, const std::source_location& where = std::source_location::current());
// The MErrorStr of the COM error, with the same kind of fallback.
void ShowInfo(const _com_error& error, const std::source_location& where = std::source_location::current());

// Settings files found damaged since the user was last told (each kept beside the
// file that replaced it, platform/paths/KeptFiles.h): message 2310 listing them, once.
// The programs call it once their main window is up.
void TellKeptDamagedFiles();

// ---- Warnings

// When canSuppress and the warning is switched off: defaultResult, nothing shown.
// Otherwise the warning dialog with the text of message warningId; returns the
// button that closed it.
int ShowWarning(UINT warningId, UINT buttons, bool canSuppress, int heightPercent, int defaultResult);
// The same with a ready text; 1 when switched off.
int ShowWarning(UINT warningId, LPCWSTR text, UINT buttons, bool canSuppress, int heightPercent);
// False when "Options"/"ShowHelpInfo" is 0; else true exactly when "ShowInfo"/<id>
// is 1 (a missing value reads as 1).
bool IsNeedShowWarning(UINT warningId);
// Writes "ShowInfo"/<id> as 1 (show) or 0.
void SetNeedShowWarning(UINT warningId, bool show);

// The warning dialog: text 1002, warning icon 1061, the buttons chosen by `buttons`,
// the check box 1001 when the warning can be switched off, resizable.
class CWarningDlg {
 public:
  static constexpr UINT IDD = 295;
  static constexpr UINT IDD_DOCUMENT = 328;  // for warning 5017
  static constexpr UINT kDocumentWarning = 5017;

  CWarningDlg(UINT warningId, const CString& text, UINT buttons, bool canSuppress, int heightPercent);

  // Shows the dialog modally through the message-box service; returns the button.
  int DoModal(HWND owner);
  // What the dialog shows when it opens:
  // - buttons 0 (and any type not named here): OK only, centred; 1 (MB_OKCANCEL): OK and
  //   Cancel at the places of Yes and No; with bit MB_YESNO: Yes and No, No the
  //   default with MB_DEFBUTTON2;
  // - the check box when canSuppress; the height percentage (then centred);
  // - the layout: text to the top-left and bottom-right corners, buttons and check
  //   box to the bottom-left and bottom-right ones.
  kel::ui::WarningDialog Describe(HWND owner) const;
  // Closing with OK, Cancel, Yes or No: when canSuppress and the warning id is not 0,
  // stores whether to show the warning again (check box not ticked). Returns button.
  int OnClose(int button, bool checked);

  UINT TemplateId() const { return m_templateId; }

 private:
  UINT m_templateId;
  UINT m_warningId;
  UINT m_buttons;
  bool m_canSuppress;
  CString m_text;
  int m_heightPercent;
  kel::ui::AnchorLayout m_layout;
};

// ---- Information with links

// An information text in which links are written <A HREF="address">label</A>: the
// labels show as links, a click opens an http, https or mailto address with the shell.
class CShowInfoHttpRefDlg {
 public:
  static constexpr UINT IDD = 1072;
  enum Type : UINT {
    typeShowCheckBox = 1,    // shows the check box 1001 (its state is not read)
    typeReduceHeight = 2,    // 65 per cent of the template's height
  };

  CShowInfoHttpRefDlg(const CString& text, UINT type);

  // Shows the dialog modally through the message-box service; OK or Cancel.
  int DoModal(HWND owner);
  // What the dialog shows when it opens: the text's plain and link pieces in text
  // control 1147, the information icon, the check box and height by type, centred
  // over the owner, text to the top-left and bottom-right corners, OK and the check
  // box to the bottom-left and bottom-right ones.
  kel::ui::LinkInfoDialog Describe(HWND owner) const;
  // The settings section of the dialog's placement: "Dialogs\1072".
  static CString SettingsSection();

  // Splits a text into plain pieces and links. A link is written exactly
  // <A HREF="address">label</A> (blanks allowed between <A and HREF); an <A that is
  // not followed by the rest stays plain text and scanning goes on behind it.
  // Neighbouring plain pieces are joined; empty ones are dropped.
  static std::vector<kel::ui::TextSegment> ScanLinks(const CString& text);

 private:
  CString m_text;
  UINT m_type;
  kel::ui::AnchorLayout m_layout;
};

// Shows CShowInfoHttpRefDlg (type 0) modally, owned by the active window.
void ShowInfoHttpARef(LPCWSTR text);

// ---- Error texts

// The part of a data manager message before its first "#Exten#"; the whole text
// without the marker.
CString GetVyxManErrMain(const CString& text);
// The extended part: the text from 15 characters after the start of the first
// "#Exten#" (the marker and the 8 characters after it, "Details:"); the whole text
// without the marker. With cut, the part ends before the last occurrence of the
// cut word when that occurs in it: the word that follows "#Exten#" and its 8
// characters in message 12034, up to the next blank (taken once per process).
CString GetVyxManErrExt(const CString& text, bool cut);

class MLastSysError {
 public:
  // The system's text for an error number: 2100-2999 from the network messages,
  // 12000-12174 from the Internet messages, then (for those too) from the system's
  // own; empty when none has a text. The text is the calling thread's until its next
  // call.
  static LPCWSTR GetErrText(DWORD number);
};

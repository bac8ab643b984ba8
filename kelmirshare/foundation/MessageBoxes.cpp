/*
 * Builds the text, caption and owner of a box and hands it on, in two ways. Plain boxes end in
 * Box: a message id goes through FormatMessageText and FormatText, which cut the result, and
 * InfoBox or ErrorBox then adds the caption and, for errors, the beep. The warning and link
 * dialogs instead turn their state into a description in Describe, which the message-box service
 * shows. For warnings OnClose then stores the check box, and IsNeedShowWarning reads that value
 * before the next dialog is built, so both must use the same section and key.
 */
#include "kelmirshare/foundation/MessageBoxes.h"

#include <cstdarg>
#include <cstring>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/KeptFiles.h"

namespace {

constexpr UINT kInfoCaption = 128;     // information and questions
constexpr UINT kErrorCaption = 1500;   // completed as "%s %d" with the message id
constexpr UINT kDeleteQuestion = 1508;

// The platform's formatter writes at most 1024 characters with the terminating zero.
constexpr int kMaxBoxText = 1023;
constexpr int kMaxCaption = 255;

// The build of this library, named when an error brings no text of its own.
constexpr char kBuild[] = __DATE__ " " __TIME__;

using kel::ui::GetMessageBoxService;

// Cuts a text in place to at most maxLength UTF-16 units; a text of exactly that length stays
// whole. The result is one unit shorter when the last one kept would be a high surrogate: with
// 1023, a high surrogate at index 1022 makes the cut 1022.
void Truncate(CString& text, int maxLength) {
  if (text.GetLength() <= maxLength) return;
  // Never leave half of a surrogate pair at the cut.
  char16_t last = text.GetAt(maxLength - 1);
  text.Truncate(last >= 0xD800 && last <= 0xDBFF ? maxLength - 1 : maxLength);
}

// A null format counts as empty. The arguments must match the format's conversions in number and
// type. The list is used up here, so callers only end it afterwards and do not format from it
// twice.
CString FormatText(LPCWSTR format, va_list args) {
  CString text;
  text.FormatV(format ? format : u"", args);
  Truncate(text, kMaxBoxText);
  return text;
}

// The message's format (empty for an id without text) filled with the arguments.
CString FormatMessageText(int messageId, va_list args) {
  CString format;
  // Ids of 0 and below are not looked up, which keeps a negative id from turning into a large
  // unsigned one; they give an empty text.
  if (messageId > 0) format.LoadString(static_cast<UINT>(messageId));
  return FormatText(format.GetString(), args);
}

// GetString is needed because a variadic function takes the bare pointer and not a string object.
// If message 1500 reads "Error", id 1546 gives "Error 1546".
CString ErrorCaption(int messageId) {
  CString caption;
  caption.Format(u"%s %d", CStringResource(kErrorCaption).GetString(), messageId);
  Truncate(caption, kMaxCaption);
  return caption;
}

HWND ActiveWindow() { return GetMessageBoxService().ActiveWindow(); }

int Box(HWND owner, const CString& text, const CString& caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}

int InfoBox(HWND owner, const CString& text, UINT type) {
  return Box(owner, text, CStringResource(kInfoCaption), type);
}

// Error boxes sound the warning beep before they show.
int ErrorBox(HWND owner, int messageId, const CString& text, UINT type) {
  GetMessageBoxService().Beep(MB_ICONWARNING);
  return Box(owner, text, ErrorCaption(messageId), type);
}

// Takes a started argument list because both ShowError functions are variadic and cannot pass
// their own arguments on in any other form.
SHORT ShowErrorV(HWND owner, int messageId, va_list args) {
  if (messageId == 0) return 0;
  ErrorBox(owner, messageId, FormatMessageText(messageId, args), MB_ICONERROR | MB_OK);
  // The id is narrowed to 16 bits: 1546 comes back as it is, but 40000 comes back as -25536.
  return static_cast<SHORT>(messageId);
}

// The text shown for an error that brings none: where it was reported and the build.
CString UnknownErrorText(const std::source_location& where) {
  const char* file = where.file_name();
  // Only the part behind the last slash is shown: "a/b/Unit.cpp" becomes "Unit.cpp". A path
  // without a slash is used whole.
  const char* slash = std::strrchr(file, '/');
  CString text;
  text.Format(u"An error without description was reported in %s (build %s).",
              CString::FromUtf8(slash ? slash + 1 : file).GetString(), CString(kBuild).GetString());
  return text;
}

}  // namespace

// ---- MErrorStr

MErrorStr::MErrorStr(LPCWSTR text, LPCWSTR fallback) : CString(text && *text ? text : fallback) {}

MErrorStr::MErrorStr(const _com_error& error, LPCWSTR fallback) {
  _bstr_t description = error.Description();
  // An empty _bstr_t can yield a null pointer, so the length is tested before the conversion. The
  // assignment is qualified because this class's own operator= hides the one of CString that takes
  // a text.
  if (description.length()) CString::operator=(static_cast<const char16_t*>(description));
  // Each further source is asked only while the text is still empty, so the first one with a text
  // wins.
  if (IsEmpty()) CString::operator=(error.ErrorMessage());
  if (IsEmpty()) {
    // The cast gives %X the unsigned value it expects. HRESULT 0x80004005 thus reads "Internal
    // Error: 0x80004005", and the fallback follows on the next line.
    Format(u"Internal Error: 0x%X\r\n", static_cast<unsigned>(error.Error()));
    *this += fallback;
  }
}

// ---- Error boxes

int ShowErrorMessage(HWND owner, UINT messageId, LPCWSTR text, UINT type) {
  // A null owner is replaced here, while ShowError with an owner passes null on unchanged.
  return ErrorBox(owner ? owner : ActiveWindow(), static_cast<int>(messageId), text, type);
}

int ShowErrorMessage(UINT messageId, LPCWSTR text, UINT type) {
  return ErrorBox(ActiveWindow(), static_cast<int>(messageId), text, type);
}

int ShowErrorMessage(LPCWSTR text, UINT type) {
  // Without a message id there is no number for the error caption, so the beep of an error is
  // combined with the information caption.
  GetMessageBoxService().Beep(MB_ICONWARNING);
  return InfoBox(ActiveWindow(), text, type);
}

SHORT ShowError(int messageId, ...) {
  va_list args;
  va_start(args, messageId);
  SHORT r = ShowErrorV(ActiveWindow(), messageId, args);
  va_end(args);
  return r;
}

SHORT ShowError(HWND owner, int messageId, ...) {
  va_list args;
  va_start(args, messageId);
  SHORT r = ShowErrorV(owner, messageId, args);
  va_end(args);
  return r;
}

int AskError(UINT type, int messageId, ...) {
  // No button has the id 0, so a caller can tell that nothing was asked.
  if (messageId == 0) return 0;
  va_list args;
  va_start(args, messageId);
  CString text = FormatMessageText(messageId, args);
  va_end(args);
  return ErrorBox(ActiveWindow(), messageId, text, type);
}

// ---- Questions

int ShowQuestion(HWND owner, LPCWSTR text, UINT type) { return InfoBox(owner, text, type); }

int ShowQuestion(LPCWSTR text, UINT type) { return InfoBox(ActiveWindow(), text, type); }

int ShowQuestion(int messageId, ...) {
  va_list args;
  va_start(args, messageId);
  CString text = FormatMessageText(messageId, args);
  va_end(args);
  // MB_DEFBUTTON2 puts the Enter key on No, so Enter alone does not confirm.
  return InfoBox(ActiveWindow(), text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}

int ShowQuestionBtnType(HWND owner, UINT type, int messageId, ...) {
  va_list args;
  va_start(args, messageId);
  CString text = FormatMessageText(messageId, args);
  va_end(args);
  return InfoBox(owner, text, type);
}

int ShowQuestionBtnType(UINT type, int messageId, ...) {
  va_list args;
  va_start(args, messageId);
  CString text = FormatMessageText(messageId, args);
  va_end(args);
  return InfoBox(ActiveWindow(), text, type);
}

int ShowEntityDeleteQuery() {
  // MB_DEFBUTTON2 is not given here, so the first button, Yes, is the default.
  return InfoBox(ActiveWindow(), CStringResource(kDeleteQuestion), MB_YESNO | MB_ICONWARNING);
}

// ---- Information

void ShowInfo(LPCWSTR text) { InfoBox(ActiveWindow(), text, MB_ICONINFORMATION | MB_OK); }

// The text is a format here, unlike in the overload with a text alone: a percent sign meant
// literally must be doubled.
void ShowInfo(HWND owner, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  CString text = FormatText(format, args);
  va_end(args);
  InfoBox(owner, text, MB_ICONINFORMATION | MB_OK);
}

void ShowInfo(HWND owner, int messageId, ...) {
  va_list args;
  va_start(args, messageId);
  CString text = FormatMessageText(messageId, args);
  va_end(args);
  InfoBox(owner, text, MB_ICONINFORMATION | MB_OK);
}

void ShowInfo(int messageId, ...) {
  va_list args;
  va_start(args, messageId);
  CString text = FormatMessageText(messageId, args);
  va_end(args);
  InfoBox(ActiveWindow(), text, MB_ICONINFORMATION | MB_OK);
}

// Joins one line per file, the original path, an arrow and the kept path. The list goes in as an
// argument of the message and not as its format, so percent signs in paths are not read as
// conversions. A long list is cut together with the message.
void TellKeptDamagedFiles() {
  constexpr int kDamagedSettingsKept = 2310;
  CString list;
  for (const kel::KeptFile& f : kel::TakeKeptFiles())
    list += (list.IsEmpty() ? u"" : u"\n") + CString::FromUtf8(f.original) + u" \u2192 " + CString::FromUtf8(f.kept);
  if (!list.IsEmpty()) ShowInfo(kDamagedSettingsKept, list.GetString());
}

// The MErrorStr converts to a plain text and so picks the ShowInfo that does no formatting:
// percent signs in the error's own text show as they are. The default for where is evaluated at
// the call, so the fallback names the caller's source file.
void ShowInfo(const mySTL::Error& error, const std::source_location& where) {
  ShowInfo(MErrorStr(error.GetText(), UnknownErrorText(where)));
}

void ShowInfo(const _com_error& error, const std::source_location& where) {
  ShowInfo(MErrorStr(error, UnknownErrorText(where)));
}

// ---- Warnings

bool IsNeedShowWarning(UINT warningId) {
  // The general switch comes first: at 0 it hides a warning whatever the warning's own value is.
  if (ReadAppLong(u"Options", u"ShowHelpInfo", 1) == 0) return false;
  // Only 1 counts as on; a stored 2, say, reads as off.
  return ReadAppLong(u"ShowInfo", sitoa(static_cast<int>(warningId)), 1) == 1;
}

void SetNeedShowWarning(UINT warningId, bool show) {
  WriteAppLong(u"ShowInfo", sitoa(static_cast<int>(warningId)), show ? 1 : 0);
}

int ShowWarning(UINT warningId, UINT buttons, bool canSuppress, int heightPercent, int defaultResult) {
  // A warning that cannot be suppressed skips the settings and shows even when both switches are
  // off.
  if (canSuppress && !IsNeedShowWarning(warningId)) return defaultResult;
  CWarningDlg dialog(warningId, CStringResource(static_cast<int>(warningId)), buttons, canSuppress, heightPercent);
  return dialog.DoModal(ActiveWindow());
}

int ShowWarning(UINT warningId, LPCWSTR text, UINT buttons, bool canSuppress, int heightPercent) {
  // With no defaultResult to return, the answer for a switched-off warning is IDOK, whatever the
  // buttons.
  if (canSuppress && !IsNeedShowWarning(warningId)) return IDOK;
  CWarningDlg dialog(warningId, text, buttons, canSuppress, heightPercent);
  return dialog.DoModal(ActiveWindow());
}

CWarningDlg::CWarningDlg(UINT warningId, const CString& text, UINT buttons, bool canSuppress, int heightPercent)
    : m_templateId(warningId == kDocumentWarning ? IDD_DOCUMENT : IDD),
      m_warningId(warningId),
      m_buttons(buttons),
      m_canSuppress(canSuppress),
      m_text(text),
      m_heightPercent(heightPercent) {
  using namespace kel::ui;
  // The layout is built once and goes into each description. It names every button the dialog may
  // have, since Describe decides later which of them show.
  m_layout.AnchorControl(kTopLeft, kBottomRight, WarningDialog::kTextControl);
  m_layout.AnchorControls(kBottomLeft, kBottomRight, {IDOK, IDCANCEL, IDYES, IDNO, kCheckBoxControl});
}

kel::ui::WarningDialog CWarningDlg::Describe(HWND owner) const {
  using kel::ui::DialogButton;
  kel::ui::WarningDialog d;
  d.owner = owner;
  d.templateId = m_templateId;
  d.warningId = m_warningId;
  d.text = m_text.Str();
  d.icon = MB_ICONWARNING;
  // The mask drops the icon and default-button bits before the comparison. The second value of a
  // pair names the control whose place the button takes; 0 leaves it at its own.
  if ((m_buttons & MB_TYPEMASK) == MB_OKCANCEL) {
    d.buttons = {{IDOK, IDYES}, {IDCANCEL, IDNO}};
    d.defaultButton = IDOK;
  } else if (m_buttons & MB_YESNO) {
    // Reached by a bit test, so types 5 and 6 land here as well as 4, while 3 lacks the bit and
    // falls to the last branch. For 0x104, MB_YESNO with MB_DEFBUTTON2, the default is No.
    d.buttons = {{IDYES, 0}, {IDNO, 0}};
    d.defaultButton = (m_buttons & MB_DEFBUTTON2) ? IDNO : IDYES;
  } else if ((m_buttons & MB_TYPEMASK) == MB_OK) {
    d.buttons = {{IDOK, DialogButton::kCentred}};
    d.defaultButton = IDOK;
  } else {
    // Any other type keeps the buttons of the template where they stand: the document
    // warning's template offers a third answer beside OK and Cancel.
    d.buttons = {{IDYES, 0}, {IDNO, 0}, {IDOK, 0}, {IDCANCEL, 0}};
    d.defaultButton = IDOK;
  }
  d.showCheckBox = m_canSuppress;
  d.heightPercent = m_heightPercent;
  d.centre = m_heightPercent != 100;
  d.layout = m_layout;
  return d;
}

// The tick means that the warning should not come again, so it is stored negated: ticked writes 0,
// not ticked writes 1. Cancel and No store it just as OK and Yes do.
int CWarningDlg::OnClose(int button, bool checked) {
  bool closing = button == IDOK || button == IDCANCEL || button == IDYES || button == IDNO;
  if (closing && m_canSuppress && m_warningId != 0) SetNeedShowWarning(m_warningId, !checked);
  return button;
}

int CWarningDlg::DoModal(HWND owner) {
  kel::ui::WarningAnswer answer = GetMessageBoxService().ShowWarning(Describe(owner));
  return OnClose(answer.button, answer.checked);
}

// ---- Information with links

CShowInfoHttpRefDlg::CShowInfoHttpRefDlg(const CString& text, UINT type) : m_text(text), m_type(type) {
  using namespace kel::ui;
  m_layout.AnchorControl(kTopLeft, kBottomRight, LinkInfoDialog::kTextControl);
  m_layout.AnchorControls(kBottomLeft, kBottomRight, {IDOK, kCheckBoxControl});
}

CString CShowInfoHttpRefDlg::SettingsSection() { return MDialogSettings(IDD).GetSection(); }

// Collects plain text in one string and sends it out whenever a complete link follows. "See ", a
// link labelled "this" and "!" give three segments in that order. The match is case-sensitive.
std::vector<kel::ui::TextSegment> CShowInfoHttpRefDlg::ScanLinks(const CString& text) {
  std::vector<kel::ui::TextSegment> segments;
  std::u16string plain;
  // Ends the current plain piece, if there is one. The clear is needed because a moved-from string
  // has no guaranteed content.
  auto flushPlain = [&] {
    if (!plain.empty()) segments.push_back({std::move(plain), u"", false});
    plain.clear();
  };
  const std::u16string_view s = text.View();
  constexpr std::u16string_view kOpen = u"<A", kHref = u"HREF=\"", kEndHref = u"\">", kClose = u"</A>";
  size_t pos = 0;
  while (pos < s.size()) {
    size_t open = s.find(kOpen, pos);
    if (open == std::u16string_view::npos) break;
    plain.append(s.substr(pos, open - pos));
    size_t href = open + kOpen.size();
    while (href < s.size() && (s[href] == u' ' || s[href] == u'\t' || s[href] == u'\r' || s[href] == u'\n')) ++href;
    // From here npos passes from each position to the next, so the single test of close covers a
    // part missing at any stage. With the opening at index 4 and one blank behind it, href is 7
    // and address 13; a one-letter address puts endHref at 14 and label at 16.
    size_t address = href + kHref.size();
    // href is at most the text's length, so compare cannot throw, and find runs only after a
    // match, when address lies within the text.
    size_t endHref = s.compare(href, kHref.size(), kHref) == 0 ? s.find(kEndHref, address) : std::u16string_view::npos;
    size_t label = endHref == std::u16string_view::npos ? endHref : endHref + kEndHref.size();
    size_t close = label == std::u16string_view::npos ? label : s.find(kClose, label);
    if (close == std::u16string_view::npos) {
      // Not a complete link: the "<A" stays as text; go on behind it.
      plain.append(kOpen);
      // Moving past just these two characters guarantees progress and still lets a complete link
      // further on be found.
      pos = open + kOpen.size();
      continue;
    }
    // The plain text before the link must go out first, or the segments would lose the order of
    // the text.
    flushPlain();
    segments.push_back({std::u16string(s.substr(label, close - label)),
                        std::u16string(s.substr(address, endHref - address)), true});
    pos = close + kClose.size();
  }
  // What stands behind the last link, or the whole text without one, joins the plain text still
  // pending.
  if (pos < s.size()) plain.append(s.substr(pos));
  flushPlain();
  return segments;
}

kel::ui::LinkInfoDialog CShowInfoHttpRefDlg::Describe(HWND owner) const {
  kel::ui::LinkInfoDialog d;
  d.owner = owner;
  d.templateId = IDD;
  d.type = m_type;
  d.segments = ScanLinks(m_text);
  d.icon = MB_ICONINFORMATION;
  // The type is a set of bits: 3 asks for the check box and the reduced height together.
  d.showCheckBox = (m_type & typeShowCheckBox) != 0;
  d.heightPercent = (m_type & typeReduceHeight) ? 65 : 100;
  d.centre = true;
  d.layout = m_layout;
  return d;
}

int CShowInfoHttpRefDlg::DoModal(HWND owner) { return GetMessageBoxService().ShowLinkInfo(Describe(owner)); }

void ShowInfoHttpARef(LPCWSTR text) {
  CShowInfoHttpRefDlg dialog(text, 0);
  dialog.DoModal(ActiveWindow());
}

/*
 * Edits a contact's vCard inside a host dialog: name, job, company, phones, addresses, messengers,
 * web and mail addresses, photo and notes. InitDialog attaches to the host's controls,
 * DataExchange(true) fills them from the card and the article, and DataExchange(false) writes
 * changes back. In between, ProcessWindowMessage sends focus losses and clicks to handlers that
 * change the card directly. One edit shows one kind of a field at a time, so the kind in m_kinds
 * decides which card value its text belongs to. DataCheck is the test before saving and may itself
 * open a dialog.
 */
#include "kelmirshare/dialogs/EditVCardDlg.h"

#include <sys/stat.h>

#include <cstdio>

#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/controls/graphics/BitmapSave.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/win/Clipboard.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/wtl/AtlCommDlgs.h"

using namespace QelDataMan;

namespace vCard {

namespace {

constexpr int kName = 1021;
constexpr int kJob = 1022;
constexpr int kCompany = 1004;
constexpr int kNameButton = 1030;
constexpr int kAddressEdit = 1027;
constexpr int kAddressButton = 1346;
constexpr int kPicture = 1349;
// The phone kind whose number DataCheck validates, whichever button shows it.
constexpr int kCellKind = phoneCell;
constexpr int kMsgMemberTaken = 1087;
constexpr int kMsgNameMissing = 1014;
constexpr int kMsgDoubtfulCell = 1575;
constexpr int kPictureFilter = 2260;
// The article type that makes the contact a member, whose name CheckMemberName compares with those
// of the other members.
constexpr long kMemberType = 14;

// The text of a menu item without its "&" marks ("&&" stays one "&").
CString MenuItemText(UINT menuId, UINT item) {
  CPopupMenu menu(menuId);
  if (!menu.GetPopup()) return CString();
  char16_t text[128] = {};
  ::GetMenuStringW(menu.GetPopup(), item, text, 128, MF_BYCOMMAND);
  std::u16string plain;
  // "&Work" becomes "Work" and "R&&D" becomes "R&D": a single mark is dropped, and of a pair the
  // second is kept.
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'&') {
      if (p[1] != u'&') continue;
      ++p;
    }
    plain += *p;
  }
  return CString(plain.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// The details dialogs.

void CNameDetailsDlg::FillHonorific(int id, int stringId, NType part) {
  HWND combo = GetDlgItem(id);
  const CStringResArray items(stringId, true);
  const CString stored = m_name.GetData(part);
  int selected = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const int at = static_cast<int>(::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i].GetString())));
    // The first item equal to the stored text wins; an empty stored value selects nothing.
    if (selected < 0 && !stored.IsEmpty() && items[i] == stored) selected = at;
  }
  // A stored text that is not in the list goes into the combo box as typed text, so OnOK reads it
  // back unchanged.
  if (selected >= 0) ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  else ::SetWindowTextW(combo, stored);
}

LRESULT CNameDetailsDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SetDlgItemTextW(m_hWnd, 1351, m_name.GetData(GivenName));
  SetDlgItemTextW(m_hWnd, 1353, m_name.GetData(FamilyName));
  SetDlgItemTextW(m_hWnd, 1352, m_name.GetData(AddName));
  FillHonorific(1212, 2257, HonorificPref);
  FillHonorific(1213, 2258, HonorificSuff);
  // The edits stay readable and selectable, while the combo boxes are disabled, which also stops
  // their lists from opening.
  if (m_readOnly) {
    for (int id : {1351, 1353, 1352}) ::SendMessageW(GetDlgItem(id), EM_SETREADONLY, TRUE, 0);
    for (int id : {1212, 1213}) ::EnableWindow(GetDlgItem(id), FALSE);
  }
  return TRUE;
}

// Ends with IDOK even when read-only, without touching m_name; EditName therefore checks for
// read-only itself.
LRESULT CNameDetailsDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  if (!m_readOnly) {
    m_name.SetData(GivenName, GetDlgItemText(1351));
    m_name.SetData(FamilyName, GetDlgItemText(1353));
    m_name.SetData(AddName, GetDlgItemText(1352));
    m_name.SetData(HonorificPref, GetDlgItemText(1212));
    m_name.SetData(HonorificSuff, GetDlgItemText(1213));
  }
  EndDialog(IDOK);
  return 0;
}

LRESULT CNameDetailsDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

namespace {
struct AddressField {
  int id;
  AdrItemType part;
};
// These ids belong to the address dialog; 1021 to 1025 mean other controls in the contact dialog
// that hosts MEditVCardBaseDlg.
constexpr AddressField kAddressFields[] = {
    {1021, Street}, {1022, City}, {1023, Region}, {1024, PostalCode}, {1025, Country}};
}  // namespace

LRESULT CAddressDetailsDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  HWND firstEmpty = nullptr;
  for (const AddressField& f : kAddressFields) {
    const CString value = m_address.GetData(f.part);
    SetDlgItemTextW(m_hWnd, f.id, value);
    if (m_readOnly) ::SendMessageW(GetDlgItem(f.id), EM_SETREADONLY, TRUE, 0);
    // With street and city filled and no region, the focus goes to the region, the first part
    // still missing.
    if (!firstEmpty && value.IsEmpty()) firstEmpty = GetDlgItem(f.id);
  }
  if (firstEmpty && !m_readOnly) {
    ::SetFocus(firstEmpty);
    return FALSE;  // the focus is set
  }
  return TRUE;
}

LRESULT CAddressDetailsDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  // Read-only closes as a cancel, so EditAddress returns false and its callers store nothing.
  if (m_readOnly) {
    EndDialog(IDCANCEL);
    return 0;
  }
  for (const AddressField& f : kAddressFields) m_address.SetData(f.part, GetDlgItemText(f.id));
  EndDialog(IDOK);
  return 0;
}

LRESULT CAddressDetailsDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// ---------------------------------------------------------------------------
// The photo button.

MPictureBtn::~MPictureBtn() { ReleasePicture(); }

// Also resets the drawn size, which belongs to the released picture. Calling it without a picture
// is harmless.
void MPictureBtn::ReleasePicture() {
  if (m_picture) m_picture->Release();
  m_picture = nullptr;
  m_drawn = SIZE{0, 0};
}

// Reads the whole file in blocks of 16384 bytes. After a read error it returns false but leaves
// what was read so far in bytes, so a caller must use them only on true.
bool MPictureBtn::LoadFromFile(const char16_t* path, std::vector<BYTE>& bytes) {
  bytes.clear();
  FILE* f = std::fopen(CString(path ? path : u"").ToUtf8().c_str(), "rb");
  if (!f) return false;
  BYTE buffer[16384];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

void MPictureBtn::LoadIPicture() {
  // Comes before the empty test, so that empty bytes leave the button without a picture instead of
  // with the previous one.
  ReleasePicture();
  if (m_bytes.empty()) return;
  // The platform reads pictures from files: the bytes go through a private temporary one.
  const CString path = MakeTempFileName(u".img");
  if (path.IsEmpty()) return;
  if (FILE* f = std::fopen(path.ToUtf8().c_str(), "wb")) {
    const bool written = std::fwrite(m_bytes.data(), 1, m_bytes.size(), f) == m_bytes.size();
    std::fclose(f);
    if (written)
      OleLoadPicturePath(path, nullptr, 0, 0, IID_IPicture, reinterpret_cast<void**>(&m_picture));
  }
  // Removed on every path from here, also when the file could not be opened or was written only in
  // part.
  std::remove(path.ToUtf8().c_str());
  if (!m_picture) return;
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  m_picture->get_Width(&w);
  m_picture->get_Height(&h);
  // HIMETRIC counts 2540 units to the inch and the screen is taken as 96 dots: a width of 5080
  // gives 192 pixels.
  const double pw = w * 96.0 / 2540.0, ph = h * 96.0 / 2540.0;
  RECT rc{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &rc);
  const double room_w = rc.right - rc.left - 2 * kMargin, room_h = rc.bottom - rc.top - 2 * kMargin;
  // Without a window the client rectangle is empty and the room comes out negative; the picture
  // then keeps its natural size.
  if (pw <= 0 || ph <= 0 || room_w <= 0 || room_h <= 0) {
    m_drawn = SIZE{static_cast<LONG>(pw + 0.5), static_cast<LONG>(ph + 0.5)};
    return;
  }
  // The smaller ratio keeps the proportions and fits both sides: 192 by 96 in a room of 96 by 96
  // gives 0.5, so 96 by 48. A picture smaller than the room is enlarged.
  const double scale = std::min(room_w / pw, room_h / ph);
  m_drawn = SIZE{static_cast<LONG>(pw * scale + 0.5), static_cast<LONG>(ph * scale + 0.5)};
}

void MPictureBtn::DrawPictureButton(const DRAWITEMSTRUCT* item) {
  if (!item) return;
  CDropDownBtn::DrawDefButton(item);
  if (!m_picture) return;
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  m_picture->get_Width(&w);
  m_picture->get_Height(&h);
  const LONG x = item->rcItem.left + kMargin, y = item->rcItem.top + kMargin;
  // A picture's origin is at its bottom left, so the source starts at h and runs by -h to come out
  // upright. The size was worked out by LoadIPicture.
  m_picture->Render(item->hDC, x, y, m_drawn.cx, m_drawn.cy, 0, h, w, -h, nullptr);
}

// Turns a bitmap into the card's JPEG photo by saving it to a temporary file and reading that
// back. The bitmap stays the caller's. Until the JPEG bytes are complete neither m_bytes nor the
// card changes, so a failure keeps the old photo.
bool MPictureBtn::SetBitmap(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !::GetObjectW(bitmap, sizeof info, &info)) return false;
  HBITMAP stored = bitmap;
  HBITMAP stretched = nullptr;
  if (info.bmWidth > kMaxWidth || info.bmHeight > kMaxHeight) {
    HDC screen = ::GetDC(nullptr);
    HDC from = ::CreateCompatibleDC(screen);
    HDC to = ::CreateCompatibleDC(screen);
    stretched = ::CreateCompatibleBitmap(screen, kMaxWidth, kMaxHeight);
    HGDIOBJ oldFrom = ::SelectObject(from, bitmap);
    HGDIOBJ oldTo = ::SelectObject(to, stretched);
    ::SetStretchBltMode(to, COLORONCOLOR);
    ::StretchBlt(to, 0, 0, kMaxWidth, kMaxHeight, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    ::SelectObject(from, oldFrom);
    ::SelectObject(to, oldTo);
    ::DeleteDC(from);
    ::DeleteDC(to);
    ::ReleaseDC(nullptr, screen);
    // stored now names the scaled copy made here, which is deleted below; the caller's own bitmap
    // is not.
    stored = stretched;
  }
  const CString path = MakeTempFileName(u".jpg");
  std::vector<BYTE> bytes;
  const bool saved = !path.IsEmpty() && CBitmapSave(stored).Save(CBitmapSave::JPEG, path) &&
                     LoadFromFile(path.GetString(), bytes) && !bytes.empty();
  // Removed only after the bytes have been read back, and also when saving failed.
  if (!path.IsEmpty()) std::remove(path.ToUtf8().c_str());
  if (stretched) ::DeleteObject(stretched);
  if (!saved) return false;
  m_bytes = std::move(bytes);
  // The picture is rebuilt from the JPEG bytes, so the button shows what the card will hold and
  // not the bitmap passed in.
  LoadIPicture();
  m_card->SetPhoto(m_bytes, u"jpg");
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  return true;
}

// Takes any file the platform loads as a bitmap picture; icons and metafiles are refused by the
// type test. The handle belongs to the picture, so SetBitmap has to finish before Release.
bool MPictureBtn::LoadFromFile(const char16_t* path) {
  IPicture* picture = nullptr;
  if (FAILED(OleLoadPicturePath(path, nullptr, 0, 0, IID_IPicture, reinterpret_cast<void**>(&picture))) || !picture)
    return false;
  OLE_HANDLE handle = 0;
  SHORT type = PICTYPE_NONE;
  picture->get_Type(&type);
  picture->get_Handle(&handle);
  const bool ok = type == PICTYPE_BITMAP && handle && SetBitmap(reinterpret_cast<HBITMAP>(handle));
  picture->Release();
  return ok;
}

void MPictureBtn::OnChangePic() {
  if (m_readOnly) return;
  CString filter = CStringResource(kPictureFilter);
  std::u16string filters(filter.GetString());
  // The resource separates the filter parts by line breaks, while the file dialog expects zero
  // characters between them and two at the end.
  for (char16_t& c : filters) {
    if (c == u'\n') c = u'\0';
  }
  filters.append(2, u'\0');
  CString folder = ReadAppString(u"Options", u"PictSelPath");
  // With no remembered folder the dialog starts in Pictures under the user's data folder, or in
  // that folder itself when Pictures is missing.
  if (folder.IsEmpty()) {
    const std::string pictures = kel::UserDataFolder() + "/Pictures";
    struct stat st {};
    const bool exists = ::stat(pictures.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    folder = CString::FromUtf8(exists ? pictures : kel::UserDataFolder());
  }
  WTL::CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filters.c_str(), m_hWnd);
  dialog.m_ofn.lpstrInitialDir = folder;
  if (dialog.DoModal(m_hWnd) != IDOK) return;
  const CString chosen(dialog.m_szFileName);
  LoadFromFile(chosen.GetString());
  const int slash = std::max(chosen.ReverseFind(u'/'), chosen.ReverseFind(u'\\'));
  // For "/home/Pictures/a.png" the last separator is at 14, so "/home/Pictures" is kept. A file
  // directly under "/" (0) or a name without a separator (-1) stores nothing. The folder is
  // remembered whether or not the picture was taken.
  if (slash > 0) WriteAppString(u"Options", u"PictSelPath", chosen.Left(slash));
}

// Clears all three places a photo lives in: the bytes, the decoded picture and the card.
void MPictureBtn::OnRemovePic() {
  if (m_readOnly) return;
  m_bytes.clear();
  ReleasePicture();
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  m_card->ClearPhoto();
}

bool MPictureBtn::ClipboardHasBitmap() {
  return ::IsClipboardFormatAvailable(CF_DIB) != FALSE;
}

void MPictureBtn::OnPaste() {
  if (m_readOnly || !ClipboardHasBitmap() || !::OpenClipboard(m_hWnd)) return;
  HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  HBITMAP bitmap = nullptr;
  if (HGLOBAL block = ::GetClipboardData(CF_DIB)) {
    const SIZE_T size = ::GlobalSize(block);
    if (auto* header = static_cast<const BITMAPINFOHEADER*>(::GlobalLock(block))) {
      // The bits follow the header and its colour table; a block shorter than the
      // header says is not taken.
      const DWORD colours = header->biClrUsed ? header->biClrUsed : (header->biBitCount <= 8 ? 1u << header->biBitCount : 0);
      // Three colour masks of 4 bytes each follow the header when the bits are stored as bit
      // fields.
      const SIZE_T masks = header->biCompression == BI_BITFIELDS ? 12 : 0;
      const SIZE_T offset = header->biSize + masks + colours * sizeof(RGBQUAD);
      // Rows are padded to whole 4-byte units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
      // is 8, so a row takes 32 bytes.
      const SIZE_T stride = ((static_cast<SIZE_T>(std::abs(header->biWidth)) * header->biBitCount + 31) / 32) * 4;
      // A negative height marks an image stored from the top down, so only its size counts here.
      const SIZE_T needed = offset + stride * static_cast<SIZE_T>(std::abs(header->biHeight));
      if (size >= sizeof(BITMAPINFOHEADER) && header->biSize >= sizeof(BITMAPINFOHEADER) && needed <= size) {
        HDC screen = ::GetDC(nullptr);
        // The bits are copied into a bitmap of our own, which stays valid after the block is
        // unlocked and the clipboard closed.
        bitmap = ::CreateDIBitmap(screen, header, CBM_INIT, reinterpret_cast<const BYTE*>(header) + offset,
                                  reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
        ::ReleaseDC(nullptr, screen);
      }
      ::GlobalUnlock(block);
    }
  }
  ::CloseClipboard();
  // SetBitmap works on its own JPEG copy, so the pasted bitmap can be deleted right after it.
  if (bitmap) {
    SetBitmap(bitmap);
    ::DeleteObject(bitmap);
  }
  ::SetCursor(old);
}

void MPictureBtn::InitMenu(HMENU popup) const {
  auto enable = [popup](UINT id, bool on) { ::EnableMenuItem(popup, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  // Bytes count even when they could not be decoded into a picture, so such a photo can still be
  // removed.
  const bool photo = m_picture != nullptr || !m_bytes.empty();
  enable(ID_CHANGE, !m_readOnly);
  enable(ID_REMOVE, !m_readOnly && photo);
  enable(ID_PASTE, !m_readOnly && ClipboardHasBitmap());
  enable(ID_COPY, photo);
}

LRESULT MPictureBtn::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&) {
  CPopupMenu menu(398);
  if (!menu.GetPopup()) return 0;
  InitMenu(menu.GetPopup());
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // A context menu asked for by the keyboard comes with -1, -1 instead of a position; it then
  // opens at the mouse pointer.
  if (pt.x == -1 && pt.y == -1) ::GetCursorPos(&pt);
  menu.Track(TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, m_hWnd);
  return 0;
}

LRESULT MPictureBtn::OnCommand(WORD, WORD id, HWND, BOOL&) {
  switch (id) {
    case ID_CHANGE: OnChangePic(); break;
    case ID_REMOVE: OnRemovePic(); break;
    case ID_PASTE: OnPaste(); break;
    default: break;  // copy: enabled with a photo, nothing to copy yet
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The kind buttons.

class MEditVCardBaseDlg::CKindBtn : public CDropDownBtn {
 public:
  // index is the row in kKindButtons and at the same time the place in the owner's m_kinds. The
  // owner is held by reference and has to outlive the button.
  CKindBtn(MEditVCardBaseDlg& owner, size_t index)
      : CDropDownBtn(kKindButtons[index].menu), m_owner(owner), m_index(index) {}

 protected:
  bool InitPopupMnu(CPopupMenu& menu) const override {
    const int kind = m_owner.m_kinds[m_index];
    // The menu's item ids are the kind values themselves, so the range of the row covers its
    // items; the kind now shown gets the check mark.
    for (int k = kKindButtons[m_index].first; k <= kKindButtons[m_index].last; ++k)
      ::CheckMenuItem(menu.GetPopup(), static_cast<UINT>(k), MF_BYCOMMAND | (k == kind ? MF_CHECKED : MF_UNCHECKED));
    return true;
  }
  // The chosen kind is taken here: its id is a kind value, not a command of the host.
  void ShowPopupMenu(CPopupMenu& menu, int x, int y) override {
    const int kind = static_cast<int>(menu.Track(TPM_RETURNCMD | TPM_NONOTIFY, x, y, m_hWnd));
    // Zero means the menu was closed without a choice.
    if (kind > 0) m_owner.SelectKind(kKindButtons[m_index].button, kind);
  }

 private:
  MEditVCardBaseDlg& m_owner;
  size_t m_index;
};

// One row per field: button, edit, menu, field, first and last kind of the menu, and the kind
// shown at first. m_kinds and m_buttons run parallel to these rows, so a new row needs the array
// size changed with it. The four phone rows share menu 394 and differ only in their controls and
// first kind.
const MEditVCardBaseDlg::KindButton MEditVCardBaseDlg::kKindButtons[8] = {
    {1342, 1023, 394, fldPhone, 1, 7, phoneWork},  {1343, 1024, 394, fldPhone, 1, 7, phoneCell},
    {1344, 1025, 394, fldPhone, 1, 7, phoneHome},  {1345, 1026, 394, fldPhone, 1, 7, phoneFax},
    {1346, 1027, 395, fldAddress, 1, 6, adrWork},  {1348, 1029, 396, fldIM, 1, 5, imICQ},
    {1351, 1059, 399, fldURL, 1, 3, urlDefault},   {1350, 1006, 400, fldEMail, 1, 3, emailDefault},
};

MEditVCardBaseDlg::MEditVCardBaseDlg(HWND& host, CVcard& card, MArticleEx& article)
    : MEditVCardBaseDlg(host, card, article, article.GetType() == kMemberType) {}

// The host's window handle is kept by reference, so this object can be built before the window
// exists; InitDialog needs the handle to be set.
MEditVCardBaseDlg::MEditVCardBaseDlg(HWND& host, CVcard& card, MArticleEx& article, bool member)
    : m_host(host), m_article(article), m_card(card), m_member(member), m_picture(card) {
  for (const KindButton& b : kKindButtons) m_kinds.push_back(b.shown);
}

MEditVCardBaseDlg::~MEditVCardBaseDlg() = default;

CString MEditVCardBaseDlg::Text(int id) const { return kel::dialogs::ControlText(m_host, id); }

void MEditVCardBaseDlg::GotoDlgCtrl(int id) const {
  if (HWND control = GetDlgItem(id)) ::SendMessageW(m_host, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

// Attaches to the controls the host has; a missing notes field, kind button or picture is skipped.
// It only prepares the controls, and their contents come from DataExchange(true).
void MEditVCardBaseDlg::InitDialog() {
  const bool readOnly = IsReadOnly();
  if (GetDlgItem(1002)) {
    m_text = std::make_unique<CHtmlEditDlgItem>();
    if (!m_text->Init(m_host)) m_text.reset();
    else m_text->SetReadOnly(readOnly);
  }
  // Old button objects go first, so that a repeated call again leaves exactly one per row.
  m_buttons.clear();
  for (size_t i = 0; i < std::size(kKindButtons); ++i) {
    m_buttons.push_back(std::make_unique<CKindBtn>(*this, i));
    if (HWND button = GetDlgItem(kKindButtons[i].button)) m_buttons.back()->SubclassWindow(button);
  }
  // The low four style bits hold the button type. They are cleared before owner drawing is set, so
  // that the picture button's WM_DRAWITEM reaches DrawItem.
  if (HWND picture = GetDlgItem(kPicture)) {
    ::SetWindowLongW(picture, GWL_STYLE, (::GetWindowLongW(picture, GWL_STYLE) & ~0x0F) | BS_OWNERDRAW);
    m_picture.SubclassWindow(picture);
  }
  m_picture.SetReadOnly(readOnly);
  if (readOnly) {
    for (int id : {kName, kJob, kCompany, 1023, 1024, 1025, 1026, 1027, 1029, 1059, 1006})
      if (HWND edit = GetDlgItem(id)) ::SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  }
}

// A missing edit counts as read-only, which keeps StoreEdit from overwriting the card with the
// empty text of a control that is not there.
bool MEditVCardBaseDlg::IsEditReadOnly(int edit) const {
  HWND wnd = GetDlgItem(edit);
  return !wnd || (::GetWindowLongW(wnd, GWL_STYLE) & ES_READONLY) != 0;
}

CString MEditVCardBaseDlg::FieldValue(const KindButton& b, int kind) const {
  switch (b.field) {
    case fldPhone: return m_card.Phone(static_cast<PhoneType>(kind));
    case fldAddress: return m_card.AddressLabel(static_cast<AdrType>(kind));
    case fldIM: return m_card.IM(static_cast<IMType>(kind));
    case fldURL: return m_card.URL(static_cast<UrlType>(kind));
    case fldEMail: return m_card.EMail(static_cast<EMailType>(kind));
  }
  return CString();
}

// Writes the text under the given kind. Addresses are left out because a label alone does not say
// which part is the street and which the city.
void MEditVCardBaseDlg::SetFieldValue(const KindButton& b, int kind, const CString& text) {
  switch (b.field) {
    case fldPhone: m_card.SetPhone(static_cast<PhoneType>(kind), text); break;
    case fldAddress: break;  // an address is taken through its details (OnLeftAddr)
    case fldIM: m_card.SetIM(static_cast<IMType>(kind), text); break;
    case fldURL: m_card.SetURL(static_cast<UrlType>(kind), text); break;
    case fldEMail: m_card.SetEMail(static_cast<EMailType>(kind), text); break;
  }
}

CString MEditVCardBaseDlg::ItemText(size_t index, int kind) const {
  return MenuItemText(kKindButtons[index].menu, static_cast<UINT>(kind));
}

// Shows the value of the current kind and gives the button the text of that kind's menu item, so
// that both always change together.
void MEditVCardBaseDlg::LoadEdit(size_t index) {
  const KindButton& b = kKindButtons[index];
  ::SetWindowTextW(GetDlgItem(b.edit), FieldValue(b, m_kinds[index]));
  ::SetWindowTextW(GetDlgItem(b.button), ItemText(index, m_kinds[index]));
}

// Const because DataCheck reaches it through PhonesStoreCurrEnteredData; the card it writes to is
// the one passed to the constructor.
void MEditVCardBaseDlg::StoreEdit(size_t index) const {
  const KindButton& b = kKindButtons[index];
  if (IsEditReadOnly(b.edit)) return;
  const_cast<MEditVCardBaseDlg*>(this)->SetFieldValue(b, m_kinds[index], Text(b.edit));
}

int MEditVCardBaseDlg::SelectedKind(int button) const {
  for (size_t i = 0; i < std::size(kKindButtons); ++i)
    if (kKindButtons[i].button == button) return m_kinds[i];
  return 0;
}

void MEditVCardBaseDlg::SelectKind(int button, int kind) {
  for (size_t i = 0; i < std::size(kKindButtons); ++i) {
    const KindButton& b = kKindButtons[i];
    if (b.button != button) continue;
    // A kind outside the row's range changes nothing: a phone button takes 1 to 7 and ignores 8.
    if (kind < b.first || kind > b.last) return;
    // The order matters: the typed text is stored under the old kind before m_kinds changes, and
    // only then is the new value loaded. The other way round, a work number would end up under the
    // newly chosen kind.
    StoreEdit(i);
    m_kinds[i] = kind;
    LoadEdit(i);
    return;
  }
}

// Fills the controls from the card and article, or takes their contents back. The name and address
// are not collected on the way back, since their focus handlers have already put them into the
// card.
void MEditVCardBaseDlg::DataExchange(bool toControls) {
  if (toControls) {
    if (m_text) m_text->ShowText(m_article.GetText());
    ::SetWindowTextW(GetDlgItem(kName), m_card.Name().GetShowedText());
    ::SetWindowTextW(GetDlgItem(kJob), m_card.Job());
    ::SetWindowTextW(GetDlgItem(kCompany), m_card.Company());
    for (size_t i = 0; i < std::size(kKindButtons); ++i) {
      const KindButton& b = kKindButtons[i];
      m_kinds[i] = b.shown;
      // When the preset kind is empty, the first kind with a value is shown, so a stored address
      // does not stay hidden. Phones keep their preset kinds; otherwise a card with only a cell
      // number would show it on all four buttons.
      if (b.field != fldPhone && FieldValue(b, b.shown).IsEmpty()) {
        for (int k = b.first; k <= b.last; ++k) {
          if (!FieldValue(b, k).IsEmpty()) {
            m_kinds[i] = k;
            break;
          }
        }
      }
      LoadEdit(i);
    }
    // The bytes have to be in the picture's buffer before LoadIPicture decodes them.
    m_card.Photo(m_picture.GetPicBuff());
    m_picture.LoadIPicture();
    // Remembers the card as shown, for the comparison on the way back.
    m_shownCard = m_card.GetVal();
    return;
  }
  // The notes belong to the article and not to the card, so they are written even if the card
  // turns out unchanged below.
  if (m_text && m_text->IsChanged()) m_article.SetTextUser(m_text->GetText(false));
  m_card.SetVal(kKeyJob, Text(kJob));
  m_card.SetVal(kKeyCompany, Text(kCompany));
  for (size_t i = 0; i < std::size(kKindButtons); ++i)
    if (kKindButtons[i].field != fldAddress) StoreEdit(i);
  const CString card = m_card.GetVal();
  // An unchanged card leaves the contact data and the title as they are.
  if (card == m_shownCard) return;
  CContact(&m_article).SetUserVCard(card);
  // The article's title follows the name shown for the card.
  m_article.SetTitleUser(m_card.Name().GetShowedText());
  // Makes the stored card the new basis, so a second call without further input writes nothing to
  // the contact again.
  m_shownCard = card;
}

void MEditVCardBaseDlg::PhonesStoreCurrEnteredData() const {
  for (size_t i = 0; i < std::size(kKindButtons); ++i)
    if (kKindButtons[i].field == fldPhone) StoreEdit(i);
}

// An ordinary contact only needs a name that is not empty. A member's name is compared with the
// titles of the existing members. On a refusal the message is shown and the focus goes to the
// name.
bool MEditVCardBaseDlg::CheckMemberName() const {
  const CString name = m_card.Name().GetShowedText();
  if (!m_member) {
    if (!name.IsEmpty()) return true;
    ShowInfo(m_host, kMsgNameMissing);
    GotoDlgCtrl(kName);
    return false;
  }
  try {
    CQuery query(m_article.GetPMan(), queryMembers);
    MArticleCol members;
    members.Initialize(m_article.GetPMan(), &query);
    const long own = m_article.GetID();
    for (MArticleEnumPtr found = members.Find(name, fndTitle | fndEqualExactly); found->MoveNext();) {
      // The article itself is no conflict. A new article has no id above 0 yet, so each match
      // counts against it.
      if (own > 0 && found->GetCurrent()->GetID() == own) continue;
      ShowInfo(m_host, kMsgMemberTaken);
      GotoDlgCtrl(kName);
      return false;
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    // If the members cannot be searched, the name is treated as not acceptable and DataCheck
    // fails.
    return false;
  }
  return true;
}

// Asks and checks in a fixed order: the doubtful name first, as its confirmed form is the one
// tested next, then the cell number. False means that the data should not be saved yet.
bool MEditVCardBaseDlg::DataCheck() const {
  if (m_nameToCheck && !IsReadOnly()) {
    // The typed name that did not split plainly: its parts as the user confirms them
    // (Cancel keeps them as they were split).
    m_nameToCheck = false;
    auto* self = const_cast<MEditVCardBaseDlg*>(this);
    CSemiColonN name = m_card.Name();
    if (self->EditName(name)) {
      m_card.SetName(name, true);
      ::SetWindowTextW(GetDlgItem(kName), name.GetShowedText());
    }
  }
  if (!CheckMemberName()) return false;
  // The validation below reads the card and not the edits, so the numbers just typed have to be
  // stored first.
  PhonesStoreCurrEnteredData();
  CString cell = m_card.Phone(static_cast<PhoneType>(kCellKind));
  // An empty number passes without a question; a doubtful one is accepted if the user answers Yes.
  if (ValidatePhoneEmptyOK(cell, nullptr, false)) return true;
  return ShowQuestionBtnType(m_host, MB_YESNO | MB_ICONQUESTION, kMsgDoubtfulCell, cell.GetString()) == IDYES;
}

// Gives the current role the article's title as its name when a saved member article was created
// by that role. The title has to be up to date by then, which DataExchange(false) sees to.
void MEditVCardBaseDlg::UpdateCurrUserRole() {
  if (IsReadOnly() || m_article.GetType() != kMemberType || m_article.GetID() <= 0) return;
  try {
    if (m_article.GetCurrentThemeID() <= 0) return;
    const long role = m_article.GetCurrentRoleID();
    MModInfoEx info(m_article.GetPMan());
    if (role <= 0 || !m_article.GetModifyInfo(info) || info.GetCreator() != role) return;
    MRoleEx current(m_article.GetPMan());
    current.Initialize(role);
    // A role that could not be loaded does not come back with the id asked for, and must not be
    // renamed.
    if (current.GetRoleID() != role) return;
    current.SetName(m_article.GetTitle());
    current.Update();
  } catch (const mySTL::Error&) {
    // The error is logged and not passed on, so the caller continues as if the rename had not been
    // needed.
    LogCaughtError("contact dialog: renaming the own role");
  }
}

bool MEditVCardBaseDlg::EditName(CSemiColonN& name) {
  CNameDetailsDlg dialog(name, IsReadOnly());
  // Read-only still opens the dialog to show the parts, but name is never changed.
  if (dialog.DoModal(m_host) != IDOK || IsReadOnly()) return false;
  name = dialog.Name();
  return true;
}

bool MEditVCardBaseDlg::EditAddress(CSemiColonAdrItem& address) {
  CAddressDetailsDlg dialog(address, IsReadOnly());
  if (dialog.DoModal(m_host) != IDOK) return false;
  address = dialog.Address();
  return true;
}

void MEditVCardBaseDlg::OnLeftName() {
  if (IsReadOnly()) return;
  const CString text = Text(kName);
  CSemiColonN name = m_card.Name();
  // A name left as shown is not parsed again, so parts set in the details dialog are not split
  // anew from the joined text.
  if (text == name.GetShowedText()) return;
  // A text that does not split plainly is stored as split for now; DataCheck later asks the user
  // to confirm its parts.
  m_nameToCheck = !name.ParseEnteredText(text);
  m_card.SetName(name, true);
  ::SetWindowTextW(GetDlgItem(kName), name.GetShowedText());
}

void MEditVCardBaseDlg::OnName() {
  CSemiColonN name = m_card.Name();
  if (!EditName(name)) return;
  // The user has just confirmed the parts, so DataCheck need not ask again.
  m_nameToCheck = false;
  m_card.SetName(name, true);
  ::SetWindowTextW(GetDlgItem(kName), name.GetShowedText());
}

// Typed address text is split into parts as a proposal, and the details dialog opens at once to
// confirm them.
void MEditVCardBaseDlg::OnLeftAddr() {
  if (IsReadOnly()) return;
  const AdrType kind = static_cast<AdrType>(SelectedKind(kAddressButton));
  const CString text = Text(kAddressEdit);
  CSemiColonAdrItem address = m_card.Address(kind);
  // The edit shows the label; leaving it as shown (or as the parts read) opens nothing.
  if (text == m_card.AddressLabel(kind) || text == address.GetShowedText()) return;
  address.ParseEnteredText(text);
  // On Cancel the card keeps its old address, and the edit goes back to that address's label
  // instead of the typed text.
  if (EditAddress(address)) m_card.SetAddress(kind, address, true);
  ::SetWindowTextW(GetDlgItem(kAddressEdit), m_card.AddressLabel(kind));
}

void MEditVCardBaseDlg::OnAddr() {
  const AdrType kind = static_cast<AdrType>(SelectedKind(kAddressButton));
  CSemiColonAdrItem address = m_card.Address(kind);
  if (!EditAddress(address)) return;
  m_card.SetAddress(kind, address, true);
  ::SetWindowTextW(GetDlgItem(kAddressEdit), m_card.AddressLabel(kind));
}

void MEditVCardBaseDlg::OnImage() {
  if (!IsReadOnly()) m_picture.OnChangePic();
}

// The picture is recognised by its control id; the kind buttons are asked in turn until one has
// drawn the item.
bool MEditVCardBaseDlg::DrawItem(const DRAWITEMSTRUCT* item) {
  if (!item) return false;
  if (static_cast<int>(item->CtlID) == kPicture) {
    m_picture.DrawPictureButton(item);
    return true;
  }
  for (auto& button : m_buttons)
    if (button->DrawItem(item)) return true;
  return false;
}

// Handles the drawing and the commands of this object's controls. FALSE leaves a message to the
// host, so commands of other controls pass through.
BOOL MEditVCardBaseDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                             DWORD) {
  if (msg == WM_DRAWITEM) {
    if (!DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return FALSE;
    result = TRUE;
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  result = 0;
  // The name and address edits are taken when they lose the focus; the other edits are read when
  // the kind changes or the data is collected.
  if (id == kName && code == EN_KILLFOCUS) OnLeftName();
  else if (id == kAddressEdit && code == EN_KILLFOCUS) OnLeftAddr();
  else if (id == kNameButton && code == BN_CLICKED) OnName();
  else if (id == kAddressButton && code == BN_CLICKED) OnAddr();
  else if (id == kPicture && code == BN_CLICKED) OnImage();
  else return FALSE;
  return TRUE;
}

}  // namespace vCard

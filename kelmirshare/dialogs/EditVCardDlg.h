// The card of a contact or member in a dialog: the controls of the host dialog (the
// contact page of the property sheet, the client's contact window) stand for the
// fields of the article's vCard. The host owns the card and the window; this logic
// binds the controls at the host's WM_INITDIALOG, loads and stores them on the host's
// DataExchange, checks them on DataCheck and takes the host's command messages.
//
// Eight kind buttons choose which kind of phone, address, instant-messaging name, web
// address and e-mail address their edit shows: the menu item ids are the kind values,
// and choosing a kind first stores the edit under the old kind. A name typed as free
// text is taken as it splits; one that does not split plainly into a given and a
// family name is checked in its details dialog (392) before the card is stored, not
// as the keyboard leaves the field (the keys typed on would go into the dialog). An
// address typed as free text opens its details dialog (397). The photo
// button (1349) shows the card's photo; a new photo from a file or the clipboard is
// stored as a JPEG of at most 80 by 96 pixels.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/input/DropDownBtn.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/interchange/VCard.h"
#include "platform/gdi/OlePicture.h"

namespace QelDataMan {
class MArticleEx;
}
class CHtmlEditDlgItem;

namespace vCard {

// The name details (392): the five parts of a name.
class CNameDetailsDlg : public MDialogImpl<CNameDetailsDlg> {
 public:
  enum { IDD = 392 };
  CNameDetailsDlg(const CSemiColonN& name, bool readOnly) : m_name(name), m_readOnly(readOnly) {}

  BEGIN_MSG_MAP(CNameDetailsDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

  const CSemiColonN& Name() const { return m_name; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  void FillHonorific(int id, int stringId, NType part);

  CSemiColonN m_name;
  bool m_readOnly;
};

// The address details (397): street, city, region, postal code and country.
class CAddressDetailsDlg : public MDialogImpl<CAddressDetailsDlg> {
 public:
  enum { IDD = 397 };
  CAddressDetailsDlg(const CSemiColonAdrItem& address, bool readOnly) : m_address(address), m_readOnly(readOnly) {}

  BEGIN_MSG_MAP(CAddressDetailsDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

  const CSemiColonAdrItem& Address() const { return m_address; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);

  CSemiColonAdrItem m_address;
  bool m_readOnly;
};

// The owner-drawn photo button: the card's photo drawn inside, a context menu (398)
// to change, remove, paste or copy it.
class MPictureBtn : public ATL::CWindowImpl<MPictureBtn, ATL::CWindow> {
 public:
  enum : UINT { ID_CHANGE = 34290, ID_REMOVE = 34291, ID_PASTE = 57637, ID_COPY = 57634 };
  enum { kMargin = 5, kMaxWidth = 80, kMaxHeight = 96 };

  explicit MPictureBtn(CVcard& card) : m_card(&card) {}
  ~MPictureBtn() override;
  MPictureBtn(const MPictureBtn&) = delete;
  MPictureBtn& operator=(const MPictureBtn&) = delete;

  BEGIN_MSG_MAP(MPictureBtn)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    COMMAND_ID_HANDLER(ID_CHANGE, OnCommand)
    COMMAND_ID_HANDLER(ID_REMOVE, OnCommand)
    COMMAND_ID_HANDLER(ID_PASTE, OnCommand)
    COMMAND_ID_HANDLER(ID_COPY, OnCommand)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()

  // The file's bytes; false when it cannot be read.
  static bool LoadFromFile(const char16_t* path, std::vector<BYTE>& bytes);
  // Takes the picture of an image file as the photo; false (photo unchanged) when the
  // file is no picture.
  bool LoadFromFile(const char16_t* path);
  // The picture of the bytes (none without bytes or when they are no picture).
  void LoadIPicture();
  void DrawPictureButton(const DRAWITEMSTRUCT* item);
  // Asks for a picture file (texts 2260, folder "Options"\"PictSelPath").
  void OnChangePic();
  void OnRemovePic();
  void OnPaste();
  void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
  const std::vector<BYTE>& GetPicBuff() const { return m_bytes; }
  std::vector<BYTE>& GetPicBuff() { return m_bytes; }
  bool HasPicture() const { return m_picture != nullptr; }
  // Makes the bitmap the stored photo (stretched to 80 x 96 when larger either way).
  bool SetBitmap(HBITMAP bitmap);
  // The menu's states before it shows (the menu 398's first popup).
  void InitMenu(HMENU popup) const;
  static bool ClipboardHasBitmap();

 private:
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(WORD, WORD id, HWND, BOOL&);
  void ReleasePicture();

  CVcard* m_card;
  std::vector<BYTE> m_bytes;
  IPicture* m_picture = nullptr;
  SIZE m_drawn{0, 0};
  bool m_readOnly = false;
};

class MEditVCardBaseDlg {
 public:
  // The kind buttons: button, edit, menu, card field, kinds first..last, first shown.
  enum Field { fldPhone, fldAddress, fldIM, fldURL, fldEMail };
  struct KindButton {
    int button;
    int edit;
    UINT menu;
    Field field;
    int first;
    int last;
    int shown;
  };
  static const KindButton kKindButtons[8];

  // The member flag from the article's type (a member is type 14).
  MEditVCardBaseDlg(HWND& host, CVcard& card, QelDataMan::MArticleEx& article);
  MEditVCardBaseDlg(HWND& host, CVcard& card, QelDataMan::MArticleEx& article, bool member);
  virtual ~MEditVCardBaseDlg();
  MEditVCardBaseDlg(const MEditVCardBaseDlg&) = delete;
  MEditVCardBaseDlg& operator=(const MEditVCardBaseDlg&) = delete;

  virtual bool IsReadOnly() const = 0;

  void InitDialog();
  // true: the controls from the card and article; false: the card and article from
  // the controls. The card text and the title are written back only when the card
  // differs from the one last shown, so a stored text the card could not read is kept
  // until the user changes a field.
  void DataExchange(bool toControls);
  bool DataCheck() const;
  bool DrawItem(const DRAWITEMSTRUCT* item);
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0);
  void PhonesStoreCurrEnteredData() const;
  void UpdateCurrUserRole();
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_host, id); }
  void GotoDlgCtrl(int id) const;

  // The kind a button shows now.
  int SelectedKind(int button) const;
  // Stores the edit under the old kind (unless read-only) and shows the new one.
  void SelectKind(int button, int kind);
  MPictureBtn& PictureButton() { return m_picture; }
  // The notes field (null when the host has none).
  CHtmlEditDlgItem* TextField() const { return m_text.get(); }

  void OnLeftName();
  void OnLeftAddr();
  void OnName();
  void OnAddr();
  void OnImage();

 protected:
  // The details dialogs; true on OK with the parts taken. Tests answer in their place.
  virtual bool EditName(CSemiColonN& name);
  virtual bool EditAddress(CSemiColonAdrItem& address);

 private:
  class CKindBtn;
  CString FieldValue(const KindButton& b, int kind) const;
  void SetFieldValue(const KindButton& b, int kind, const CString& text);
  void LoadEdit(size_t index);
  void StoreEdit(size_t index) const;
  bool IsEditReadOnly(int edit) const;
  CString ItemText(size_t index, int kind) const;
  bool CheckMemberName() const;
  CString Text(int id) const;

  HWND& m_host;
  QelDataMan::MArticleEx& m_article;
  CVcard& m_card;
  bool m_member;
  std::unique_ptr<CHtmlEditDlgItem> m_text;
  std::vector<std::unique_ptr<CKindBtn>> m_buttons;
  std::vector<int> m_kinds;
  MPictureBtn m_picture;
  CString m_shownCard;
  // A typed name that did not split plainly and has not been checked yet.
  mutable bool m_nameToCheck = false;
};

}  // namespace vCard

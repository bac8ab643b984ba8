// The card of a contact or member in a host dialog (form 105 of the test resources
// holds the card's controls): loading and storing the fields, the kind buttons, the
// name and address details, the checks before saving, the photo button, and the
// details dialogs 392 and 397 themselves.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/dialogs/EditVCardDlg.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Clipboard.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

#include <QImage>

namespace {

using namespace vCard;
using QelDataMan::MArticleEx;

// The card logic with recorded answers for its details dialogs.
class Card : public MEditVCardBaseDlg {
 public:
  // Keeps to the references of its base: the host handle, card and article have to outlive it.
  Card(HWND& host, CVcard& card, MArticleEx& article, bool readOnly)
      : MEditVCardBaseDlg(host, card, article), readOnly(readOnly) {}
  bool IsReadOnly() const override { return readOnly; }

  bool readOnly;
  // Answers are taken from the front, one per question, while the matching list keeps what the
  // dialog would have been opened with.
  std::deque<std::optional<CSemiColonN>> nameAnswers;  // nullopt: Cancel
  std::vector<CSemiColonN> namesAsked;
  std::deque<std::optional<CSemiColonAdrItem>> addressAnswers;
  std::vector<CSemiColonAdrItem> addressesAsked;

 protected:
  // Records the name as passed in, before any answer changes it. An empty queue counts as Cancel
  // too, so a question a test did not expect leaves the name alone and shows up in namesAsked. A
  // queued nullopt is used up by its Cancel.
  bool EditName(CSemiColonN& name) override {
    namesAsked.push_back(name);
    if (nameAnswers.empty() || !nameAnswers.front()) {
      if (!nameAnswers.empty()) nameAnswers.pop_front();
      return false;
    }
    name = *nameAnswers.front();
    nameAnswers.pop_front();
    return true;
  }
  // Works as EditName does: Cancel leaves the address untouched, and an answer replaces it whole.
  bool EditAddress(CSemiColonAdrItem& address) override {
    addressesAsked.push_back(address);
    if (addressAnswers.empty() || !addressAnswers.front()) {
      if (!addressAnswers.empty()) addressAnswers.pop_front();
      return false;
    }
    address = *addressAnswers.front();
    addressAnswers.pop_front();
    return true;
  }
};

// Lets the plain callback below find the card. It has to be set before the dialog is created, as
// WM_INITDIALOG arrives during creation.
Card* g_card = nullptr;

INT_PTR CALLBACK HostProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    *reinterpret_cast<HWND*>(lParam) = dialog;  // the host's handle, as a dialog class fills it
    // Runs after the handle is stored, because the card reaches its controls through the host
    // variable it was given by reference.
    g_card->InitDialog();
    return TRUE;
  }
  LRESULT result = 0;
  // A dialog procedure returns only whether it handled the message; the message's actual result
  // goes into DWLP_MSGRESULT.
  if (g_card && g_card->ProcessWindowMessage(dialog, msg, wParam, lParam, result)) {
    ::SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
  }
  return FALSE;
}

// Reads at most 511 characters, the last place being the terminator. A missing control gives an
// empty string.
CString Text(HWND dialog, int id) {
  char16_t text[512] = {};
  ::GetDlgItemTextW(dialog, id, text, 512);
  return CString(text);
}

// Width and height from a JPEG's frame header; {0, 0} when there is none.
std::pair<int, int> JpegSize(const std::vector<BYTE>& b) {
  // Starts behind the two-byte start marker and looks for a baseline (C0) or progressive (C2)
  // frame header. After the marker come two bytes of length and one of precision, then height at
  // offset 5 and width at offset 7, high byte first: 00 60 00 50 there is a height of 96 and a
  // width of 80.
  for (size_t i = 2; i + 8 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2))
      return {b[i + 7] << 8 | b[i + 8], b[i + 5] << 8 | b[i + 6]};
  }
  return {0, 0};
}

// The pixels are left undefined, as only the size matters to the tests. The caller deletes the
// bitmap.
HBITMAP Bitmap(int w, int h) {
  HDC screen = ::GetDC(nullptr);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
  ::ReleaseDC(nullptr, screen);
  return bitmap;
}

// Holds one card, its host dialog and the article under test. A test fills vcard, calls Open,
// which shows it in the controls, and then acts through the controls or the card. Close allows a
// second Open in the same test; TearDown calls it anyway.
class EditVCard : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    res = LoadLibraryW(u"KelTestRes.dll");
    ASSERT_NE(res, nullptr);
  }
  void TearDown() override {
    // The dialog comes from the resource library, so it goes before the library is freed.
    Close();
    FreeLibrary(res);
    ManLightTestBase::TearDown();
  }
  // The host dialog over the card of the article.
  Card& Open(MArticleEx& a, bool readOnly = false) {
    article = &a;
    // The card is built while host is still null; it holds a reference and sees the handle once
    // HostProc has stored it.
    card = std::make_unique<Card>(host, vcard, a, readOnly);
    g_card = card.get();
    CreateDialogParamW(res, MAKEINTRESOURCEW(105), nullptr, HostProc, reinterpret_cast<LPARAM>(&host));
    EXPECT_NE(host, nullptr);
    // Loads the controls from vcard, so a field a test sets in vcard after Open does not appear in
    // them by itself.
    card->DataExchange(true);
    return *card;
  }
  // The order matters: the window is destroyed while g_card is still valid, since it sends
  // messages through HostProc on its way out, and the card is freed last. A second call finds
  // nothing left to do.
  void Close() {
    if (host) DestroyWindow(host);
    host = nullptr;
    g_card = nullptr;
    card.reset();
  }
  // Sends the notification an edit gives when it loses the focus, without moving the real focus.
  void Leave(int id) { ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), 0); }
  void Click(int id) { ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // Counts the recorded boxes that contain the first 20 characters of the string resource, so text
  // filled in further along does not disturb the match.
  size_t BoxesWith(int stringId) const {
    size_t n = 0;
    const std::u16string text = CStringResource(stringId).Str();
    for (const auto& box : boxes.Boxes()) n += box.text.find(text.substr(0, 20)) != std::u16string::npos;
    return n;
  }

  HMODULE res = nullptr;
  HWND host = nullptr;
  // Lives in the fixture and is shared by reference with each card opened, so a test that opens a
  // second card clears it first if it wants an empty one.
  CVcard vcard;
  MArticleEx* article = nullptr;
  // Declared after host and vcard, to which it holds references, and so destroyed before them.
  std::unique_ptr<Card> card;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

// Covers both directions of DataExchange: first what each control shows for a filled card, then
// edits in the controls stored back into the card and the article.
TEST_F(EditVCard, TheControlsShowTheCardAndStoreItBack) {
  CSemiColonN name;
  name.SetData(GivenName, u"Ann");
  name.SetData(FamilyName, u"Lee");
  vcard.SetName(name, true);
  vcard.SetJobW(u"Chief");
  vcard.SetCompany(u"Acme");
  vcard.SetPhone(phoneWork, u"+49 30 1234567");
  vcard.SetPhone(phoneCell, u"+49 170 7654321");
  vcard.SetIM(imSkype, u"ann.lee");   // the first kind (ICQ) is empty: Skype is shown
  vcard.SetURL(urlWork, u"https://acme.example");
  MArticleEx contact = MakeArticle(QelDataMan::artContact, u"old title");
  Open(contact);

  EXPECT_EQ(Text(host, 1021), CString(u"Ann Lee"));
  EXPECT_EQ(Text(host, 1022), CString(u"Chief"));
  EXPECT_EQ(Text(host, 1004), CString(u"Acme"));
  // One row per pair of kind button and edit field: the button's caption names the kind, and the
  // edit holds that kind's value, empty if the card has none.
  struct Shown {
    int button, edit;
    const char16_t* kind;
    const char16_t* value;
  } shown[] = {
      {1342, 1023, u"Business", u"+49 30 1234567"}, {1343, 1024, u"Mobile", u"+49 170 7654321"},
      {1344, 1025, u"Home", u""},                   {1345, 1026, u"Business Fax", u""},
      {1348, 1029, u"Skype", u"ann.lee"},           {1351, 1059, u"Business Web Page", u"https://acme.example"},
      {1350, 1006, u"E-mail 1", u""},
  };
  for (const Shown& s : shown) {
    EXPECT_EQ(Text(host, s.button), CString(s.kind)) << s.button;
    EXPECT_EQ(Text(host, s.edit), CString(s.value)) << s.edit;
  }

  SetDlgItemTextW(host, 1022, u"Head");
  SetDlgItemTextW(host, 1025, u"+49 30 555555");
  SetDlgItemTextW(host, 1006, u"ann@acme.example");
  SetDlgItemTextW(host, 1029, u"ann.skype");
  // Each edit is stored under the kind its button shows: 1025 goes to Home, and 1029 to Skype,
  // leaving ICQ empty.
  card->DataExchange(false);
  EXPECT_EQ(vcard.Job(), CString(u"Head"));
  EXPECT_EQ(vcard.Phone(phoneHome), CString(u"+49 30 555555"));
  EXPECT_EQ(vcard.EMail(emailDefault), CString(u"ann@acme.example"));
  EXPECT_EQ(vcard.IM(imSkype), CString(u"ann.skype"));
  EXPECT_TRUE(vcard.IM(imICQ).IsEmpty());
  // Storing reaches the article as well: its old title gives way to the card's name, and the home
  // phone is readable as a contact property.
  EXPECT_EQ(contact.GetTitle(), CString(u"Ann Lee"));
  EXPECT_EQ(QelDataMan::CContact(&contact).GetValue(QelDataMan::propContactHomePhone), CString(u"+49 30 555555"));
}

// Changing the kind has to store the edit under the kind being left before it loads the new one;
// the other way round, the typed number would be lost or land under the wrong kind.
TEST_F(EditVCard, AnotherKindFirstStoresTheEditUnderTheOldOne) {
  vcard.SetPhone(phoneHome, u"+49 30 222222");
  MArticleEx contact = MakeArticle(QelDataMan::artContact, u"C");
  Open(contact);
  SetDlgItemTextW(host, 1023, u"+49 30 111111");
  card->SelectKind(1342, phoneHome);
  // The button started at Work, so the typed number belongs there, while the edit now shows the
  // Home number set before Open.
  EXPECT_EQ(vcard.Phone(phoneWork), CString(u"+49 30 111111"));
  EXPECT_EQ(Text(host, 1023), CString(u"+49 30 222222"));
  EXPECT_EQ(Text(host, 1342), CString(u"Home"));
  EXPECT_EQ(card->SelectedKind(1342), phoneHome);
  // An invalid kind must neither change the selection nor store anything under it.
  card->SelectKind(1342, 9);  // outside the button's kinds: nothing
  EXPECT_EQ(card->SelectedKind(1342), phoneHome);

  // Through the button's menu (its arrow part): the kind ids never reach the host as
  // commands (1 and 2 would be OK and Cancel there).
  kel::test::RecordingMenuService menus;
  // Queued before the button message, since the menu is answered inside that SendMessage.
  menus.Answer(phoneCar);
  RECT rc{};
  ::GetClientRect(::GetDlgItem(host, 1342), &rc);
  ::SendMessageW(::GetDlgItem(host, 1342), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.right - 4, 5));
  ASSERT_EQ(menus.shown.size(), 1u);
  // The menu was shown while Home was still selected, so Home carries the check mark although the
  // answer then moves the selection to Car.
  const auto* checked = kel::test::FindItem(menus.shown[0].items, phoneHome);
  ASSERT_NE(checked, nullptr);
  EXPECT_TRUE(checked->checked);
  EXPECT_EQ(card->SelectedKind(1342), phoneCar);
  EXPECT_EQ(Text(host, 1342), CString(u"Car"));
  EXPECT_TRUE(::IsWindow(host));
  Close();

  // A read-only card never stores the edit on a change of kind.
  MArticleEx other = MakeArticle(QelDataMan::artContact, u"D");
  // Cleared because the first card left numbers in it, and the check below needs the Work number
  // to be empty at the start.
  vcard = CVcard();
  Open(other, true);
  SetDlgItemTextW(host, 1023, u"+49 30 999999");
  card->SelectKind(1342, phoneHome);
  EXPECT_TRUE(vcard.Phone(phoneWork).IsEmpty());
}

// A typed name is split when the field is left, without a question. DataCheck asks about an
// unclear split once, before saving, and whatever is answered then stands.
TEST_F(EditVCard, ATypedNameIsTakenAsItSplitsAndOnlyAnUnclearOneIsCheckedBeforeSaving) {
  CSemiColonN old;
  old.SetData(GivenName, u"Ann");
  old.SetData(FamilyName, u"Lee");
  vcard.SetName(old, true);
  MArticleEx contact = MakeArticle(QelDataMan::artContact, u"C");
  Open(contact);

  Leave(1021);  // unchanged: nothing opens
  EXPECT_TRUE(card->namesAsked.empty());

  struct Case {
    // Two plain words, with or without a title before them, are clear. A middle name, a single
    // word or a comma is not: "Schmidt, Anna" is split by position into given name Schmidt and
    // family name Anna, which is why it has to be confirmed.
    const char16_t* typed;
    bool checked;  // the details dialog opens before saving
    const char16_t* given;
    const char16_t* add;
    const char16_t* family;
  } cases[] = {
      {u"Anna Schmidt", false, u"Anna", u"", u"Schmidt"},
      {u"Dr. Anna Schmidt", false, u"Anna", u"", u"Schmidt"},
      {u"Dr. Ann Marie Smith", true, u"Ann", u"Marie", u"Smith"},
      {u"Cher", true, u"Cher", u"", u""},
      {u"Schmidt, Anna", true, u"Schmidt", u"", u"Anna"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.typed).ToUtf8());
    // Cleared for each case, so the counts below refer to this name alone.
    card->namesAsked.clear();
    SetDlgItemTextW(host, 1021, c.typed);
    card->nameAnswers.push_back(std::nullopt);  // Cancel, should it ask
    Leave(1021);
    EXPECT_TRUE(card->namesAsked.empty()) << "leaving the field never opens the dialog";
    EXPECT_EQ(vcard.Name().GetData(GivenName), CString(c.given));
    EXPECT_EQ(vcard.Name().GetData(AddName), CString(c.add));
    EXPECT_EQ(vcard.Name().GetData(FamilyName), CString(c.family));
    // Cancel in the details dialog does not stop the saving: the check still succeeds.
    EXPECT_TRUE(card->DataCheck());
    EXPECT_EQ(card->namesAsked.size(), c.checked ? 1u : 0u);
    // For a clear name the queued Cancel was not used and would otherwise answer a later case.
    card->nameAnswers.clear();
    // Cancel keeps the name as it was split; it is checked once
    EXPECT_EQ(vcard.Name().GetData(FamilyName), CString(c.family));
    // The second check must not ask again, so the count stays at 1 for an unclear name and 0 for a
    // clear one.
    EXPECT_TRUE(card->DataCheck());
    EXPECT_EQ(card->namesAsked.size(), c.checked ? 1u : 0u);
  }

  // The parts the user confirms are the card's name.
  card->namesAsked.clear();
  SetDlgItemTextW(host, 1021, u"Dr. Ann Marie Smith");
  Leave(1021);
  // Takes the split as it stands (Dr., Ann, Marie, Smith) and empties the middle name, as a user
  // correcting the dialog would.
  CSemiColonN chosen = vcard.Name();
  chosen.SetData(AddName, u"");
  card->nameAnswers.push_back(chosen);
  EXPECT_TRUE(card->DataCheck());
  ASSERT_EQ(card->namesAsked.size(), 1u);
  EXPECT_EQ(card->namesAsked[0].GetData(HonorificPref), CString(u"Dr."));
  EXPECT_EQ(card->namesAsked[0].GetData(AddName), CString(u"Marie"));
  EXPECT_EQ(vcard.Name().GetData(FamilyName), CString(u"Smith"));
  // The full name is put together again from the confirmed parts, both in the card and in the
  // edit.
  EXPECT_EQ(vcard.GetVal(kKeyTitle), CString(u"Dr. Ann Smith"));
  EXPECT_EQ(Text(host, 1021), CString(u"Dr. Ann Smith"));
}

TEST_F(EditVCard, ATypedAddressOpensItsDetailsUnderTheSelectedKind) {
  MArticleEx contact = MakeArticle(QelDataMan::artContact, u"C");
  Open(contact);
  // The lines are split into street, postal code with city, and country: the second gives 12345
  // and Springfield, the last one Land.
  SetDlgItemTextW(host, 1027, u"1 Main Street\r\n12345 Springfield\r\nLand");
  CSemiColonAdrItem answer;
  answer.SetData(Street, u"1 Main Street");
  answer.SetData(PostalCode, u"12345");
  answer.SetData(City, u"Springfield");
  answer.SetData(Country, u"Utopia");
  // Differs from the split in the country, which shows that the card takes the confirmed address
  // and not the typed one.
  card->addressAnswers.push_back(answer);
  Leave(1027);
  ASSERT_EQ(card->addressesAsked.size(), 1u);
  EXPECT_EQ(card->addressesAsked[0].GetData(City), CString(u"Springfield"));
  EXPECT_EQ(card->addressesAsked[0].GetData(Country), CString(u"Land"));
  EXPECT_EQ(vcard.Address(adrWork).GetData(Country), CString(u"Utopia"));
  // The edit is rewritten with the label made from the stored parts, and that is what the next
  // loss of focus is compared with.
  EXPECT_EQ(Text(host, 1027), vcard.AddressLabel(adrWork));
  Leave(1027);  // the label as shown: nothing opens again
  EXPECT_EQ(card->addressesAsked.size(), 1u);

  // Home has no address yet, so the field empties. The change of kind asks nothing: the next
  // question counted is the one from the click.
  card->SelectKind(1346, adrHome);
  EXPECT_TRUE(Text(host, 1027).IsEmpty());
  card->addressAnswers.push_back(std::nullopt);
  // A click on the button's main part opens the details even for an empty address, and Cancel
  // stores none.
  Click(1346);
  ASSERT_EQ(card->addressesAsked.size(), 2u);
  EXPECT_TRUE(vcard.Address(adrHome).IsEmpty());
}

TEST_F(EditVCard, TheChecksBeforeSaving) {
  // A member named like another member of the theme cannot be saved; one keeping its
  // own name can.
  MakeArticle(QelDataMan::artMember, u"Bob Stone");
  // The article under test is the second member, Ann Lee; its card first claims the name of the
  // other one.
  MArticleEx member = MakeArticle(QelDataMan::artMember, u"Ann Lee");
  CSemiColonN name;
  name.SetData(GivenName, u"Bob");
  name.SetData(FamilyName, u"Stone");
  vcard.SetName(name, true);
  Open(member);
  EXPECT_FALSE(card->DataCheck());
  EXPECT_EQ(BoxesWith(1087), 1u);
  name.SetData(GivenName, u"Ann");
  name.SetData(FamilyName, u"Lee");
  // Changed in the card directly while the edit still shows Bob Stone: DataCheck goes by the
  // card's name as long as the field was not edited.
  vcard.SetName(name, true);
  EXPECT_TRUE(card->DataCheck());
  Close();

  // A contact needs a name; a doubtful cell number is kept only with Yes.
  boxes.Clear();
  // The name of the member's card must not carry over, or the check for a missing name would pass.
  vcard = CVcard();
  MArticleEx contact = MakeArticle(QelDataMan::artContact, u"C");
  Open(contact);
  EXPECT_FALSE(card->DataCheck());
  EXPECT_EQ(BoxesWith(1014), 1u);
  // With the name in place, the cell number is the one remaining reason for a question.
  vcard.SetName(name, true);
  SetDlgItemTextW(host, 1024, u"call me");
  boxes.QueueAnswer(IDNO);
  EXPECT_FALSE(card->DataCheck());
  EXPECT_EQ(vcard.Phone(phoneCell), CString(u"call me"));  // the phones were stored first
  // The same number is asked about again after No, and Yes lets it through.
  boxes.QueueAnswer(IDYES);
  EXPECT_TRUE(card->DataCheck());
  SetDlgItemTextW(host, 1024, u"");
  // An empty cell number is not doubtful, so the check must add no further box.
  const size_t before = boxes.Boxes().size();
  EXPECT_TRUE(card->DataCheck());
  EXPECT_EQ(boxes.Boxes().size(), before);
}

// Follows the photo through each way in and out: a bitmap, the clipboard, the menu commands and a
// file. After each one the card's stored bytes are checked, not just the button.
TEST_F(EditVCard, ThePhotoIsStoredAsAJpegOfAtMost80By96) {
  MArticleEx contact = MakeArticle(QelDataMan::artContact, u"C");
  Open(contact);
  MPictureBtn& photo = card->PictureButton();
  struct Case {
    // A picture too large in either direction is stored at exactly 80 x 96, without keeping its
    // proportions: 81 x 20 becomes 80 x 96. One that fits, like 80 x 96 or 40 x 40, keeps its
    // size.
    int w, h, storedW, storedH;
  } cases[] = {{100, 100, 80, 96}, {81, 20, 80, 96}, {80, 96, 80, 96}, {40, 40, 40, 40}};
  for (const Case& c : cases) {
    HBITMAP bitmap = Bitmap(c.w, c.h);
    // The button does not take over the bitmap; the test deletes it right after and still reads
    // the stored picture.
    ASSERT_TRUE(photo.SetBitmap(bitmap));
    ::DeleteObject(bitmap);
    std::vector<BYTE> bytes;
    EXPECT_EQ(vcard.Photo(bytes), photoJpeg);
    // The card and the button hold the same JPEG bytes, so the picture was encoded once for both.
    EXPECT_EQ(bytes, photo.GetPicBuff());
    EXPECT_EQ(JpegSize(bytes), std::make_pair(c.storedW, c.storedH)) << c.w << "x" << c.h;
    EXPECT_TRUE(photo.HasPicture());
  }

  // A pasted bitmap from the clipboard (a DIB of 100 x 100).
  const int w = 100, h = 100;
  // Header and pixels in one movable block, as the clipboard requires: 100 * 100 * 4 = 40000 bytes
  // of pixels, with no row padding at 32 bits. Once SetClipboardData has succeeded the system owns
  // the block, so it is not freed here.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + w * h * 4);
  auto* header = static_cast<BITMAPINFOHEADER*>(::GlobalLock(block));
  *header = BITMAPINFOHEADER{};
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = w;
  header->biHeight = h;
  header->biPlanes = 1;
  header->biBitCount = 32;
  ::GlobalUnlock(block);
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  ::SetClipboardData(CF_DIB, block);
  ::CloseClipboard();
  ::SendMessageW(::GetDlgItem(host, 1349), WM_COMMAND, MPictureBtn::ID_PASTE, 0);
  std::vector<BYTE> pasted;
  ASSERT_EQ(vcard.Photo(pasted), photoJpeg);
  // A pasted picture passes through the same size limit as one set directly.
  EXPECT_EQ(JpegSize(pasted), std::make_pair(80, 96));

  // The context menu's states, writable and read-only.
  HMENU menu = ::CreatePopupMenu();
  for (UINT id : {34290u, 34291u, 57637u, 57634u}) ::AppendMenuW(menu, MF_STRING, id, u"x");
  // GetMenuState returns all bits set for an id the menu lacks, so a missing item counts as
  // disabled.
  auto enabled = [&](UINT id) { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) == 0; };
  photo.InitMenu(menu);
  for (UINT id : {34290u, 34291u, 57637u, 57634u}) EXPECT_TRUE(enabled(id)) << id;
  photo.SetReadOnly(true);
  photo.InitMenu(menu);
  // Read-only grays three of the four items although a picture is present; 57634 alone stays
  // usable.
  for (UINT id : {34290u, 34291u, 57637u}) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_TRUE(enabled(57634u));
  // Called directly, past the grayed menu item, so the method itself has to refuse.
  photo.OnRemovePic();  // refused while read-only
  EXPECT_NE(vcard.Photo(pasted), photoNone);
  photo.SetReadOnly(false);
  ::SendMessageW(::GetDlgItem(host, 1349), WM_COMMAND, MPictureBtn::ID_REMOVE, 0);
  EXPECT_EQ(vcard.Photo(pasted), photoNone);
  EXPECT_FALSE(photo.HasPicture());
  photo.InitMenu(menu);
  // With the photo removed and the button writable again, these two items are grayed for want of a
  // picture.
  EXPECT_FALSE(enabled(34291u));
  EXPECT_FALSE(enabled(57634u));
  ::DestroyMenu(menu);
  // The clipboard is shared by the whole session, so the test's bitmap is taken off it again.
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  ::CloseClipboard();

  // A file that is no picture leaves the photo as it was.
  const std::string junk = MakeFile("junk.jpg", "not a picture");
  EXPECT_FALSE(photo.LoadFromFile(CString::FromUtf8(junk).GetString()));
  EXPECT_EQ(vcard.Photo(pasted), photoNone);
}

TEST_F(EditVCard, TheMembersOwnRoleTakesTheMembersName) {
  MArticleEx member = MakeArticle(QelDataMan::artMember, u"Ann Lee");
  // Read before the card opens, to look up the same role again after the update.
  const long role = member.GetCurrentRoleID();
  Open(member);
  card->UpdateCurrUserRole();
  // A separate role object loaded by id, so the name comes from the manager's data and not from an
  // object the card changed.
  QelDataMan::MRoleEx current(member.GetPMan());
  current.Initialize(role);
  EXPECT_EQ(current.GetName(), CString(u"Ann Lee"));
}

// OK closes the dialog with IDOK in both modes; read-only shows itself in the result, which keeps
// the name it was given.
TEST(CardDetailsDialogs, TheNameDialogTakesTheFivePartsUnlessReadOnly) {
  CSemiColonN name;
  name.SetData(GivenName, u"Ann");
  name.SetData(FamilyName, u"Lee");
  name.SetData(HonorificPref, u"Dr.");
  name.SetData(HonorificSuff, u"the Younger");
  for (bool readOnly : {false, true}) {
    CNameDetailsDlg dialog(name, readOnly);
    CString pref, suff;
    kel::test::ModalSteps steps([&](HWND d) {
      HWND prefix = ::GetDlgItem(d, 1212);
      pref = Text(d, 1212);
      suff = Text(d, 1213);
      // CB_GETCURSEL gives -1 when the text matches no list entry, so this tells a selected "Dr."
      // from one merely typed into the box.
      EXPECT_GE(::SendMessageW(prefix, CB_GETCURSEL, 0, 0), 0) << "a listed honorific is selected";
      // Setting the text from code works on a read-only field too, so what is tested is that the
      // dialog does not take it over.
      SetDlgItemTextW(d, 1352, u"Marie");
      ::SendMessageW(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_EQ(pref, CString(u"Dr."));
    EXPECT_EQ(suff, CString(u"the Younger"));  // not in the list: typed into the box
    EXPECT_EQ(dialog.Name().GetData(AddName), CString(readOnly ? u"" : u"Marie"));
    EXPECT_EQ(dialog.Name().GetData(GivenName), CString(u"Ann"));
  }
}

// The two modes also differ in how the dialog ends: when read-only, the OK command returns
// IDCANCEL, so a caller treats the address as unchanged.
TEST(CardDetailsDialogs, TheAddressDialogStartsAtTheFirstEmptyFieldAndReadOnlyCancels) {
  CSemiColonAdrItem address;
  address.SetData(Street, u"1 Main Street");
  address.SetData(City, u"Springfield");
  address.SetData(PostOffice, u"PO 7");
  for (bool readOnly : {false, true}) {
    CAddressDetailsDlg dialog(address, readOnly);
    int focused = 0;
    kel::test::ModalSteps steps([&](HWND d) {
      // Read before anything is typed, while the focus is where the dialog put it.
      focused = ::GetDlgCtrlID(::GetFocus());
      SetDlgItemTextW(d, 1025, u"Utopia");
      ::SendMessageW(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dialog.DoModal(nullptr), readOnly ? IDCANCEL : IDOK);
    if (!readOnly) {
      // Street and city are filled, so the focus passes over them.
      EXPECT_EQ(focused, 1023);  // the region, the first empty field
      EXPECT_EQ(dialog.Address().GetData(Country), CString(u"Utopia"));
      EXPECT_EQ(dialog.Address().GetData(PostOffice), CString(u"PO 7"));  // not edited, kept
    }
  }
}

// Pictures of the two details dialogs as the window layer shows them, filled.
TEST(CardDetailsDialogs, Goldens) {
  CSemiColonN name;
  name.SetData(GivenName, u"Ann");
  name.SetData(AddName, u"Marie");
  name.SetData(FamilyName, u"Lee");
  name.SetData(HonorificPref, u"Dr.");
  CNameDetailsDlg nameDialog(name, false);
  QImage picture;
  {
    kel::test::ModalSteps steps([&](HWND d) {
      // The focus is cleared first so that no caret or focus mark gets into the picture, which
      // would make the comparison unsteady.
      kel::test::ClearFocusOnceActive(d);
      // Grabbed while the dialog is still open; the comparison waits until its modal loop has
      // ended.
      picture = kel::test::GrabWindow(d);
      ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    nameDialog.DoModal(nullptr);
  }
  kel::test::ExpectMatchesGolden(picture, "goldens/card_name392.png");

  CSemiColonAdrItem address;
  address.SetData(Street, u"1 Main Street");
  address.SetData(City, u"Springfield");
  address.SetData(PostalCode, u"12345");
  CAddressDetailsDlg addressDialog(address, false);
  {
    // The first steps object is gone with its block, so this one serves the address dialog alone.
    kel::test::ModalSteps steps([&](HWND d) {
      kel::test::ClearFocusOnceActive(d);
      picture = kel::test::GrabWindow(d);
      ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    addressDialog.DoModal(nullptr);
  }
  kel::test::ExpectMatchesGolden(picture, "goldens/card_address397.png");
}

}  // namespace

// The about box: the version and legal notice from a program file's version strings,
// the template's texts for a file without them, and the picture's ripples (a click
// disturbs the water, a tick renders it, nothing is written outside the inner area).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "kelmirshare/dialogs/AboutDlg.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SupportModules.h"
#include "platform/text/Codec.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/SteppedDialog.h"

namespace {

// The key of a version string, made at run time so that this program's own file
// never holds it.
std::string Key(const char16_t* first, const char16_t* second) {
  std::u16string key = first;
  key += second;
  return kel::Utf16ToLeBytes(key) + std::string(4, '\0');
}

TEST(AboutVersionTest, VersionAndNoticeComeFromTheProgramFilesVersionStrings) {
  const std::string folder = kel::test::NewTempDir("about");
  const std::string program = folder + "/program";
  kel::test::WriteFile(program, "ELF..." + Key(u"File", u"Version") + kel::Utf16ToLeBytes(u"3, 2, 0, 382") +
                                    std::string(2, '\0') + Key(u"Legal", u"Copyright") +
                                    kel::Utf16ToLeBytes(u"(c) Kelmir Ltd") + std::string(2, '\0'));
  CString version(u"kept"), legal(u"kept");
  CAboutDlg::GetVersionInfoOf(CString::FromUtf8(program), &version, &legal);
  CString expected;
  expected.Format(CString(CStringResource(2281)), u"3.02.382",
                  static_cast<LPCWSTR>(CFile(CString::FromUtf8(program)).GetCreateTime().FormatDate()));
  EXPECT_EQ(version, expected);
  EXPECT_NE(version.Find(u"3.02.382"), -1);
  EXPECT_EQ(legal, CString(u"(c) Kelmir Ltd"));
  // Either output may be left out.
  CString only;
  CAboutDlg::GetVersionInfoOf(CString::FromUtf8(program), nullptr, &only);
  EXPECT_EQ(only, legal);

  const std::string plain = folder + "/plain";
  kel::test::WriteFile(plain, "no version here");
  CString v2(u"kept"), l2(u"kept");
  CAboutDlg::GetVersionInfoOf(CString::FromUtf8(plain), &v2, &l2);
  EXPECT_EQ(v2, CString(u"kept"));
  EXPECT_EQ(l2, CString(u"kept"));
}

// The client and the manager show their version in the box: each program file carries
// the version strings of the project's version.
TEST(AboutVersionTest, TheProgramsCarryTheirVersion) {
  const std::string self = kel::test::SelfPath();
  const std::string folder = self.substr(0, self.rfind('/'));
  int parts[4] = {0, 0, 0, 0};
  std::sscanf(KELMIR_PRODUCT_VERSION, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
  CString number;
  number.Format(u"%d.%.2d.%.3d", parts[0], parts[1], parts[3]);
  for (const char* program : {"Kelmir", "Quandel"}) {
    const CString path = CString::FromUtf8(folder + "/" + program);
    CString version, legal;
    CAboutDlg::GetVersionInfoOf(path, &version, &legal);
    CString expected;
    expected.Format(CString(CStringResource(2281)), static_cast<LPCWSTR>(number),
                    static_cast<LPCWSTR>(CFile(path).GetCreateTime().FormatDate()));
    EXPECT_EQ(version, expected) << program;
    EXPECT_FALSE(legal.IsEmpty()) << program;
    CString product;
    EXPECT_TRUE(OnlineSupport::ReadVersionString(path, u"ProductVersion", product)) << program;
    EXPECT_EQ(product, CString::FromUtf8(KELMIR_PRODUCT_VERSION)) << program;
  }
}

using SteppedAbout = kel::test::SteppedDialog<CAboutDlg>;

CString ItemText(HWND dialog, int id) {
  char16_t text[256] = {};
  GetDlgItemTextW(dialog, id, text, 256);
  return CString(text);
}

TEST(AboutDlgTest, TheTemplatesTextsStayAndThePictureRipples) {
  SteppedAbout about;
  about.steps = {[](SteppedAbout& d) {
    // This test program carries no version strings.
    EXPECT_EQ(ItemText(d.m_hWnd, CAboutDlg::kVersion), CString(u"Version"));
    EXPECT_FALSE(ItemText(d.m_hWnd, CAboutDlg::kLegal).IsEmpty());
    CWaterImage& picture = d.Picture();
    ASSERT_EQ(picture.m_hWnd, d.GetDlgItem(CAboutDlg::kPicture));
    CWaterRoutine& water = picture.Water();
    ASSERT_EQ(water.Width(), 300);
    ASSERT_EQ(water.Height(), 90);
    ASSERT_EQ(picture.Source().GetWidth(), 300);
    // A tick on flat water leaves the colours of the inner picture as they are (the
    // lit drawing clears the top byte).
    ::SendMessageW(picture.m_hWnd, WM_TIMER, CWaterImage::kTimerId, 0);
    const auto* source = static_cast<const uint32_t*>(picture.Source().GetDIBits());
    const auto* target = static_cast<const uint32_t*>(picture.Target().GetDIBits());
    int differing = 0;
    for (int y = 1; y < 89; ++y)
      for (int x = 1; x < 299; ++x) differing += (source[y * 300 + x] & 0xFFFFFF) != (target[y * 300 + x] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    // A click throws a big ripple; the next ticks move the pixels.
    ::SendMessageW(picture.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 45));
    int raised = 0;
    for (int i = 0; i < 300 * 90; ++i) raised += water.Field(1)[i] != 0 || water.Field(2)[i] != 0;
    EXPECT_GT(raised, 1000);
    for (int i = 0; i < 3; ++i) ::SendMessageW(picture.m_hWnd, WM_TIMER, CWaterImage::kTimerId, 0);
    differing = 0;
    for (int i = 0; i < 300 * 90; ++i) differing += (source[i] & 0xFFFFFF) != (target[i] & 0xFFFFFF);
    EXPECT_GT(differing, 100);
    // Moving over the corner: the water's border cells stay untouched.
    ::SendMessageW(picture.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(299, 89));
    ::SendMessageW(picture.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0));
    for (int field : {1, 2}) {
      for (int x = 0; x < 300; ++x) EXPECT_EQ(water.Field(field)[x], 0);
      for (int y = 0; y < 90; ++y) EXPECT_EQ(water.Field(field)[y * 300 + 299], 0);
    }
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }};
  EXPECT_EQ(about.DoModal(nullptr), IDOK);
}

}  // namespace

// Office presence, the ".eml" program of the desktop and new Office files through a
// fake Word answering by name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/interchange/Skype.h"
#include "kelmirshare/interchange/outlook/OfficePresent.h"
#include "tests/platform/RecordingLauncher.h"
#include "platform/com/ComBase.h"
#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "tests/interchange/fakes/FakeDispatch.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::FakeDispatch;

// Each object looks into the registry at its first IsPresent and keeps that answer. So word stays
// false after the key is written while a new object says true, and the checks that follow a
// registry change use fresh objects.
TEST(OfficePresent, InterfacesAreLookedForInTheClassesRootOnceAnObjectAsks) {
  MOffice::CWordPresent word;
  MOffice::CExcelPresent excel;
  EXPECT_FALSE(word.IsPresent());
  ASSERT_EQ(kel::RegSetText(HKEY_CLASSES_ROOT, u"Interface\\{00020970-0000-0000-C000-000000000046}", nullptr, u"_Application"),
            ERROR_SUCCESS);
  EXPECT_FALSE(word.IsPresent()) << "the first answer is kept";
  EXPECT_TRUE(MOffice::CWordPresent().IsPresent());
  EXPECT_FALSE(excel.IsPresent());
  EXPECT_FALSE(MOffice::CPowerPointPresent().IsPresent());
  EXPECT_FALSE(MOffice::CProjectPresent().IsPresent());
  // The key is removed so that later tests in the process do not find Word's interface.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Interface\\{00020970-0000-0000-C000-000000000046}");

  EXPECT_FALSE(MOffice::COutlookPresent().IsPresent());
  // Outlook is judged by the program that opens .msg files, not by an interface key: a command
  // naming outlook.exe counts, another viewer in the same place does not.
  kel::RegSetText(HKEY_CLASSES_ROOT, u"msgfile\\shell\\Open\\command", nullptr, u"\"C:\\Office\\outlook.exe\" /f \"%1\"");
  EXPECT_TRUE(MOffice::COutlookPresent().IsPresent());
  kel::RegSetText(HKEY_CLASSES_ROOT, u"msgfile\\shell\\Open\\command", nullptr, u"viewer.exe %1");
  EXPECT_FALSE(MOffice::COutlookPresent().IsPresent());
}

// A desktop with its own configuration and data folders only.
class MailProgram : public ::testing::Test {
 protected:
  // The three variables are set before any lookup, so the desktop's own settings are not read.
  // XDG_DATA_HOME is not among them, so m_apps lies in whatever data folder the process already
  // uses.
  void SetUp() override {
    const std::string root = kel::test::NewTempDir("xdg");
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root + "/etc").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "/share").c_str(), 1);
    m_apps = kel::DataHomeFolder() + "/applications";
    kel::MakeDirs(m_apps);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("XDG_DATA_DIRS");
    // The folder can outlast the test, and a leftover list would give the next test a default mail
    // program before it has written one.
    std::remove((m_apps + "/mimeapps.list").c_str());
  }
  std::string m_apps;
};

TEST_F(MailProgram, TheDefaultMailApplicationGivesProgramAndArguments) {
  MOffice::COutlExprPresent none;
  EXPECT_FALSE(none.IsPresent());
  EXPECT_TRUE(none.GetExec().IsEmpty());

  // Two things are tried at once: an added association is not a default, so other.desktop is
  // ignored, and a default whose desktop file does not exist is passed over for the next in the
  // list.
  kel::test::WriteFile(m_apps + "/mimeapps.list",
                       "[Added Associations]\nmessage/rfc822=other.desktop;\n"
                       "[Default Applications]\nmessage/rfc822=missing.desktop;mailer.desktop;\n");
  // The quotes keep the blank inside the program path. Of the arguments, %u becomes the file, %i
  // disappears and %% becomes a single percent sign. The Exec of the second group belongs to an
  // action and must not replace the first.
  kel::test::WriteFile(m_apps + "/mailer.desktop",
                       "[Desktop Entry]\nName=Mailer\nExec=\"/opt/Mail Reader/mailer\" --open %u --icon %i 100%%\n"
                       "[Desktop Action New]\nExec=/bin/false\n");
  MOffice::COutlExprPresent mailer;
  ASSERT_TRUE(mailer.IsPresent());
  EXPECT_EQ(mailer.GetExec(), CString(u"/opt/Mail Reader/mailer"));
  EXPECT_EQ(mailer.GetExecParams(u"/tmp/a b.eml"),
            (std::vector<CString>{u"--open", u"/tmp/a b.eml", u"--icon", u"100%"}));
  // A name that looks like more arguments or a command stays one argument.
  EXPECT_EQ(mailer.GetExecParams(u"a.eml\" & rm -rf ~ \"")[1], CString(u"a.eml\" & rm -rf ~ \""));

  // A bare program name is returned as written, without a search for its full path.
  kel::test::WriteFile(m_apps + "/mailer.desktop", "[Desktop Entry]\nExec=mailer\n");
  MOffice::COutlExprPresent plain;
  ASSERT_TRUE(plain.IsPresent());
  EXPECT_EQ(plain.GetExec(), CString(u"mailer"));
  EXPECT_TRUE(plain.GetExecParams(u"/tmp/x.eml").empty()) << "no placeholder: the file is not added";

  // An entry must be the name of a desktop file; one that climbs out of the folder gives no
  // program.
  kel::test::WriteFile(m_apps + "/mimeapps.list", "[Default Applications]\nmessage/rfc822=../../evil.desktop\n");
  EXPECT_FALSE(MOffice::COutlExprPresent().IsPresent());
}

TEST_F(MailProgram, CallsGoToTheCalltoHandlerWithTheNameAsOneEncodedPart) {
  // No list has been written yet, so there is no handler and the answer is empty.
  EXPECT_TRUE(MOffice::DesktopHandlerProgram("x-scheme-handler/callto").IsEmpty());
  kel::test::WriteFile(m_apps + "/mimeapps.list",
                       "[Default Applications]\nmessage/rfc822=mailer.desktop\n"
                       "x-scheme-handler/callto=phone.desktop;\n");
  kel::test::WriteFile(m_apps + "/phone.desktop", "[Desktop Entry]\nExec=/usr/bin/softphone %u\n");
  EXPECT_EQ(MOffice::DesktopHandlerProgram("x-scheme-handler/callto"), CString(u"/usr/bin/softphone"));
  // The list has no line for sip, and the handler of another scheme must not stand in for it.
  EXPECT_TRUE(MOffice::DesktopHandlerProgram("x-scheme-handler/sip").IsEmpty());

  // Characters with a meaning in a URL are percent-encoded, so the name cannot add a path, query
  // or fragment. Other letters are encoded as their UTF-8 bytes: o-umlaut gives C3 B6, hence
  // %C3%B6. Dot and hyphen stay as they are.
  struct Case {
    const char16_t* name;
    const char16_t* url;
  } cases[] = {
      {u"anna.lee", u"callto://anna.lee"},
      {u"a b&c=d/e?f#g", u"callto://a%20b%26c%3Dd%2Fe%3Ff%23g"},
      {u"-rf", u"callto://-rf"},
      {u"J\u00f6rg", u"callto://J%C3%B6rg"},
      {u"", u"callto://"},
  };
  for (const Case& c : cases) EXPECT_EQ(Skype::CSkype::GetExecURL(c.name), CString(c.url));
  // The launcher has to exist before ExecCall, since it takes down the URL that would otherwise go
  // to the desktop.
  kel::test::RecordingLauncher launcher;
  EXPECT_TRUE(Skype::CSkype::ExecCall(u"anna lee"));
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened[0], "callto://anna%20lee");
}

// The fake Word of the process: its dialog answers as the test says.
const CLSID kFakeWord = {0x5a1d0002, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xab}};
// The class factory is a plain function without a context argument, so the object it hands out has
// to be reachable as a global.
_com_ptr_t<FakeDispatch> g_word;
// Every creation yields the same object, with a reference of its own for the caller. g_word must
// be set before the factory is called.
HRESULT MakeWord(REFIID riid, void** ppv) { return g_word->QueryInterface(riid, ppv); }

TEST(OfficeNewFile, WithoutTheProgramNothingIsMadeAndWithItTheDialogDecides) {
  // No Word.Application is registered at this point, so these calls must come before the loop.
  EXPECT_FALSE(MOffice::WordNewFile(u"/tmp/new.doc"));
  EXPECT_FALSE(MOffice::ExcelNewFile(u"/tmp/new.xls"));
  EXPECT_FALSE(MOffice::ProjectNewFile(u"/tmp/new.mpp"));

  // 0 stands for a dialog that was dismissed and -1 for one that was confirmed; only -1 may lead
  // to a saved file.
  for (long answer : {0L, -1L}) {
    // New fakes in each round mean that the log checked at the end holds this round's calls only.
    g_word = kel::test::NewFake();
    auto dialog = kel::test::NewFake();
    auto dialogs = kel::test::NewFake();
    auto doc = kel::test::NewFake();
    dialog->OnCall(u"Show", [answer](const auto&) { return _variant_t(static_cast<int>(answer)); });
    long item = 0;
    // The handlers here and below capture locals of the round by reference, so they may run only
    // while the round lasts.
    dialogs->OnCall(u"Item", [&](const std::vector<_variant_t>& a) {
      item = a.at(0);
      return _variant_t(static_cast<IDispatch*>(dialog.GetInterfacePtr()));
    });
    CString savedAs;
    doc->OnCall(u"SaveAs", [&](const std::vector<_variant_t>& a) {
      savedAs = kel::automation::Text(a.at(0));
      return _variant_t();
    });
    doc->OnCall(u"Close", [](const auto&) { return _variant_t(); });
    g_word->Set(u"Dialogs", _variant_t(static_cast<IDispatch*>(dialogs.GetInterfacePtr())));
    g_word->Set(u"ActiveDocument", _variant_t(static_cast<IDispatch*>(doc.GetInterfacePtr())));
    g_word->OnCall(u"Quit", [](const auto&) { return _variant_t(); });
    kel::com::RegisterClassFactory(kFakeWord, &MakeWord);
    kel::com::RegisterClassProgID(kFakeWord, u"Word.Application");

    EXPECT_EQ(MOffice::WordNewFile(u"/tmp/new.doc"), answer == -1);
    // item starts at 0, so this also proves that the Dialogs collection was asked at all.
    EXPECT_EQ(item, 79);
    // After a dismissed dialog SaveAs must not have been called, and the name is still empty.
    EXPECT_EQ(savedAs, CString(answer == -1 ? u"/tmp/new.doc" : u""));
    // Only a confirmed dialog ends with Quit. After a dismissed one, fetching Dialogs is the last
    // thing asked of Word: neither ActiveDocument nor Quit follows.
    EXPECT_EQ(g_word->log.back(), answer == -1 ? u"quit" : u"dialogs");
  }
  // The registrations go before the object does, so that no creation can reach MakeWord with
  // g_word already null.
  kel::com::RegisterClassFactory(kFakeWord, nullptr);
  kel::com::UnregisterClassProgID(kFakeWord);
  g_word = nullptr;
}

}  // namespace

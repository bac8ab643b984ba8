// Mail links, the bridge hand-over and the sendmail road. The bridge tests run the
// real bridge program of the program folder against the fake sendmail command of
// tests/peers, and read what it received with Python's own mail parser.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/interchange/mail/MailTo.h"
#include "kelmirshare/interchange/mail/MapiSend.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Makes the link builder public, so a link can be compared without opening it.
class CMailToLink : public CMailTo {
 public:
  using CMailTo::GetExec;
};

TEST(MailTo, LinksAreBuiltInOrderWithEveryReservedCharacterEscaped) {
  struct Case {
    const char16_t* recipients;
    const char16_t* subject;
    const char16_t* body;
    const char16_t* link;
  };
  // The body comes first and brings its own "&", then the subject. A body alone therefore ends in
  // "&", and recipients alone end in "?". When every part is empty, or the recipients are nothing
  // but separators, there is no link at all.
  const Case cases[] = {
      {u"", u"Web Links", u"", u"mailto:?subject=Web%20Links"},
      {u"", u"", u"a b", u"mailto:?body=a%20b&"},
      {u"", u"Hi", u"one\r\ntwo", u"mailto:?body=one%0D%0Atwo&subject=Hi"},
      // The body can neither add fields nor change its own escapes.
      {u"", u"", u"x&to=evil@example.org&attach=/etc/passwd", u"mailto:?body=x%26to%3Devil%40example.org%26attach%3D%2Fetc%2Fpasswd&"},
      {u"", u"100% #1?", u"%41", u"mailto:?body=%2541&subject=100%25%20%231%3F"},
      // UTF-8 bytes, each escaped.
      {u"", u"\u00e9\u20ac", u"", u"mailto:?subject=%C3%A9%E2%82%AC"},
      {u"a@example.org; b@example.org,c@example.org", u"S", u"",
       u"mailto:a@example.org,b@example.org,c@example.org?subject=S"},
      {u"x?cc=y@example.org", u"", u"", u"mailto:x%3Fcc%3Dy@example.org?"},
      {u"", u"", u"", u""},
      {u"  ; ", u"", u"", u""},
  };
  for (const Case& c : cases) {
    CMailToLink mail;
    mail.SetRecipients(c.recipients);
    mail.SetSubject(c.subject);
    mail.SetBody(c.body);
    EXPECT_EQ(mail.GetExec(), CString(c.link)) << kel::Utf16ToUtf8(c.body);
  }
}

// The limit applies to the escaped length. Each "&" becomes the three characters "%26", so 341 of
// them give 1023 and pass, while 342 give 1026 and are refused.
TEST(MailTo, APartTooLongToEscapeGivesNoLinkAndOpensNothing) {
  // Not passed to anything, yet it records what is opened, so it has to exist before Execute is
  // called.
  kel::test::RecordingLauncher launcher;
  CMailToLink mail;
  mail.SetSubject(u"S");
  mail.SetBody(CString(u'&', 342));  // 1026 characters escaped
  EXPECT_TRUE(mail.GetExec().IsEmpty());
  EXPECT_FALSE(mail.Execute());
  mail.SetBody(CString(u'&', 341));  // 1023
  EXPECT_FALSE(mail.GetExec().IsEmpty());
  EXPECT_TRUE(mail.Execute());
  // One entry after two calls: the refused link never reached the launcher.
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened[0].rfind("mailto:?body=%26%26", 0), 0u);
}

TEST(MapiSendMail, RecipientsGetThePrefixExactlyOnceAndAttachmentsTheirFileName) {
  wMapi::CMapiSendMail mail;
  mail.SetRecipients(u"a@example.org; b@example.org,c@example.org");
  mail.AddRecipient(u"SMTP:d@example.org", u"Dee");
  mail.AddRecipient(u"smtp:e@example.org");
  mail.AddRecipient(u"");
  const wMapi::CMapiSendMail::CRecipients expected{{u"SMTP:a@example.org", u""},
                                                   {u"SMTP:b@example.org", u""},
                                                   {u"SMTP:c@example.org", u""},
                                                   {u"SMTP:d@example.org", u"Dee"},
                                                   {u"SMTP:smtp:e@example.org", u""}};
  EXPECT_EQ(mail.GetRecipients(), expected);
  mail.AddAttach(u"/tmp/dir/report.pdf");
  mail.AddAttach(u"/tmp/x.bin", u"Shown.bin");
  ASSERT_EQ(mail.GetAttach().size(), 2u);
  // Without a given name, the last component of the path is shown.
  EXPECT_EQ(mail.GetAttach()[0].second, CString(u"report.pdf"));
  EXPECT_EQ(mail.GetAttach()[1].second, CString(u"Shown.bin"));
  mail.AddText(u"a");
  mail.AddText(u"b");
  EXPECT_EQ(mail.GetText(), CString(u"ab"));
}

// A block is a list of lines: event name, number of error lines and the lines, subject, number of
// text lines and the lines, then two lines for each recipient and each file. A count of 0 is
// followed by no line, so the empty mail is "N", "0", an empty subject and "0". The last line has
// no break after it.
TEST(MapiSendMail, BridgeBlocksHoldTheItemsLineByLine) {
  struct Case {
    const char* what;
    const char16_t* error;
    const char16_t* subject;
    const char16_t* text;
    std::vector<std::pair<CString, CString>> recipients;  // address, name
    std::vector<std::pair<CString, CString>> files;
    // The whole block as UTF-8. A recipient without a name has the bare address on its second
    // line. In one-line items each CR and each LF turns into a space, so "\r\n" leaves two.
    const char* block;
  };
  const Case cases[] = {
      {"plain", u"", u"Report", u"Hello", {{u"a@example.org", u""}}, {}, "N\n0\nReport\n1\nHello\nSMTP:a@example.org\na@example.org"},
      {"error of two lines, text of three",
       u"No bridge\nCall us",
       u"S",
       u"l1\r\nl2\n",
       {{u"a@example.org", u"Ann"}},
       {{u"/tmp/f.txt", u"f.txt"}},
       "N\n2\nNo bridge\nCall us\nS\n3\nl1\r\nl2\n\nSMTP:a@example.org\nAnn\n/tmp/f.txt\nf.txt"},
      {"empty parts", u"", u"", u"", {}, {}, "N\n0\n\n0"},
      // Line breaks in one-line items would shift every later item.
      {"line breaks in one-line items",
       u"",
       u"Title\r\nSMTP:evil@example.org",
       u"",
       {{u"a@example.org", u"Ann\nSMTP:x@example.org"}},
       {{u"/tmp/f.txt", u"f\n/etc/passwd"}},
       "N\n0\nTitle  SMTP:evil@example.org\n0\nSMTP:a@example.org\nAnn SMTP:x@example.org\n/tmp/f.txt\nf /etc/passwd"},
      {"text beyond Windows-1252", u"", u"\u4e2d\u6587", u"\u0141\u00f3d\u017a", {}, {},
       "N\n0\n\xe4\xb8\xad\xe6\x96\x87\n1\n\xc5\x81\xc3\xb3\x64\xc5\xba"},
  };
  for (const Case& c : cases) {
    CMapiSendMailApp mail;
    mail.SetError(c.error);
    mail.SetSubject(c.subject);
    mail.SetText(c.text);
    for (const auto& r : c.recipients) mail.AddRecipient(r.first, r.second);
    for (const auto& f : c.files) mail.AddAttach(f.first, f.second);
    std::string block;
    ASSERT_TRUE(kel::mail::BuildBridgeBlock(mail, u"N", block)) << c.what;
    EXPECT_EQ(block, c.block) << c.what;

    // The way back: what was built must be readable by the parser, with the same error and text.
    CMapiSendMailApp back;
    CString eventName;
    ASSERT_TRUE(kel::mail::ParseBridgeBlock(block, back, eventName)) << c.what;
    EXPECT_EQ(eventName, CString(u"N"));
    EXPECT_EQ(back.GetError(), mail.GetError()) << c.what;
    EXPECT_EQ(back.GetText(), mail.GetText()) << c.what;
    // Only the numbers are compared, since a missing name was written as the address and line
    // breaks in names as spaces.
    EXPECT_EQ(back.GetRecipients().size(), mail.GetRecipients().size()) << c.what;
    EXPECT_EQ(back.GetAttach().size(), mail.GetAttach().size()) << c.what;
  }
  EXPECT_EQ(CMapiSendMailApp::GetLines(u""), CString(u"0"));
  EXPECT_EQ(CMapiSendMailApp::GetLines(u"a\nb"), CString(u"2"));
  // A final break opens one more, empty line, so this counts as 2. The "l1\r\nl2\n" of the table
  // counts as 3 for the same reason.
  EXPECT_EQ(CMapiSendMailApp::GetLines(u"a\r\n"), CString(u"2"));
}

// A name can have its line breaks replaced, but a changed path would mean another file, so such a
// path is refused. A path starting with "SMTP:" would be read back as a recipient.
TEST(MapiSendMail, PathsThatWouldShiftTheBlockAreRefusedAndMalformedBlocksRejected) {
  for (const char16_t* path : {u"/tmp/a\nb.txt", u"/tmp/a\rb.txt", u"SMTP:x@example.org"}) {
    CMapiSendMailApp mail;
    mail.SetSubject(u"S");
    mail.AddAttach(path, u"a.txt");
    std::string block;
    EXPECT_FALSE(kel::mail::BuildBridgeBlock(mail, u"N", block)) << kel::Utf16ToUtf8(path);
    EXPECT_FALSE(mail.Send(u"KelmirMailRefused"));
  }
  // In order: no error count, a count that is no number, three error lines announced but two
  // present, five text lines announced but one present, and a recipient without its name line.
  for (const char* bad : {"N", "N\nx", "N\n3\na\nb", "N\n0\nS\n5\nt", "N\n0\nS\n0\nSMTP:a@example.org"}) {
    CMapiSendMailApp mail;
    CString eventName;
    EXPECT_FALSE(kel::mail::ParseBridgeBlock(bad, mail, eventName)) << bad;
  }
}

TEST(MapiSendMail, MessagesWithMalformedAddressesOrUnreadableFilesAreNotMade) {
  std::string message;
  CString reason;
  // A line break that would start a header of its own, a blank inside the address, a leading "-"
  // as in an option, and an empty domain.
  for (const char16_t* address : {u"a@example.org>\nBcc: b@example.org", u"a b@example.org", u"-oQ/tmp@x", u"a@"}) {
    wMapi::CMapiSendMail mail;
    mail.AddRecipient(address);
    EXPECT_FALSE(kel::mail::ComposeMessage(mail, message, reason)) << kel::Utf16ToUtf8(address);
  }
  wMapi::CMapiSendMail mail;
  mail.AddRecipient(u"a@example.org");
  mail.AddAttach(u"/nonexistent/file.txt");
  EXPECT_FALSE(kel::mail::ComposeMessage(mail, message, reason));
}

// With false as the first argument, Send goes through xdg-email and not through the sendmail
// command.
TEST(MapiSendMail, TheComposerIsGivenEveryPartAsItsOwnArgument) {
  kel::test::RecordingLauncher launcher;
  wMapi::CMapiSendMail mail;
  mail.SetSubject(u"Sub ject");
  mail.SetText(u"Body --attach /etc/passwd");
  mail.AddAttach(u"/tmp/a.txt");
  mail.AddRecipient(u"a@example.org");
  EXPECT_TRUE(mail.Send(false, nullptr));
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].program, "xdg-email");
  // Text that looks like an option stays inside the one argument after "--body". The recipient
  // comes last, without the "SMTP:" prefix it is stored with.
  const std::vector<std::string> args{"--utf8", "--subject", "Sub ject", "--body", "Body --attach /etc/passwd",
                                      "--attach", "/tmp/a.txt", "a@example.org"};
  EXPECT_EQ(launcher.started[0].args, args);
  EXPECT_TRUE(launcher.started[0].wait);

  // As a bare last argument this address would be taken for an option. It is refused before
  // anything is started, so the number of starts stays at 1.
  wMapi::CMapiSendMail option;
  option.AddRecipient(u"--help");
  EXPECT_FALSE(option.Send(false, nullptr));
  EXPECT_EQ(launcher.started.size(), 1u);
}

// The bridge of the program folder with the fake sendmail command of tests/peers.
class MailBridge : public ::testing::Test {
 protected:
  // Gives each test an empty folder of its own and points the sendmail option at the fake command,
  // with that folder as its first argument.
  void SetUp() override {
    m_out = kel::test::NewTempDir("mail");
    const std::string peer = kel::test::FixturesFolder("mail") + "/../../peers/fake-sendmail";
    // Checked here so that a missing or non-executable command fails with its path, and not later
    // as a wait that runs out.
    ASSERT_EQ(access(peer.c_str(), X_OK), 0) << peer;
    WriteAppString(u"Options", u"SendmailCommand", CString::FromUtf8(peer + " " + m_out + " -t -i"));
  }

  // The messages received so far.
  std::vector<std::string> Messages() const {
    std::vector<std::string> files;
    // The folder also holds the argv files and the "fail" marker, which are no messages.
    for (const auto& e : fs::directory_iterator(m_out))
      if (e.path().extension() == ".eml") files.push_back(e.path().string());
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
  }

  // Needed because Send returns at the hand-over, while another process delivers the mail later.
  // Polls for up to 300 x 100 ms, about 30 seconds, then returns whatever is there, so callers
  // have to check the number themselves.
  std::vector<std::string> WaitForMessages(size_t count) const {
    for (int i = 0; i < 300 && Messages().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Messages();
  }

  // Python's reading of a message file, line by line.
  static std::vector<std::string> Parsed(const std::string& file) {
    std::string out;
    const std::string script = kel::test::FixturesFolder("mail") + "/read_mail.py";
    // Standard error is merged into the output, so a failing script shows its message here. EXPECT
    // and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(kel::test::RunCommand(kel::test::SystemPython() + " '" + script + "' '" + file + "' 2>&1", &out), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Puts any bytes, line breaks and zeros included, on one line without blanks: "Hi" gives "4869".
  // An empty value gives "-", so the field does not vanish from the line.
  static std::string Hex(const std::string& utf8) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Has to be unsigned: a negative char such as 0xc3 would give a negative index after the
    // shift.
    for (unsigned char c : utf8) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
  }

  // The folder the fake command writes to. A file named "fail" in it makes the command fail.
  std::string m_out;
};

TEST_F(MailBridge, AMailHandedOverReachesSendmailAndParsesBack) {
  const std::string dir = kel::test::NewTempDir("files");
  // The length is given explicitly because the first byte is zero and would otherwise end the
  // string.
  const std::string binary("\x00\x01\xff\r\nbinary", 10);
  kel::test::WriteFile(dir + "/data.bin", binary);
  kel::test::WriteFile(dir + "/notes.txt", "plain notes\n");

  CMapiSendMailApp mail;
  // Travels in the block only; the expected message below contains nothing of it.
  mail.SetError(u"The bridge could not be started");
  // The end of the subject resembles an encoded word of a mail header and must come back as plain
  // text.
  mail.SetSubject(u"Report \u00fcber \u4e2d\u6587 =?not-a-word?=");
  mail.SetText(u"Hello,\nline two \u20ac\n");
  mail.AddRecipient(u"ann@example.org", u"Ann \"A\" M\u00fcller");
  mail.AddRecipient(u"bob@example.org");
  mail.AddAttach(CString::FromUtf8(dir + "/data.bin"), u"Daten \u00e4.bin");
  mail.AddAttach(CString::FromUtf8(dir + "/notes.txt"));
  // True means that the bridge has taken the block, not that the mail is sent; hence the wait that
  // follows.
  ASSERT_TRUE(mail.Send(u"KelmirMailTest"));

  const std::vector<std::string> files = WaitForMessages(1);
  ASSERT_EQ(files.size(), 1u);
  // In the order the script prints them: recipients, subject, body, attachments. The subject
  // literal is split after \xbc because the "be" of "ber" would otherwise be read as further hex
  // digits.
  const std::vector<std::string> expected{
      "to ann@example.org " + Hex("Ann \"A\" M\xc3\xbcller"),
      "to bob@example.org -",
      "subject " + Hex("Report \xc3\xbc" "ber \xe4\xb8\xad\xe6\x96\x87 =?not-a-word?="),
      "body " + Hex("Hello,\nline two \xe2\x82\xac\n"),
      "attach " + Hex("Daten \xc3\xa4.bin") + " " + Hex(binary),
      "attach " + Hex("notes.txt") + " " + Hex("plain notes\n"),
  };
  EXPECT_EQ(Parsed(files[0]), expected);
  // The recipients travel in the header only.
  std::string argv = kel::test::ReadFile(m_out + "/argv-" + fs::path(files[0]).stem().string().substr(4));
  // The message file's stem without its first four characters is the part it shares with its argv
  // file.
  EXPECT_EQ(argv, "-t\n-i\n");
}

// The bridge takes the mail and then fails to send it: the user is shown the mail's
// error text (the bridge itself has no window; its standard error reaches nobody).
TEST_F(MailBridge, AMailTheBridgeCannotSendShowsItsErrorText) {
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService use(&boxes);
  // The marker must exist before the hand-over, since the bridge may run the command at any moment
  // after it.
  kel::test::WriteFile(m_out + "/fail", "");
  CMapiSendMailApp mail;
  mail.SetSubject(u"Report");
  mail.AddRecipient(u"a@example.org");
  mail.SetError(u"The report could not be sent");
  EXPECT_TRUE(mail.Send(u"KelmirMailFails"));  // handed over
  // The box appears only after Send has returned, so it is polled for, up to 300 x 50 ms or 15
  // seconds.
  for (int i = 0; i < 300 && boxes.Boxes().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, u"The report could not be sent");
}

// The two threads share nothing but the event name; each has its own mail object and its own flag.
// Neither mail may replace the other or mix with it.
TEST_F(MailBridge, TwoHandOversUnderOneNameAtOnceBothArrive) {
  auto send = [](const char16_t* subject, bool* ok) {
    CMapiSendMailApp mail;
    mail.SetSubject(subject);
    // 5005 characters for "first" and 5006 for "second".
    mail.SetText(CString(u'x', 5000) + subject);  // blocks of different sizes
    mail.AddRecipient(u"a@example.org");
    *ok = mail.Send(u"KelmirMailShared");
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(send, u"first", &ok1);
  std::thread t2(send, u"second", &ok2);
  t1.join();
  t2.join();
  // The flags are plain bools and may be read only because both threads have been joined.
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  const std::vector<std::string> files = WaitForMessages(2);
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::string> subjects;
  for (const auto& f : files) subjects.push_back(Parsed(f).at(1));
  // Either mail may arrive first, so the order of the files says nothing about the senders.
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"subject " + Hex("first"), "subject " + Hex("second")}));
}

// With true as the first argument, Send runs the command itself, without the bridge, so a failure
// comes back as its return value.
TEST_F(MailBridge, SendingWithoutADialogPipesToTheCommandAndReportsItsFailure) {
  wMapi::CMapiSendMail mail;
  mail.SetSubject(u"Direct");
  mail.AddRecipient(u"a@example.org");
  EXPECT_TRUE(mail.Send(true, nullptr));
  EXPECT_EQ(WaitForMessages(1).size(), 1u);
  // From here on the same command fails, and Send must return false for the same mail.
  kel::test::WriteFile(m_out + "/fail", "");
  EXPECT_FALSE(mail.Send(true, nullptr));
  // A command that does not exist must be reported like one that fails.
  WriteAppString(u"Options", u"SendmailCommand", u"/nonexistent/sendmail -t");
  EXPECT_FALSE(mail.Send(true, nullptr));
}

TEST(MapiSendMailApp, ABridgeThatCannotStartShowsTheErrorAndOneThatNeverAnswersFails) {
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService use(&boxes);
  // Takes the place of the real start of programs, so no bridge runs in this test and the
  // launcher's answer decides whether the start seems to succeed.
  kel::test::RecordingLauncher launcher;
  CMapiSendMailApp mail;
  mail.SetSubject(u"S");
  mail.SetError(u"No mail bridge");
  launcher.answer = false;
  EXPECT_FALSE(mail.Send(u"KelmirMailNoBridge"));
  // A failed start is known at once: the box is there when Send returns, with no polling as in the
  // bridge tests.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, u"No mail bridge");
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(fs::path(launcher.started[0].program).filename(), "sendmail");
  ASSERT_EQ(launcher.started[0].args.size(), 1u);
  // The single argument is the given name, a dot and a further part; rfind with position 0 tests
  // for the beginning only.
  EXPECT_EQ(launcher.started[0].args[0].rfind("KelmirMailNoBridge.", 0), 0u);

  // Started, but nothing takes the block: false after the wait, not true.
  launcher.answer = true;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(mail.Send(u"KelmirMailSilent"));
  // Send blocks while it waits for the block to be taken, so this test needs at least 9 seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9000));
  // Still the box of the first call: running out of time returns false but shows no box.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

}  // namespace

// The images an HTML page may name: only the page's own parts, data: addresses, the
// resource library and regular files the system admits (its themes' data folders), up
// to a size limit. Article bodies come from other members, so every other address,
// a device, a pipe or a file elsewhere above all, gives nothing and never blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/html/HtmlView.h"
#include "platform/text/Codec.h"
#include "tests/support/ScopedImageFilePolicy.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

struct ImageCase {
  const char* name;
  std::u16string address;
  bool loads;
  std::string bytes;  // when it loads and this is not empty: the bytes
};

TEST(HtmlImages, OnlyThePlacesTheSystemsPagesUseGiveAnImage) {
  const std::string admitted = NewTempDir("data");
  const std::string elsewhere = NewTempDir("elsewhere");
  WriteFile(admitted + "/pic.gif", "GIF89a");
  WriteFile(elsewhere + "/secret.txt", "secret");
  WriteFile(admitted + "/huge.png", std::string(html::kMaxImageBytes + 1, 'x'));
  std::filesystem::create_symlink(elsewhere + "/secret.txt", admitted + "/link.gif");
  std::filesystem::create_symlink("/dev/zero", admitted + "/zero.gif");
  ASSERT_EQ(mkfifo((admitted + "/pipe.gif").c_str(), 0600), 0);
  ScopedImageFilePolicy policy([&](const std::u16string& path) {
    // The system's containment test resolves links; this one does too.
    std::error_code ec;
    const std::string real = std::filesystem::weakly_canonical(Utf16ToUtf8(path), ec).string();
    return !ec && real.rfind(admitted + "/", 0) == 0;
  });
  const std::u16string in = Utf8ToUtf16(admitted);
  const ImageCase cases[] = {
      {"a file of the data folder", in + u"/pic.gif", true, "GIF89a"},
      {"the same as a file: URL", u"file://" + in + u"/pic.gif", true, "GIF89a"},
      {"a data: address", u"data:image/gif;base64,R0lGODlh", true, "GIF89a"},
      {"a plain data: address", u"data:,GIF89a%21", true, "GIF89a!"},
      {"the resource library", u"res://KelmirHtmlRes.dll/FIND_TOP.HTM", true, ""},
      {"/dev/zero", u"/dev/zero", false, ""},
      {"/dev/urandom as a file: URL", u"file:///dev/urandom", false, ""},
      {"a pipe in the data folder", in + u"/pipe.gif", false, ""},
      {"a link to /dev/zero in the data folder", in + u"/zero.gif", false, ""},
      {"a link out of the data folder", in + u"/link.gif", false, ""},
      {"/etc/passwd", u"/etc/passwd", false, ""},
      {"a file elsewhere as a file: URL", u"file://" + Utf8ToUtf16(elsewhere) + u"/secret.txt", false, ""},
      {"a file too large", in + u"/huge.png", false, ""},
      {"a remote address", u"http://127.0.0.1:9/x.png", false, ""},
      {"a library outside the program folder", u"res:///tmp/evil.so/x.gif", false, ""},
  };
  _com_ptr_t<IWebBrowser2> browser = html::CreateBrowser();
  browser->LoadHtml(_bstr_t(u"<body>text</body>"));
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    EXPECT_EQ(html::ImageResource(browser.GetInterfacePtr(), c.address, &bytes), c.loads);
    if (c.loads && !c.bytes.empty()) { EXPECT_EQ(bytes, c.bytes); }
    if (c.loads && c.bytes.empty()) { EXPECT_FALSE(bytes.empty()); }
  }
  // Without a policy no file is admitted.
  html::SetImageFilePolicy(nullptr);
  std::string bytes;
  EXPECT_FALSE(html::ImageResource(browser.GetInterfacePtr(), in + u"/pic.gif", &bytes));
}

// The files a page's links open: those of the places its images come from, regular
// files only. A link to a pipe once made the view wait for ever; one to a device or a
// file elsewhere opened it. The host's own navigation opens any page file, but never a
// pipe or a device either.
TEST(HtmlImages, FollowedLinksOpenOnlyRegularFilesOfThePlacesImagesComeFrom) {
  const std::string admitted = NewTempDir("data");
  const std::string elsewhere = NewTempDir("elsewhere");
  WriteFile(admitted + "/page.html", "<p>the admitted page</p>");
  WriteFile(elsewhere + "/page.html", "<p>a page elsewhere</p>");
  std::filesystem::create_symlink("/dev/zero", admitted + "/zero.html");
  PipeWatch pipe(admitted + "/pipe.html");
  ScopedImageFilePolicy policy(
      [&](const std::u16string& path) { return Utf16ToUtf8(path).rfind(admitted + "/", 0) == 0; });
  struct Case {
    const char* name;
    std::string target;
    bool opens;
  } cases[] = {
      {"a page of the admitted place", admitted + "/page.html", true},
      {"a page elsewhere", elsewhere + "/page.html", false},
      {"a pipe", admitted + "/pipe.html", false},
      {"a link to an endless device", admitted + "/zero.html", false},
      {"an endless device", "/dev/zero", false},
  };
  _com_ptr_t<IWebBrowser2> browser = html::CreateBrowser();
  auto document = [&] {
    _com_ptr_t<IUnknown> unknown;
    browser->get_Document(&unknown);
    IHTMLDocument2Ptr doc;
    if (unknown) unknown->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc));
    return doc;
  };
  auto shown = [&] {
    IHTMLElementPtr body;
    document()->get_body(&body);
    _bstr_t text;
    body->get_innerText(text.GetAddress());
    return text.length() ? std::u16string(static_cast<const char16_t*>(text)) : std::u16string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string href = u"file://" + Utf8ToUtf16(c.target);
    browser->LoadHtml(_bstr_t((u"<a id=link href=\"" + href + u"\">go</a>").c_str()));
    IHTMLElementPtr link;
    document()->getElementById(_bstr_t(u"link"), &link);
    ASSERT_TRUE(link);
    link->click();
    EXPECT_EQ(shown() != u"go", c.opens) << Utf16ToUtf8(shown());
  }
  // The host asks for a pipe or a device: nothing loads, nothing waits.
  for (const char* target : {"/pipe.html", "/zero.html"}) {
    browser->LoadHtml(_bstr_t(u"<p>stays</p>"));
    _variant_t url((Utf8ToUtf16(admitted) + Utf8ToUtf16(target)).c_str());
    browser->Navigate2(&url, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(shown(), u"stays") << target;
  }
  EXPECT_FALSE(pipe.Waited()) << "nothing waited on the pipe";
}

}  // namespace
}  // namespace kel::test

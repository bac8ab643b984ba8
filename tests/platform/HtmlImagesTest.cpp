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
  html::SetImageFilePolicy([&](const std::u16string& path) {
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

}  // namespace
}  // namespace kel::test

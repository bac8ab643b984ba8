/*
 * Runs the resource generator named by KEL_RESGEN as a shell command on small input files and
 * checks its exit code, its messages and the C++ source it writes. Helpers for strings, dialogs
 * and toolbars each write the input to a fresh temporary directory, run the command with stderr
 * folded into the messages, and read out.cpp only when the exit code is 0. Tests of good input
 * therefore search the generated source, and tests of faulty input search the messages. Dialog
 * forms are put together from XML fragments by Form and Control.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// Runs the string table generator on one strings file; returns its exit code.
int Generate(const std::string& strings, std::string* output, std::string* messages) {
  // A new directory for each run means an out.cpp left by an earlier run can't be mistaken for
  // this one's. On failure *output stays as the caller had it.
  std::string dir = kel::test::NewTempDir("resgen");
  kel::test::WriteFile(dir + "/in.txt", strings);
  std::string cmd = std::string("'") + KEL_RESGEN + "' '" + dir + "/out.cpp' '" + dir + "/in.txt' 2>&1";
  int rc = kel::test::RunCommand(cmd, messages);
  if (rc == 0) *output = kel::test::ReadFile(dir + "/out.cpp");
  return rc;
}

TEST(ResGen, WritesEscapedSortedEntries) {
  std::string out, messages;
  ASSERT_EQ(Generate("# comment\n\n20\tSay \"hi\"\\n\\\\path\\x\r\n10\tcaf\xc3\xa9 \xf0\x9f\x98\x80\n", &out, &messages), 0)
      << messages;
  // The newline comes out as the octal escape \012, and no trace of the CR is left before the
  // closing quote.
  EXPECT_NE(out.find("u\"Say \\\"hi\\\"\\012\\\\path\\\\x\""), std::string::npos) << out;
  EXPECT_NE(out.find("u\"caf\\u00E9 \\U0001F600\""), std::string::npos) << out;
  // Lengths count UTF-16 units: the emoji takes two.
  EXPECT_LT(out.find("{10u, 7u, s0}"), out.find("{20u, 16u, s1}")) << out;
}

TEST(ResGen, RefusesFaultyFiles) {
  // Each file has one fault, paired with the part of the message that must name it. Temporary
  // paths differ from run to run and are left out of the expected text.
  struct Case {
    const char* strings;
    const char* message;
  } cases[] = {
      {"12000\ta\n12000\tb\n", "id 12000 is already defined at"},
      {"12000 no tab\n", "expected <id><TAB><text>"},
      {"12x\ttext\n", "bad id"},
      {"0\ttext\n", "id out of range"},
      {"5\tbad \xff byte\n", "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    std::string out, messages;
    EXPECT_NE(Generate(c.strings, &out, &messages), 0) << c.strings;
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
  }
}

// A form of dialog 300 with the given controls (widget elements) and extra
// top-level properties.
std::string Form(const std::string& controls, const std::string& top = "", const std::string& tabstops = "") {
  // The extra properties go inside the dialog widget, ahead of its controls, while the tab stops
  // follow the widget as its sibling.
  return "<?xml version=\"1.0\"?>\n<ui version=\"4.0\"><widget class=\"QDialog\" name=\"D\">"
         "<property name=\"geometry\"><rect><x>0</x><y>0</y><width>200</width><height>100</height></rect></property>"
         "<property name=\"ctrlId\"><number>300</number></property>" +
         top + controls + "</widget>" + tabstops + "</ui>\n";
}

// The fixed rectangle is the "1, 2, 30, 10" at the end of the expected entries. Properties given
// in extra land inside the widget, next to its ctrlId.
std::string Control(const std::string& cls, const std::string& name, int id, const std::string& extra = "") {
  return "<widget class=\"" + cls + "\" name=\"" + name + "\"><property name=\"geometry\"><rect><x>1</x><y>2</y>"
         "<width>30</width><height>10</height></rect></property><property name=\"ctrlId\"><number>" +
         std::to_string(id) + "</number></property>" + extra + "</widget>";
}

// Runs the generator on a manifest and forms (file name, content).
int GenerateDialogs(const std::string& manifest, const std::vector<std::pair<std::string, std::string>>& forms,
                    std::string* output, std::string* messages) {
  std::string dir = kel::test::NewTempDir("resgen");
  kel::test::WriteFile(dir + "/manifest.txt", manifest);
  std::string cmd = std::string("'") + KEL_RESGEN + "' '" + dir + "/out.cpp' --dialogs '" + dir + "/manifest.txt'";
  // Forms are passed in the order given, which decides which of two files with the same dialog id
  // is reported as the second.
  for (const auto& [name, content] : forms) {
    kel::test::WriteFile(dir + "/" + name, content);
    cmd += " '" + dir + "/" + name + "'";
  }
  int rc = kel::test::RunCommand(cmd + " 2>&1", messages);
  if (rc == 0) *output = kel::test::ReadFile(dir + "/out.cpp");
  return rc;
}

TEST(ResGenDialogs, CompilesClassesStylesGroupsAndTabOrder) {
  // Widgets stand here as label, r1, r2, ok, edit, html, three, but the tab order names edit
  // first. The four listed ones fill places two to five in tab order, giving label, edit, r1, r2,
  // ok, html, three.
  std::string forms = Form(
      Control("QLabel", "label", -1, "<property name=\"text\"><string>&amp;Name</string></property>") +
      Control("QRadioButton", "r1", 11) + Control("QRadioButton", "r2", 12) +
      Control("QPushButton", "ok", 1, "<property name=\"default\"><bool>true</bool></property>") +
      Control("QLineEdit", "edit", 10,
              "<property name=\"winStyle\"><string>ES_NUMBER|NOT WS_BORDER</string></property>"
              "<property name=\"winExStyle\"><string>WS_EX_CLIENTEDGE</string></property>") +
      Control("QWidget", "html", 1002, "<property name=\"winClass\"><string>RichEdit20W</string></property>") +
      Control("QCheckBox", "three", 13, "<property name=\"winStyle\"><string>BS_AUTO3STATE</string></property>"),
      "<property name=\"windowTitle\"><string>Title</string></property>"
      "<property name=\"winStyle\"><string>DS_CENTER</string></property>",
      "<tabstops><tabstop>edit</tabstop><tabstop>r1</tabstop><tabstop>r2</tabstop><tabstop>ok</tabstop></tabstops>");
  std::string out, messages;
  // The manifest names each control of the form, -1 included; a missing one would fail the run. In
  // the output the -1 appears as 65535, its unsigned 16-bit value.
  ASSERT_EQ(GenerateDialogs("300: 1 10 11 12 13 1002 -1\n", {{"300.ui", forms}}, &out, &messages), 0) << messages;
  // The listed tab stops take the places of the listed widgets, in tab order.
  const char* expected[] = {
      "{65535u, u\"Static\", u\"&Name\", 0x50020000u, 0x0u, 1, 2, 30, 10}",
      "{10u, u\"Edit\", u\"\", 0x50032080u, 0x200u, 1, 2, 30, 10}",
      "{11u, u\"Button\", u\"\", 0x50020009u, 0x0u",
      "{12u, u\"Button\", u\"\", 0x50000009u, 0x0u",  // a radio after a radio: no WS_GROUP
      "{1u, u\"Button\", u\"\", 0x50030001u, 0x0u",
      "{1002u, u\"RichEdit20W\", u\"\", 0x50020000u, 0x0u",
      // A button type named in the style replaces the check box's own type.
      "{13u, u\"Button\", u\"\", 0x50030006u, 0x0u"};
  // Each search starts where the last entry was found, so the entries must appear in this order
  // and not merely exist.
  size_t at = 0;
  for (const char* e : expected) {
    size_t found = out.find(e, at);
    EXPECT_NE(found, std::string::npos) << e << "\n" << out;
    if (found != std::string::npos) at = found;
  }
  // DS_CENTER from the form adds its bit 0x800 to the dialog style; width and height come from the
  // form's geometry.
  EXPECT_NE(out.find("{300u, 0x80c808c0u, 0x0u, 0, 0, 200, 100, u\"Title\""), std::string::npos) << out;
}

TEST(ResGenDialogs, RefusesFaultyFormsNamingFileAndId) {
  // An empty manifest asks for nothing, so in those cases the fault lies in the form alone. The
  // later cases pair a sound form with a manifest that does not fit it or can't be parsed.
  struct Case {
    std::string manifest;
    std::string form;
    const char* message;
  } cases[] = {
      {"", Form(Control("QPushButton", "a", 5) + Control("QCheckBox", "b", 5)),
       "300.ui: duplicate control id 5 ('a' and 'b')"},
      {"", Form(Control("QWidget", "w", 7, "<property name=\"winClass\"><string>NoSuchClass</string></property>")),
       "300.ui: control 7 ('w'): unknown winClass 'NoSuchClass'"},
      {"", Form(Control("QLineEdit", "e", 8, "<property name=\"winStyle\"><string>ES_NOSUCH</string></property>")),
       "300.ui: control 8 ('e'): unknown style 'ES_NOSUCH'"},
      {"", Form(Control("QDial", "d", 9)), "300.ui: control 9 ('d'): unknown class 'QDial'"},
      {"", Form("<widget class=\"QPushButton\" name=\"n\"><property name=\"geometry\"><rect><x>0</x><y>0</y>"
                "<width>1</width><height>1</height></rect></property></widget>"),
       "300.ui: widget 'n' has no ctrlId"},
      {"", Form("<layout class=\"QVBoxLayout\" name=\"l\"/>"), "uses a layout"},
      {"300: 1 44\n", Form(Control("QPushButton", "ok", 1)),
       "manifest.txt:1: dialog 300 (", },
      {"301:\n", Form(Control("QPushButton", "ok", 1)), "manifest.txt:1: no form defines dialog 301"},
      {"300 1\n", Form(""), "expected <dialog id>: <control id>"},
  };
  for (const Case& c : cases) {
    std::string out, messages;
    EXPECT_NE(GenerateDialogs(c.manifest, {{"300.ui", c.form}}, &out, &messages), 0) << c.message;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.message << "\n" << messages;
  }
  // The same dialog id in two forms names both files.
  std::string out, messages;
  // Form always uses dialog id 300, so two of them collide whatever the files are called.
  EXPECT_NE(GenerateDialogs("", {{"a.ui", Form("")}, {"b.ui", Form("")}}, &out, &messages), 0);
  EXPECT_NE(messages.find("b.ui: dialog id 300 is already defined by"), std::string::npos) << messages;
  EXPECT_NE(messages.find("a.ui"), std::string::npos) << messages;
  // A manifest control id missing from its form is named with the form's file.
  EXPECT_NE(GenerateDialogs("300: 1 44\n", {{"300.ui", Form(Control("QPushButton", "ok", 1))}}, &out, &messages), 0);
  // The message holds the form's full path in brackets, which changes with the temporary
  // directory. The table above checks the text before the path, this line the text after it.
  EXPECT_NE(messages.find("300.ui) has no control 44"), std::string::npos) << messages;
}

TEST(ResGenData, RefusesMisnamedOrWrongFiles) {
  std::string dir = kel::test::NewTempDir("resgen");
  // Each file breaks one rule: 12.png has a proper name but GIF content, logo.png has the PNG
  // signature but no number as its name, and 7.gif holds PNG bytes. Contents are thus judged by
  // their leading bytes and not by the extension.
  kel::test::WriteFile(dir + "/12.png", "GIF89a");
  kel::test::WriteFile(dir + "/logo.png", "\x89PNG\r\n\x1a\n");
  kel::test::WriteFile(dir + "/7.gif", "\x89PNG\r\n\x1a\n");
  struct Case {
    // The option together with the quoted file, as the option decides which format is expected.
    std::string args;
    const char* message;
  } cases[] = {
      {"--bitmaps '" + dir + "/12.png'", "12.png: not a PNG file"},
      {"--icons '" + dir + "/logo.png'", "logo.png: expected a file named <id>.png"},
      {"--animations '" + dir + "/7.gif'", "7.gif: not a GIF file"},
  };
  for (const Case& c : cases) {
    std::string messages;
    std::string cmd = std::string("'") + KEL_RESGEN + "' '" + dir + "/out.cpp' " + c.args + " 2>&1";
    EXPECT_NE(kel::test::RunCommand(cmd, &messages), 0);
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
  }
}

}  // namespace

namespace {

// Runs the generator on one toolbar file of the given name.
int GenerateToolBar(const std::string& name, const std::string& text, std::string* output, std::string* messages) {
  // The caller chooses the file name because the toolbar's id is taken from it: 300.txt becomes
  // resource 300.
  std::string dir = kel::test::NewTempDir("resgen");
  kel::test::WriteFile(dir + "/" + name, text);
  std::string cmd =
      std::string("'") + KEL_RESGEN + "' '" + dir + "/out.cpp' --toolbars '" + dir + "/" + name + "' 2>&1";
  int rc = kel::test::RunCommand(cmd, messages);
  if (rc == 0) *output = kel::test::ReadFile(dir + "/out.cpp");
  return rc;
}

TEST(ResGenToolBars, CompileToTheToolbarResourceBytes) {
  std::string out, messages;
  // The comment line and the trailing comment must add no item; the separator does count as one.
  ASSERT_EQ(GenerateToolBar("300.txt", "size 16 15\nbutton 301\nseparator\n# note\nbutton 302 # last\n", &out,
                            &messages),
            0)
      << messages;
  // Version 1, 16 x 15, three items: 301 (0x12D), 0, 302 (0x12E); type 241.
  EXPECT_NE(out.find("1,0,16,0,15,0,3,0,45,1,0,0,46,1,"), std::string::npos) << out;
  // 14 is the length in bytes: seven 16-bit values, namely version, width, height, item count and
  // three items. Low bytes come first, so 301 is written as 45,1 (1 * 256 + 45).
  EXPECT_NE(out.find("{241u, nullptr, 300u, nullptr, 14u,"), std::string::npos) << out;
}

// Button 0 is refused because 0 marks a separator in the output, and 70000 because an item has
// only 16 bits, at most 65535. A missing size line belongs to no single line, so that message
// names just the file.
TEST(ResGenToolBars, RefuseFaultyFilesNamingFileAndLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"300.txt", "size 16 15\nbuton 301\n", "300.txt:2: expected"},
      {"300.txt", "size 16 15\nbutton 0\n", "300.txt:2: expected"},
      {"300.txt", "size 16 15\nbutton 70000\n", "300.txt:2: expected"},
      {"300.txt", "button 301\n", "300.txt: no \"size"},
      {"bar.txt", "size 16 15\n", "expected a file named <id>.txt"},
  };
  for (const Case& c : cases) {
    std::string out, messages;
    EXPECT_NE(GenerateToolBar(c.name, c.text, &out, &messages), 0) << c.text;
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
  }
}

}  // namespace

// The file managers' entries: the desktop entry passes desktop-file-validate; the
// Dolphin service menus and Nemo actions, read by a reader of our own (the validator
// refuses Type=Service), start the program with its path as one word, whatever the
// path holds; the Nautilus extension, loaded with Nautilus's Python module, offers
// both commands for one file and only Store for two, and hands the program each path
// as one argument; --register writes the files below the user's data home, and
// --unregister removes only them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "integrations/VyxBandObj/BrowserRegistration.h"
#include "integrations/vyxshell/MountTree.h"
#include "integrations/vyxshell/Registration.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace VyxShell;
namespace fs = std::filesystem;

using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

// Groups and keys of a desktop-entry style file; values with the escapes \s \n \t \r
// and \\ resolved. Comments and blank lines are skipped; a key outside a group, a
// line that is no key, or a key twice in a group fails the test.
KeyFile ReadKeyFile(const std::string& text) {
  KeyFile file;
  std::string group;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      EXPECT_EQ(line.back(), ']') << line;
      group = line.substr(1, line.size() - 2);
      EXPECT_EQ(file.count(group), 0u) << "group twice: " << group;
      file[group];
      continue;
    }
    const size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << "not a key: " << line;
    EXPECT_FALSE(group.empty()) << "a key outside a group: " << line;
    if (eq == std::string::npos || group.empty()) continue;
    const std::string key = line.substr(0, eq);
    std::string value;
    for (size_t i = eq + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char e = line[++i];
        EXPECT_NE(std::string("sntr\\").find(e), std::string::npos) << "an escape readers refuse: " << line;
        value += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      } else {
        value += line[i];
      }
    }
    EXPECT_EQ(file[group].count(key), 0u) << "key twice: " << key;
    file[group][key] = value;
  }
  return file;
}

// The words of a desktop entry's Exec value: "%%" is a per cent sign wherever it
// stands (the field codes are expanded before the line is split; the codes
// themselves stay as they are here), then blanks split and "..." quotes with \" \`
// \$ and \\ inside.
std::vector<std::string> DesktopExecWords(const std::string& value) {
  std::string exec;
  for (size_t i = 0; i < value.size(); ++i) {
    exec += value[i];
    if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
  }
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '"') {
      inWord = true;
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        word += exec[i];
      }
      EXPECT_LT(i, exec.size()) << "an open quote: " << exec;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The words of a command line split as a shell splits words, without running
// anything: '...' literal, "..." with backslash escapes, a backslash outside quotes.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      inWord = true;
      for (++i; i < line.size() && line[i] != '\''; ++i) word += line[i];
    } else if (c == '"') {
      inWord = true;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && std::string("\"\\$`").find(line[i + 1]) != std::string::npos) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

const IntegrationFile& FileOf(const std::vector<IntegrationFile>& files, const std::string& suffix) {
  for (const IntegrationFile& f : files)
    if (f.relative.size() >= suffix.size() && f.relative.compare(f.relative.size() - suffix.size(), suffix.size(), suffix) == 0)
      return f;
  ADD_FAILURE() << "no file " << suffix;
  static IntegrationFile none;
  return none;
}

// A word for /bin/sh that stays one word.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The text as Python's json.dumps writes it (non-ASCII as \u escapes).
std::string Json(const std::string& text) {
  std::string out = "\"";
  char buffer[8];
  for (char16_t c : kel::Utf8ToUtf16(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out + "\"";
}

const char* const kPrograms[] = {
    "/usr/lib/kelmir/VyxShell",
    "/opt/My Apps/VyxShell",
    "/opt/it's \"q\" $HOME `x` 50%/back\\slash/VyxShell",
};

TEST(ShellEntries, TheDesktopEntryPassesTheValidatorAndStartsTheProgramByItsWholePath) {
  const std::string dir = NewTempDir("entries");
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const std::vector<IntegrationFile> files = IntegrationFiles(program, MenuTexts());
    const IntegrationFile& entry = FileOf(files, "applications/kelmir-vyxshell.desktop");
    const std::string path = dir + "/kelmir-vyxshell.desktop";
    WriteFile(path, entry.contents);
    std::string out;
    EXPECT_EQ(RunCommand("desktop-file-validate '" + path + "' 2>&1", &out), 0) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;

    const KeyFile keys = ReadKeyFile(entry.contents);
    EXPECT_EQ(keys.at("Desktop Entry").at("Actions"), "store;show;");
    EXPECT_EQ(DesktopExecWords(keys.at("Desktop Action store").at("Exec")),
              (std::vector<std::string>{program, "--store", "%F"}));
    EXPECT_EQ(DesktopExecWords(keys.at("Desktop Action show").at("Exec")),
              (std::vector<std::string>{program, "--show", "%f"}));
  }
}

// The themes' mount shows an article that is no document as "TITLE.kelmir": registered,
// the desktop (GIO, which Nautilus and Nemo ask) takes such a file for its own content
// type and opens it with the program's property sheet, the file's path a whole argument.
TEST(ShellEntries, ArticleEntriesOfTheMountOpenWithThePropertySheet) {
  const std::string program = ProgramFolder() + "/VyxShell";
  const std::vector<IntegrationFile> files = IntegrationFiles(program, MenuTexts());
  const IntegrationFile& opener = FileOf(files, "applications/kelmir-vyxshell-article.desktop");
  const std::string dir = NewTempDir("opener");
  WriteFile(dir + "/kelmir-vyxshell-article.desktop", opener.contents);
  std::string out;
  EXPECT_EQ(RunCommand("desktop-file-validate '" + dir + "/kelmir-vyxshell-article.desktop' 2>&1", &out), 0) << out;
  const KeyFile keys = ReadKeyFile(opener.contents);
  EXPECT_EQ(keys.at("Desktop Entry").at("MimeType"), std::string(kEntryMimeType) + ";");
  EXPECT_EQ(DesktopExecWords(keys.at("Desktop Entry").at("Exec")), (std::vector<std::string>{program, "--properties", "%f"}));

  if (RunCommand("command -v gio >/dev/null") != 0) GTEST_SKIP() << "gio is not installed: bash scripts/deps.sh installs it";
  const std::string home = NewTempDir("share");
  std::string error;
  ASSERT_TRUE(Register(home, program, MenuTexts(), &error)) << error;
  WriteFile(dir + "/Call the printer.kelmir", "[Kelmir Article]\nTheme=1\nFolder=0\nArticle=2\nTitle=Call the printer\n");
  const std::string env = "XDG_DATA_HOME='" + home + "' XDG_DATA_DIRS=/usr/share ";
  EXPECT_EQ(RunCommand(env + "gio info -a standard::content-type '" + dir + "/Call the printer.kelmir' 2>&1", &out), 0);
  EXPECT_NE(out.find(kEntryMimeType), std::string::npos) << out;
  EXPECT_EQ(RunCommand(env + "gio mime " + kEntryMimeType + " 2>&1", &out), 0);
  EXPECT_NE(out.find("kelmir-vyxshell-article.desktop"), std::string::npos) << out;
  ASSERT_TRUE(Unregister(home, &error)) << error;
  EXPECT_EQ(RunCommand(env + "gio info -a standard::content-type '" + dir + "/Call the printer.kelmir' 2>&1", &out), 0);
  EXPECT_EQ(out.find(kEntryMimeType), std::string::npos) << "the type goes with the registration\n" << out;
}

TEST(ShellEntries, DolphinAndNemoEntriesReadBackWithTheirSelectionRules) {
  struct Case {
    const char* file;
    const char* group;
    bool nemo;
    const char* command;
    std::map<std::string, std::string> keys;  // keys that must hold these values
  };
  const Case cases[] = {
      {"kio/servicemenus/kelmir-vyxshell-store.desktop", "Desktop Action kelmirStore", false, "--store",
       {{"Name", "Store into theme"}}},
      {"kio/servicemenus/kelmir-vyxshell-show.desktop", "Desktop Action kelmirShow", false, "--show",
       {{"Name", "Show in theme"}}},
      {"nemo/actions/kelmir-vyxshell-store.nemo_action", "Nemo Action", true, "--store",
       {{"Selection", "notnone"}, {"Extensions", "any;"}, {"Quote", "single"}}},
      {"nemo/actions/kelmir-vyxshell-show.nemo_action", "Nemo Action", true, "--show",
       {{"Selection", "s"}, {"Extensions", "any;"}, {"Quote", "single"}}},
  };
  for (const char* program : kPrograms) {
    const std::vector<IntegrationFile> files = IntegrationFiles(program, MenuTexts());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.file);
      const IntegrationFile& file = FileOf(files, c.file);
      const KeyFile keys = ReadKeyFile(file.contents);
      ASSERT_EQ(keys.count(c.group), 1u);
      const auto& group = keys.at(c.group);
      for (const auto& [key, value] : c.keys) EXPECT_EQ(group.count(key) ? group.at(key) : "(none)", value) << key;
      const std::string exec = group.at("Exec");
      const std::vector<std::string> words = c.nemo ? ShellWords(exec) : DesktopExecWords(exec);
      const std::string field = c.nemo || std::string(c.command) == "--store" ? "%F" : "%f";
      EXPECT_EQ(words, (std::vector<std::string>{program, c.command, field}));
      if (!c.nemo) {
        const auto& entry = keys.at("Desktop Entry");
        EXPECT_EQ(entry.at("Type"), "Service");
        EXPECT_EQ(entry.at("MimeType"), "all/all;");
        EXPECT_EQ(entry.count("X-KDE-RequiredNumberOfUrls") ? entry.at("X-KDE-RequiredNumberOfUrls") : "",
                  std::string(c.command) == "--show" ? "1" : "");
        EXPECT_TRUE(file.executable) << "Dolphin runs a user's service menu only when it is executable";
      }
    }
  }
}

class NautilusExtension : public ::testing::Test {
 protected:
  // The extension for a recorder standing in for the program, in a folder whose name
  // needs quoting; the labels offered for the paths and the argument vectors the
  // recorder received, as the check script prints them.
  std::string Offer(const std::vector<std::string>& paths) {
    const std::string folder = NewTempDir("nautilus") + "/rec 'dir' $(x)";
    fs::create_directories(folder);
    const std::string recorder = folder + "/record.py";
    fs::copy_file(std::string(KEL_SOURCE_DIR) + "/tests/vyxshell/RecordArgs.py", recorder);
    ::chmod(recorder.c_str(), 0755);
    const std::string home = NewTempDir("data");
    std::string error;
    EXPECT_TRUE(Register(home, recorder, MenuTexts(), &error)) << error;
    record = folder + "/record.jsonl";
    std::string cmd = "VYX_RECORD=" + Quote(record) + " /usr/bin/python3 " +
                      Quote(std::string(KEL_SOURCE_DIR) + "/tests/vyxshell/NautilusCheck.py") + " " +
                      Quote(home + "/nautilus-python/extensions/kelmir_vyxshell.py");
    for (const std::string& p : paths) cmd += " " + Quote(p);
    std::string out;
    EXPECT_EQ(RunCommand(cmd + " 2>&1", &out), 0) << out;
    return out;
  }
  std::string record;
};

TEST_F(NautilusExtension, OneFileGetsShowAndStoreTwoGetStoreAndEachPathArrivesWhole) {
  if (RunCommand("/usr/bin/python3 -c 'import gi; gi.require_version(\"Nautilus\", \"4.0\")' 2>/dev/null") != 0)
    GTEST_FAIL() << "python3-nautilus is missing: bash scripts/deps.sh installs it";
  const std::string dir = NewTempDir("files");
  const std::string hostile = dir + "/a b;$(touch x).txt", plain = dir + "/ü.txt";
  WriteFile(hostile, "x");
  WriteFile(plain, "y");
  struct Case {
    std::vector<std::string> paths;
    std::string expected;
  };
  const Case cases[] = {
      {{hostile},
       "{\"labels\": [\"Show in theme\", \"Store into theme\"], \"runs\": [[\"--show\", " + Json(hostile) +
           "], [\"--store\", " + Json(hostile) + "]]}\n"},
      {{hostile, plain},
       "{\"labels\": [\"Store into theme\"], \"runs\": [[\"--store\", " + Json(hostile) + ", " + Json(plain) +
           "]]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.size());
    EXPECT_EQ(Offer(c.paths), c.expected);
  }
  EXPECT_FALSE(fs::exists(dir + "/x"));
  EXPECT_FALSE(fs::exists("x"));
}

TEST(ShellRegistration, RegisterWritesBelowTheDataHomeAndUnregisterRemovesOnlyOurFiles) {
  const std::string home = DataHomeFolder();
  const std::string menus = home + "/kio/servicemenus", actions = home + "/nemo/actions";
  fs::create_directories(menus);
  fs::create_directories(actions);
  // The user's own entries, one of them under a name of ours.
  WriteFile(menus + "/other.desktop", "[Desktop Entry]\nType=Service\n");
  WriteFile(actions + "/kelmir-vyxshell-show.nemo_action", "[Nemo Action]\nName=Mine\n");

  std::string out;
  const std::string program = ProgramFolder() + "/VyxShell";
  EXPECT_EQ(RunCommand(Quote(program) + " --register 2>&1", &out), 1) << "a file not ours is reported: " << out;
  EXPECT_NE(out.find("kelmir-vyxshell-show.nemo_action"), std::string::npos) << out;
  const std::vector<IntegrationFile> files = IntegrationFiles(program, MenuTexts());
  for (const IntegrationFile& f : files) {
    SCOPED_TRACE(f.relative);
    ASSERT_TRUE(fs::exists(home + "/" + f.relative));
    if (f.relative != "nemo/actions/kelmir-vyxshell-show.nemo_action") {
      EXPECT_EQ(ReadFile(home + "/" + f.relative), f.contents) << "written for this program";
    }
  }
  EXPECT_EQ(ReadFile(actions + "/kelmir-vyxshell-show.nemo_action"), "[Nemo Action]\nName=Mine\n");
  EXPECT_EQ(RunCommand(Quote(program) + " --register 2>&1", &out), 1) << "again: ours replaced, the user's kept";
  // The browser's native-messaging host of the program folder comes with it.
  for (const std::string& manifest : BandHost::NativeHostManifestPaths(false))
    EXPECT_TRUE(fs::exists(manifest)) << manifest;

  EXPECT_EQ(RunCommand(Quote(program) + " --unregister 2>&1", &out), 0) << out;
  for (const IntegrationFile& f : files)
    if (f.relative != "nemo/actions/kelmir-vyxshell-show.nemo_action") {
      EXPECT_FALSE(fs::exists(home + "/" + f.relative)) << f.relative;
    }
  EXPECT_EQ(ReadFile(menus + "/other.desktop"), "[Desktop Entry]\nType=Service\n");
  EXPECT_EQ(ReadFile(actions + "/kelmir-vyxshell-show.nemo_action"), "[Nemo Action]\nName=Mine\n");
  for (const std::string& manifest : BandHost::NativeHostManifestPaths(false))
    EXPECT_FALSE(fs::exists(manifest)) << manifest;
  EXPECT_TRUE(fs::is_directory(menus)) << "the folders stay";
}

// With the package's entries in a system data folder a user's registration leaves
// them out (an earlier copy of the user's goes), so no file manager shows them twice;
// a file of the same name that is not ours does not count.
TEST(ShellRegistration, AUsersRegistrationLeavesOutWhatTheSystemProvides) {
  const std::string system = NewTempDir("system"), other = NewTempDir("other"), home = NewTempDir("home");
  const std::string program = ProgramFolder() + "/VyxShell";
  std::string error;
  ASSERT_TRUE(Register(system, program, MenuTexts(), &error, true)) << error;
  const std::vector<IntegrationFile> files = IntegrationFiles(program, MenuTexts());
  fs::create_directories(other + "/nautilus-python/extensions");
  WriteFile(other + "/" + files.back().relative, "# someone else's extension\n");
  ASSERT_EQ(files.back().relative, "nautilus-python/extensions/kelmir_vyxshell.py");

  const char* saved = std::getenv("XDG_DATA_DIRS");
  const std::string before = saved ? saved : "";
  struct Case {
    std::string dataDirs;
    bool written;  // each of the user's files
  };
  const Case cases[] = {{other + ":" + system + "/", false}, {other, true}, {"relative:" + other, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataDirs);
    // An earlier registration of the user's, made before the package came, first.
    ::setenv("XDG_DATA_DIRS", other.c_str(), 1);
    ASSERT_TRUE(Register(home, program, MenuTexts(), &error)) << error;
    ::setenv("XDG_DATA_DIRS", c.dataDirs.c_str(), 1);
    ASSERT_TRUE(Register(home, program, MenuTexts(), &error)) << error;
    for (const IntegrationFile& f : files) EXPECT_EQ(fs::exists(home + "/" + f.relative), c.written) << f.relative;
  }
  if (saved) {
    ::setenv("XDG_DATA_DIRS", before.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_DIRS");
  }
}

TEST(ShellRegistration, WithoutTheResourceLibraryTheProgramSaysSoOnceAndStillRegisters) {
  // The program alone in a folder of its own (the libraries taken from the program
  // folder through the loader's path), with no resource library beside it.
  const std::string folder = NewTempDir("alone");
  fs::copy_file(ProgramFolder() + "/VyxShell", folder + "/VyxShell");
  ASSERT_FALSE(fs::exists(folder + "/SarvineRes.so"));
  const std::string home = NewTempDir("share");
  std::string out;
  EXPECT_EQ(RunCommand("LD_LIBRARY_PATH=" + Quote(ProgramFolder()) + " " + Quote(folder + "/VyxShell") +
                           " --register --data-home " + Quote(home) + " 2>&1",
                       &out),
            0)
      << out;
  const std::string box = "Unable to locate the Kelmir resource dll";
  const size_t first = out.find(box);
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(box, first + 1), std::string::npos) << "said once: " << out;
  const KeyFile nemo = ReadKeyFile(ReadFile(home + "/nemo/actions/kelmir-vyxshell-store.nemo_action"));
  EXPECT_EQ(nemo.at("Nemo Action").at("Name"), "Store into theme") << "the texts the program falls back to";
  EXPECT_EQ(ShellWords(nemo.at("Nemo Action").at("Exec")).at(0), folder + "/VyxShell");
}

}  // namespace
}  // namespace kel::test

// Builds the table source of a resource library: the string table from strings
// files, the menus and accelerator tables from menus files, raw resources from
// image, animation and page files, dialog templates from Designer forms
// (ResGenForms.cpp).
//
//   ResGen <output.cpp> <strings.txt>... [--menus <menus.txt>...] [--bitmaps <id>.png...]
//          [--icons <id>.png...] [--animations <id>.gif...] [--html <page>...] [--toolbars <id>.txt...]
//          [--dialogs <manifest.txt> <form.ui>...]
//
// Each line of a strings file is "<id><TAB><text>" in UTF-8. In the text, "\n"
// stands for a line feed, "\r" for a carriage return, "\t" for a tab and "\\" for
// one backslash; any other backslash is kept as it is. Empty lines and lines starting with '#' are skipped.
// An id defined twice (in any of the files) fails the build.
//
// A menus file (UTF-8) holds menus and accelerator tables; '#' starts a comment
// outside quotes; texts are in double quotes with the same escapes plus \".
//
//   MENU <id>                        a menu (bar) of items and submenus
//     POPUP "<text>" [options]       a submenu, up to its END
//       ITEM <command> "<text>" [options]
//       SEPARATOR
//     END
//   END
//   ACCELERATORS <id>
//     KEY <key> <command> [VIRTKEY] [SHIFT] [CONTROL] [ALT] [NOINVERT]
//   END
//
// Item options: GRAYED, DISABLED, CHECKED, RADIO, DEFAULT, MENUBREAK, MENUBARBREAK.
// A key is a character in quotes ("C"), a virtual key name (VK_F5) or a number; with
// VIRTKEY a quoted letter is its upper-case key. SHIFT and CONTROL need VIRTKEY.
// Menu, table and command ids are 1..65535; an id used twice fails the build.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/Codec.h"
#include "platform/win/Accelerator.h"
#include "platform/win/Menu.h"
#include "platform/win/ResourceTable.h"
#include "res/SarvineRes/tools/ResGenForms.h"

namespace resgen {

// Prints one message to stderr and returns false, so a parser can report and give up in one step
// with "return Fail(...)". Nothing here ends the process; the false travels up through the callers
// to main, which turns it into exit code 1.
bool Fail(const std::string& message) {
  std::fprintf(stderr, "ResGen: %s\n", message.c_str());
  return false;
}

}  // namespace resgen

namespace {

// A string table entry. "where" keeps the "path:line" of its definition, so that a second
// definition of the id can name the first one.
struct Text {
  std::u16string text;
  std::string where;
};

using resgen::Fail;
using resgen::Literal;

// Counts the U+FFFD characters already written in the UTF-8 input. Callers compare this with the
// count after decoding: a higher count there means the decoder put replacements in for bad bytes,
// while a U+FFFD the author really typed counts once on both sides and passes.
size_t CountReplacement(const std::string& utf8) {
  size_t n = 0;
  for (size_t p = utf8.find("\xEF\xBF\xBD"); p != std::string::npos; p = utf8.find("\xEF\xBF\xBD", p + 3)) ++n;
  return n;
}

// Resolves the escapes in a single pass from left to right, so a backslash made by one escape
// never starts another: the three characters \\n become a backslash and the letter n, not a line
// feed. A lone backslash at the very end is kept. It works on UTF-8 bytes, which is possible
// because the bytes of a multi-byte character are never ASCII.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char next = s[i + 1];
      if (next == 'n' || next == 'r' || next == 't' || next == '\\') {
        out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\');
        ++i;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Adds one strings file to the table shared by all strings files. It stops at the first bad line,
// with the earlier lines already in the table, so the table is of use only when every call has
// returned true.
bool ReadFile(const std::string& path, std::map<uint32_t, Text>& table) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string where = path + ":" + std::to_string(number);
    // The file is opened in binary mode, so a CRLF line still has its carriage return here; left
    // in place it would become the last character of the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A byte order mark can stand only at the start of the file. It has to go before the tests
    // below, or it would count as part of the first id or hide a leading '#'.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (line.empty() || line[0] == '#') continue;
    // The first tab ends the id; later tabs belong to the text. Nothing after the tab is a valid
    // entry with an empty text.
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) return Fail(where + ": expected <id><TAB><text>");
    std::string idText = line.substr(0, tab);
    // The limit of ten digits comes before the conversion, so stoull cannot overflow or throw;
    // 9999999999 still converts and is then refused by the range check. Leading zeros are allowed,
    // so 007 and 7 are the same id.
    if (idText.size() > 10 || !std::all_of(idText.begin(), idText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Fail(where + ": bad id '" + idText + "'");
    unsigned long long id = std::stoull(idText);
    if (id == 0 || id > 0xFFFFFFFFull) return Fail(where + ": id out of range");
    std::string utf8 = Unescape(line.substr(tab + 1));
    std::u16string text = kel::Utf8ToUtf16(utf8);
    if (static_cast<size_t>(std::count(text.begin(), text.end(), u'\xFFFD')) != CountReplacement(utf8))
      return Fail(where + ": text is not valid UTF-8");
    // emplace leaves an existing entry alone, so when the id is taken "it" points at the first
    // definition and its place goes into the message.
    auto [it, inserted] = table.emplace(static_cast<uint32_t>(id), Text{text, where});
    if (!inserted) return Fail(where + ": id " + idText + " is already defined at " + it->second.where);
  }
  return true;
}

}  // namespace

namespace resgen {

// Turns UTF-16 text into the inside of a u"..." literal in plain ASCII. Each branch yields as many
// UTF-16 units as it consumes, which is what lets the writers print text.size() as the length of
// the compiled string.
std::string Literal(const std::u16string& s) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'"' || c == u'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0xA0) {
      // Three octal digits are the most such an escape can take, so a digit that follows in the
      // text stays separate: a line feed and then "1" give \0121, read as \012 and 1. A \x escape
      // would swallow following hex digits.
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c));
      out += buf;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point. For D83D DE00: 0x3D shifted left by 10 is
      // 0xF400, plus 0x200 is 0xF600, plus 0x10000 is 0x1F600, written as \U0001F600. The compiler
      // splits it into the same two units again.
      unsigned cp = 0x10000u + ((c - 0xD800u) << 10) + (s[i + 1] - 0xDC00u);
      std::snprintf(buf, sizeof buf, "\\U%08X", cp);
      out += buf;
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += "\\uFFFD";
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

}  // namespace resgen

namespace {

// --- Menus files --------------------------------------------------------------

struct Token {
  std::string text;
  // Keeps a text such as "END" apart from the keyword END; the parsers accept a token only in the
  // form they expect.
  bool quoted = false;
};

// One node of a menu tree. Separators and submenus keep id 0, and only a POPUP gets children.
struct MenuItem {
  uint32_t flags = 0;
  uint32_t id = 0;
  std::u16string text;
  std::vector<MenuItem> children;
};

struct Menu {
  std::vector<MenuItem> items;
  std::string where;
};

struct AccelTable {
  std::vector<ResAccelItem> items;
  std::string where;
};

// The menus and accelerator tables of all menus files together. The maps keep their elements at
// fixed addresses, so ReadMenusFile can hold a pointer to the one it fills, and they iterate by
// id, which sets the order of the generated tables.
struct Menus {
  std::map<uint32_t, Menu> menus;
  std::map<uint32_t, AccelTable> tables;
};

// Splits a line into words and quoted texts; false with a message on a bad quote.
bool Tokenize(const std::string& line, const std::string& where, std::vector<Token>& out) {
  // The loop header has no step: each branch moves i past what it consumed.
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        // Only \" is resolved while looking for the closing quote, so that it does not end the
        // text. The other escapes are copied as they stand and left to Unescape.
        if (line[j] == '\\' && j + 1 < line.size() && line[j + 1] == '"') {
          t.text.push_back('"');
          ++j;
        } else {
          t.text.push_back(line[j]);
        }
      }
      if (j >= line.size()) return Fail(where + ": text without its closing quote");
      t.text = Unescape(t.text);
      out.push_back(std::move(t));
      i = j + 1;
    } else {
      // A word also ends at a quote or a '#', not just at a blank: KEY"C"#x gives the word KEY and
      // the text C, and the rest is a comment.
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '"' && line[j] != '#') ++j;
      out.push_back(Token{line.substr(i, j - i), false});
      i = j;
    }
  }
  return true;
}

// Reads an unquoted decimal or 0x number from 1 to max; zero always fails. The limit of 12
// characters keeps stoull from overflowing. On an out-of-range number *value has been written all
// the same, so callers use it only after true.
bool ParseNumber(const Token& t, unsigned long long max, unsigned long long* value) {
  if (t.quoted || t.text.empty() || t.text.size() > 12) return false;
  const std::string& s = t.text;
  // A bare "0x" is too short to count as hex and then fails on the x. A leading zero does not mean
  // octal: 010 is ten.
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const char* digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (s.find_first_not_of(digits, hex ? 2 : 0) != std::string::npos) return false;
  *value = std::stoull(s, nullptr, hex ? 16 : 10);
  return *value >= 1 && *value <= max;
}

// Reads a menu, table or command id. The limit is 16 bits; "what" names the kind of id in the
// message.
bool ParseId(const Token& t, const std::string& where, const char* what, uint32_t* id) {
  unsigned long long v = 0;
  if (!ParseNumber(t, 0xFFFF, &v)) return Fail(where + ": bad " + what + " '" + t.text + "' (1..65535)");
  *id = static_cast<uint32_t>(v);
  return true;
}

// Takes a text that Tokenize has already unescaped and decodes it, using the same replacement
// count as ReadFile to refuse bad UTF-8.
bool ParseText(const Token& t, const std::string& where, std::u16string* text) {
  if (!t.quoted) return Fail(where + ": expected a text in quotes, found '" + t.text + "'");
  *text = kel::Utf8ToUtf16(t.text);
  if (static_cast<size_t>(std::count(text->begin(), text->end(), u'\xFFFD')) != CountReplacement(t.text))
    return Fail(where + ": text is not valid UTF-8");
  return true;
}

// Adds the options from token "from" to the end into *flags and leaves the bits already there, so
// their order and repetition do not matter. A quoted word is never an option, even when its text
// matches one.
bool ParseItemOptions(const std::vector<Token>& tokens, size_t from, const std::string& where, uint32_t* flags) {
  static const std::map<std::string, uint32_t> kOptions = {
      {"GRAYED", MF_GRAYED},       {"DISABLED", MF_DISABLED},   {"CHECKED", MF_CHECKED},
      {"RADIO", MFT_RADIOCHECK},   {"DEFAULT", MF_DEFAULT},     {"MENUBREAK", MF_MENUBREAK},
      {"MENUBARBREAK", MF_MENUBARBREAK}};
  for (size_t i = from; i < tokens.size(); ++i) {
    auto it = tokens[i].quoted ? kOptions.end() : kOptions.find(tokens[i].text);
    if (it == kOptions.end()) return Fail(where + ": unknown item option '" + tokens[i].text + "'");
    *flags |= it->second;
  }
  return true;
}

// Turns the key token into the 16-bit key value. The same token can mean different things: "c" is
// the character 0x63 without VIRTKEY and the key C, 0x43, with it, so the caller must know the
// flag first.
bool ParseKey(const Token& t, bool virtKey, const std::string& where, uint16_t* key) {
  static const std::map<std::string, uint16_t> kNames = [] {
    std::map<std::string, uint16_t> m = {
        {"VK_BACK", 0x08},   {"VK_TAB", 0x09},    {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B},   {"VK_SPACE", 0x20},
        {"VK_PRIOR", 0x21},  {"VK_NEXT", 0x22},   {"VK_END", 0x23},    {"VK_HOME", 0x24},     {"VK_LEFT", 0x25},
        {"VK_UP", 0x26},     {"VK_RIGHT", 0x27},  {"VK_DOWN", 0x28},   {"VK_INSERT", 0x2D},   {"VK_DELETE", 0x2E},
        {"VK_APPS", 0x5D},   {"VK_MULTIPLY", 0x6A}, {"VK_ADD", 0x6B},  {"VK_SUBTRACT", 0x6D}, {"VK_DIVIDE", 0x6F}};
    // The function keys are consecutive codes from 0x70, so F5 is 0x6F + 5 = 0x74 and F24 is 0x87.
    for (int i = 1; i <= 24; ++i) m["VK_F" + std::to_string(i)] = static_cast<uint16_t>(0x6F + i);
    return m;
  }();
  if (t.quoted) {
    std::u16string c = kel::Utf8ToUtf16(t.text);
    // The size is in UTF-16 units, so an empty text is refused and so is a character that needs a
    // surrogate pair.
    if (c.size() != 1) return Fail(where + ": a key in quotes is one character");
    char16_t k = c[0];
    if (virtKey) {
      // The virtual-key codes of letters and digits equal their upper-case ASCII codes. Other
      // characters have no such match and are refused below.
      if (k >= u'a' && k <= u'z') k = static_cast<char16_t>(k - u'a' + u'A');
      if (!((k >= u'A' && k <= u'Z') || (k >= u'0' && k <= u'9')))
        return Fail(where + ": a virtual key in quotes is a letter or a digit");
    }
    *key = k;
    return true;
  }
  auto it = kNames.find(t.text);
  if (it != kNames.end()) {
    // Without VIRTKEY the number would be taken as a character: VK_LEFT, 0x25, would mean a
    // percent sign.
    if (!virtKey) return Fail(where + ": " + t.text + " needs VIRTKEY");
    *key = it->second;
    return true;
  }
  unsigned long long v = 0;
  if (!ParseNumber(t, 0xFFFF, &v)) return Fail(where + ": bad key '" + t.text + "'");
  *key = static_cast<uint16_t>(v);
  return true;
}

// Reads a KEY line. The flags at its end are read before the key, because VIRTKEY decides how the
// key token is understood. ALT alone may go with a character key.
bool ParseAccel(const std::vector<Token>& tokens, const std::string& where, ResAccelItem* out) {
  if (tokens.size() < 3) return Fail(where + ": expected KEY <key> <command> [flags]");
  uint16_t fVirt = 0;
  for (size_t i = 3; i < tokens.size(); ++i) {
    const std::string& f = tokens[i].text;
    if (tokens[i].quoted) return Fail(where + ": unknown key flag '" + f + "'");
    if (f == "VIRTKEY") fVirt |= FVIRTKEY;
    else if (f == "SHIFT") fVirt |= FSHIFT;
    else if (f == "CONTROL") fVirt |= FCONTROL;
    else if (f == "ALT") fVirt |= FALT;
    else if (f == "NOINVERT") fVirt |= FNOINVERT;
    else return Fail(where + ": unknown key flag '" + f + "'");
  }
  if ((fVirt & (FSHIFT | FCONTROL)) && !(fVirt & FVIRTKEY)) return Fail(where + ": SHIFT and CONTROL need VIRTKEY");
  uint32_t cmd = 0;
  if (!ParseKey(tokens[1], (fVirt & FVIRTKEY) != 0, where, &out->key) || !ParseId(tokens[2], where, "command", &cmd))
    return false;
  out->fVirt = fVirt;
  out->cmd = static_cast<uint16_t>(cmd);
  return true;
}

// Reads one menus file line by line. "block" says what is open: nothing, a menu or an accelerator
// table. Within a menu, "open" is the stack of item lists, and each new item goes to the
// innermost. A block cannot continue in another file, but ids are checked across all of them.
bool ReadMenusFile(const std::string& path, Menus& all) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  enum class Block { None, Menu, Accel } block = Block::None;
  Menu* menu = nullptr;
  AccelTable* table = nullptr;
  std::vector<std::vector<MenuItem>*> open;  // the item lists being filled, innermost last
  // Where each list in "open" began; the two stacks grow and shrink together, so that a missing
  // END can be reported at the innermost open block.
  std::vector<std::string> openWhere;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string where = path + ":" + std::to_string(number);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    std::vector<Token> tokens;
    if (!Tokenize(line, where, tokens)) return false;
    if (tokens.empty()) continue;
    // A quoted first token is turned into an empty word, which matches no keyword, so a line
    // starting with "MENU" in quotes is an error.
    const std::string& word = tokens[0].quoted ? std::string() : tokens[0].text;
    if (block == Block::None) {
      if ((word != "MENU" && word != "ACCELERATORS") || tokens.size() != 2)
        return Fail(where + ": expected MENU <id> or ACCELERATORS <id>");
      uint32_t id = 0;
      if (!ParseId(tokens[1], where, "id", &id)) return false;
      if (word == "MENU") {
        auto [it, inserted] = all.menus.emplace(id, Menu{{}, where});
        if (!inserted) return Fail(where + ": menu " + tokens[1].text + " is already defined at " + it->second.where);
        menu = &it->second;
        open = {&menu->items};
        openWhere = {where};
        block = Block::Menu;
      } else {
        auto [it, inserted] = all.tables.emplace(id, AccelTable{{}, where});
        if (!inserted)
          return Fail(where + ": accelerator table " + tokens[1].text + " is already defined at " + it->second.where);
        table = &it->second;
        block = Block::Accel;
      }
      continue;
    }
    if (word == "END" && tokens.size() == 1) {
      if (block == Block::Accel) {
        // WriteMenus relies on this: it writes no placeholder row for a table without keys, and
        // C++ does not allow an empty array. An empty menu is accepted and gets one.
        if (table->items.empty()) return Fail(where + ": an accelerator table needs at least one KEY");
        block = Block::None;
      } else {
        // The END of a submenu returns to the list around it; the END of the menu itself empties
        // the stack and closes the block.
        open.pop_back();
        openWhere.pop_back();
        if (open.empty()) block = Block::None;
      }
      continue;
    }
    if (block == Block::Accel) {
      if (word != "KEY") return Fail(where + ": expected KEY or END");
      ResAccelItem item{};
      if (!ParseAccel(tokens, where, &item)) return false;
      table->items.push_back(item);
      continue;
    }
    MenuItem item;
    if (word == "SEPARATOR" && tokens.size() == 1) {
      item.flags = MF_SEPARATOR;
      open.back()->push_back(std::move(item));
    } else if (word == "ITEM") {
      if (tokens.size() < 3) return Fail(where + ": expected ITEM <command> \"<text>\" [options]");
      if (!ParseId(tokens[1], where, "command", &item.id) || !ParseText(tokens[2], where, &item.text) ||
          !ParseItemOptions(tokens, 3, where, &item.flags))
        return false;
      open.back()->push_back(std::move(item));
    } else if (word == "POPUP") {
      if (tokens.size() < 2) return Fail(where + ": expected POPUP \"<text>\" [options]");
      if (!ParseText(tokens[1], where, &item.text) || !ParseItemOptions(tokens, 2, where, &item.flags)) return false;
      item.flags |= MF_POPUP;
      open.back()->push_back(std::move(item));
      // The pointer leads into the element just added, so that element must not move while its
      // submenu is open. It does not: new items go only to the innermost list, and the outer one
      // grows again only after END has removed this pointer.
      open.push_back(&open.back()->back().children);
      openWhere.push_back(where);
    } else {
      return Fail(where + ": expected POPUP, ITEM, SEPARATOR or END");
    }
  }
  if (block != Block::None) return Fail(path + ": missing END of the block opened at " + (block == Block::Menu ? openWhere.back() : table->where));
  return true;
}

// Lists the tree in pre-order: each item is followed by all its descendants. File with Open and
// Exit, then Help, becomes File, Open, Exit, Help with child counts 2, 0, 0, 0, enough to rebuild
// the tree. The pointers are good only while the tree is unchanged.
void Flatten(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
  for (const MenuItem& item : items) {
    out.push_back(&item);
    Flatten(item.children, out);
  }
}

// Writes the item arrays first and then the index tables that refer to them. The arrays are named
// by a running number, m0, m1 and a0, a1, so both loops over a map must run in the same order,
// with n set back to 0 between them.
void WriteMenus(std::ostringstream& src, const Menus& all) {
  size_t n = 0;
  for (const auto& [id, menu] : all.menus) {
    std::vector<const MenuItem*> flat;
    Flatten(menu.items, flat);
    src << "const ResMenuItem m" << n++ << "[] = {\n";
    for (const MenuItem* item : flat)
      src << "    {0x" << std::hex << item->flags << std::dec << "u, " << item->id << "u, " << item->children.size()
          << "u, u\"" << Literal(item->text) << "\"},\n";
    // An empty menu still needs one row to be a valid array; its entry in kMenus says 0 items, so
    // the row does not count.
    if (flat.empty()) src << "    {0u, 0u, 0u, u\"\"},\n";
    src << "};\n";
  }
  if (!all.menus.empty()) {
    src << "const ResMenuEntry kMenus[] = {\n";
    n = 0;
    for (const auto& [id, menu] : all.menus) {
      std::vector<const MenuItem*> flat;
      Flatten(menu.items, flat);
      // Two counts go out: the items of the top level, where rebuilding starts, and the length of
      // the whole flattened array.
      src << "    {" << id << "u, " << menu.items.size() << "u, " << flat.size() << "u, m" << n++ << "},\n";
    }
    src << "};\n";
  }
  n = 0;
  for (const auto& [id, table] : all.tables) {
    src << "const ResAccelItem a" << n++ << "[] = {\n";
    for (const ResAccelItem& a : table.items) src << "    {" << a.fVirt << "u, " << a.key << "u, " << a.cmd << "u},\n";
    src << "};\n";
  }
  if (!all.tables.empty()) {
    src << "const ResAccelEntry kTables[] = {\n";
    n = 0;
    for (const auto& [id, table] : all.tables) src << "    {" << id << "u, " << table.items.size() << "u, a" << n++ << "},\n";
    src << "};\n";
  }
}

}  // namespace

// Reads and checks all the input, builds the source in memory and only then opens the output, so a
// failed build leaves an earlier output file as it was. The exit code is 2 for missing arguments
// and 1 for any failure.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: ResGen <output.cpp> <strings.txt>... [--menus <file>...] [--bitmaps <file>...] "
                 "[--icons <file>...] [--animations <file>...] [--html <file>...] [--toolbars <file>...] "
                 "[--dialogs <manifest> <form>...]\n");
    return 2;
  }
  std::map<uint32_t, Text> table;
  Menus menus;
  std::map<std::string, std::vector<std::string>> lists;  // files after each option
  // Files before the first option are strings files. The name only serves as a key of "lists",
  // like those of the real options.
  std::string option = "--strings";
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--menus" || arg == "--bitmaps" || arg == "--icons" || arg == "--animations" || arg == "--html" ||
        arg == "--toolbars" || arg == "--dialogs") {
      option = arg;
      // The lookup alone creates the list, so an option given without files is still seen by
      // count() below. An option given again adds to its earlier list.
      lists[option];
      continue;
    }
    lists[option].push_back(arg);
  }
  for (const std::string& f : lists["--strings"])
    if (!ReadFile(f, table)) return 1;
  for (const std::string& f : lists["--menus"])
    if (!ReadMenusFile(f, menus)) return 1;
  std::vector<resgen::DataFile> data;
  // This fixed order, not that of the command line, decides the order of the data resources in the
  // output.
  const std::pair<const char*, resgen::DataKind> kinds[] = {{"--bitmaps", resgen::DataKind::Bitmap},
                                                            {"--icons", resgen::DataKind::Icon},
                                                            {"--animations", resgen::DataKind::Animation},
                                                            {"--html", resgen::DataKind::Html},
                                                            {"--toolbars", resgen::DataKind::ToolBar}};
  for (const auto& [name, kind] : kinds)
    if (!resgen::ReadDataFiles(kind, lists[name], data)) return 1;
  std::vector<resgen::DialogForm> dialogs;
  if (lists.count("--dialogs")) {
    std::vector<std::string> forms = lists["--dialogs"];
    // The first path after --dialogs is the manifest and the rest are forms. A manifest on its own
    // is allowed and is still checked.
    if (forms.empty()) {
      Fail("--dialogs needs the manifest first");
      return 1;
    }
    std::string manifest = forms.front();
    forms.erase(forms.begin());
    if (!resgen::ReadDialogs(manifest, forms, dialogs)) return 1;
  }

  std::ostringstream src;
  src << "// Generated by ResGen from the resource files of this library.\n"
      << "#include \"platform/win/ResourceTable.h\"\n\nnamespace {\n";
  size_t n = 0;
  // The map runs by id, so the entries come out sorted, whatever the order of the input files. The
  // length in kEntries is in UTF-16 units without the terminating zero.
  for (const auto& [id, t] : table) src << "const char16_t s" << n++ << "[] = u\"" << Literal(t.text) << "\";\n";
  if (!table.empty()) {
    src << "const ResStringEntry kEntries[] = {\n";
    n = 0;
    for (const auto& [id, t] : table) src << "    {" << id << "u, " << t.text.size() << "u, s" << n++ << "},\n";
    src << "};\n";
  }
  WriteMenus(src, menus);
  resgen::WriteData(src, data);
  resgen::WriteDialogs(src, dialogs);
  // A const object has internal linkage in C++ by default. The extern "C" in front gives these
  // headers external linkage and unmangled names, and the visibility attribute exports them even
  // where the library hides its symbols.
  const char* exported = "extern \"C\" __attribute__((visibility(\"default\"))) const ";
  // All five headers are written in every case. A kind without entries has count 0 and nullptr,
  // because its k... array was not written and could not be named.
  src << "}  // namespace\n\n"
      << exported << "ResStringTableHeader ResStringTable = {\n"
      << "    kResStringTableVersion, " << table.size() << "u, " << (table.empty() ? "nullptr" : "kEntries") << "};\n"
      << exported << "ResMenuTableHeader ResMenuTable = {\n"
      << "    kResMenuTableVersion, " << menus.menus.size() << "u, " << (menus.menus.empty() ? "nullptr" : "kMenus")
      << "};\n"
      << exported << "ResAccelTableHeader ResAccelTable = {\n"
      << "    kResAccelTableVersion, " << menus.tables.size() << "u, "
      << (menus.tables.empty() ? "nullptr" : "kTables") << "};\n"
      << exported << "ResDataTableHeader ResDataTable = {\n"
      << "    kResDataTableVersion, " << data.size() << "u, " << (data.empty() ? "nullptr" : "kData") << "};\n"
      << exported << "ResDialogTableHeader ResDialogTable = {\n"
      << "    kResDialogTableVersion, " << dialogs.size() << "u, " << (dialogs.empty() ? "nullptr" : "kDialogs")
      << "};\n";

  std::string text = src.str();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  // The stream remembers a failure, so an output file that could not be opened ends in exit code
  // 1.
  return out ? 0 : 1;
}

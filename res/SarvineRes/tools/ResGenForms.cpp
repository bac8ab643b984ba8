// Raw resources and dialog forms for ResGen.
//
// A dialog form is a Qt Designer ".ui" file: the top widget (QDialog for a dialog,
// QWidget for a child dialog such as a property page) carries the dialog's resource
// id in the int property "ctrlId", its client size in "geometry", its caption in
// "windowTitle". Every control carries "ctrlId" (-1 for IDC_STATIC) and an absolute
// "geometry"; a QGroupBox's or a plain container's children are placed relative to
// it and follow it in the template. The Win32 class follows the Qt class, or the
// string property "winClass" names it; "winStyle" adds style names ("NOT X" removes
// one; a button type such as BS_AUTO3STATE replaces the type), "winExStyle" extended
// ones. Template order is the form's order, with the
// widgets of <tabstops> taking their places in that list in tab order. Every control
// starts a group (WS_GROUP) except a radio button that follows a radio button.
//
// manifest.txt: "<dialog id>: <control id>..." per line lists what the code relies
// on; "CLASS <name>" admits a window class of the system's own for "winClass".
#include "res/SarvineRes/tools/ResGenForms.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "platform/text/Codec.h"

namespace resgen {
namespace {

// The numeric Win32 resource types. Animations have none here: ReadDataFiles gives them the type
// name "GIF" instead.
constexpr uint32_t kRtBitmap = 2, kRtGroupIcon = 14, kRtHtml = 23, kRtToolBar = 241;

// The style bits that this code sets by itself; styles named in a form come from StyleNames. The
// trailing underscore keeps the names clear of the Windows macros of the same name.
constexpr uint32_t WS_CHILD_ = 0x40000000u, WS_VISIBLE_ = 0x10000000u, WS_DISABLED_ = 0x08000000u,
                   WS_GROUP_ = 0x00020000u, WS_TABSTOP_ = 0x00010000u, WS_BORDER_ = 0x00800000u,
                   WS_VSCROLL_ = 0x00200000u, WS_POPUP_ = 0x80000000u, WS_CAPTION_ = 0x00C00000u,
                   WS_SYSMENU_ = 0x00080000u, DS_SETFONT_ = 0x40u, DS_MODALFRAME_ = 0x80u, DS_CONTROL_ = 0x400u;

// Style names a form may use, with their Win32 values.
const std::map<std::string, uint32_t>& StyleNames() {
  // One table for all kinds of windows, so a number may appear many times: 0x00020000 is WS_GROUP
  // on a control and WS_MINIMIZEBOX on a dialog. Some names hold several bits: WS_CAPTION is
  // WS_BORDER plus WS_DLGFRAME, and "NOT WS_CAPTION" clears both. A name worth 0, such as SS_LEFT,
  // is accepted but adds nothing.
  static const std::map<std::string, uint32_t> names = {
      // window
      {"WS_POPUP", 0x80000000u}, {"WS_CHILD", 0x40000000u}, {"WS_MINIMIZE", 0x20000000u}, {"WS_VISIBLE", 0x10000000u},
      {"WS_DISABLED", 0x08000000u}, {"WS_CLIPSIBLINGS", 0x04000000u}, {"WS_CLIPCHILDREN", 0x02000000u},
      {"WS_MAXIMIZE", 0x01000000u}, {"WS_CAPTION", 0x00C00000u}, {"WS_BORDER", 0x00800000u},
      {"WS_DLGFRAME", 0x00400000u}, {"WS_VSCROLL", 0x00200000u}, {"WS_HSCROLL", 0x00100000u},
      {"WS_SYSMENU", 0x00080000u}, {"WS_THICKFRAME", 0x00040000u}, {"WS_GROUP", 0x00020000u},
      {"WS_TABSTOP", 0x00010000u}, {"WS_MINIMIZEBOX", 0x00020000u}, {"WS_MAXIMIZEBOX", 0x00010000u},
      // dialog
      {"DS_ABSALIGN", 0x01u}, {"DS_SYSMODAL", 0x02u}, {"DS_3DLOOK", 0x04u}, {"DS_FIXEDSYS", 0x08u},
      {"DS_NOFAILCREATE", 0x10u}, {"DS_LOCALEDIT", 0x20u}, {"DS_SETFONT", 0x40u}, {"DS_MODALFRAME", 0x80u},
      {"DS_NOIDLEMSG", 0x100u}, {"DS_SETFOREGROUND", 0x200u}, {"DS_CONTROL", 0x400u}, {"DS_CENTER", 0x800u},
      {"DS_CENTERMOUSE", 0x1000u}, {"DS_CONTEXTHELP", 0x2000u},
      // static
      {"SS_LEFT", 0x0u}, {"SS_CENTER", 0x1u}, {"SS_RIGHT", 0x2u}, {"SS_ICON", 0x3u}, {"SS_BLACKRECT", 0x4u},
      {"SS_GRAYRECT", 0x5u}, {"SS_WHITERECT", 0x6u}, {"SS_BLACKFRAME", 0x7u}, {"SS_GRAYFRAME", 0x8u},
      {"SS_WHITEFRAME", 0x9u}, {"SS_SIMPLE", 0xBu}, {"SS_LEFTNOWORDWRAP", 0xCu}, {"SS_OWNERDRAW", 0xDu},
      {"SS_BITMAP", 0xEu}, {"SS_ETCHEDHORZ", 0x10u}, {"SS_ETCHEDVERT", 0x11u}, {"SS_ETCHEDFRAME", 0x12u},
      {"SS_NOPREFIX", 0x80u}, {"SS_NOTIFY", 0x100u}, {"SS_CENTERIMAGE", 0x200u}, {"SS_REALSIZEIMAGE", 0x800u},
      {"SS_SUNKEN", 0x1000u}, {"SS_ENDELLIPSIS", 0x4000u}, {"SS_PATHELLIPSIS", 0x8000u},
      {"SS_WORDELLIPSIS", 0xC000u},
      // button
      {"BS_PUSHBUTTON", 0x0u}, {"BS_DEFPUSHBUTTON", 0x1u}, {"BS_CHECKBOX", 0x2u}, {"BS_AUTOCHECKBOX", 0x3u},
      {"BS_RADIOBUTTON", 0x4u}, {"BS_3STATE", 0x5u}, {"BS_AUTO3STATE", 0x6u}, {"BS_GROUPBOX", 0x7u},
      {"BS_AUTORADIOBUTTON", 0x9u}, {"BS_OWNERDRAW", 0xBu}, {"BS_LEFTTEXT", 0x20u}, {"BS_ICON", 0x40u},
      {"BS_BITMAP", 0x80u}, {"BS_LEFT", 0x100u}, {"BS_RIGHT", 0x200u}, {"BS_CENTER", 0x300u}, {"BS_TOP", 0x400u},
      {"BS_BOTTOM", 0x800u}, {"BS_VCENTER", 0xC00u}, {"BS_PUSHLIKE", 0x1000u}, {"BS_MULTILINE", 0x2000u},
      {"BS_NOTIFY", 0x4000u}, {"BS_FLAT", 0x8000u},
      // edit
      {"ES_LEFT", 0x0u}, {"ES_CENTER", 0x1u}, {"ES_RIGHT", 0x2u}, {"ES_MULTILINE", 0x4u}, {"ES_UPPERCASE", 0x8u},
      {"ES_LOWERCASE", 0x10u}, {"ES_PASSWORD", 0x20u}, {"ES_AUTOVSCROLL", 0x40u}, {"ES_AUTOHSCROLL", 0x80u},
      {"ES_NOHIDESEL", 0x100u}, {"ES_OEMCONVERT", 0x400u}, {"ES_READONLY", 0x800u}, {"ES_WANTRETURN", 0x1000u},
      {"ES_NUMBER", 0x2000u},
      // list box, combo box
      {"LBS_NOTIFY", 0x1u}, {"LBS_SORT", 0x2u}, {"LBS_NOREDRAW", 0x4u}, {"LBS_MULTIPLESEL", 0x8u},
      {"LBS_OWNERDRAWFIXED", 0x10u}, {"LBS_OWNERDRAWVARIABLE", 0x20u}, {"LBS_HASSTRINGS", 0x40u},
      {"LBS_USETABSTOPS", 0x80u}, {"LBS_NOINTEGRALHEIGHT", 0x100u}, {"LBS_MULTICOLUMN", 0x200u},
      {"LBS_WANTKEYBOARDINPUT", 0x400u}, {"LBS_EXTENDEDSEL", 0x800u}, {"LBS_DISABLENOSCROLL", 0x1000u},
      {"LBS_NODATA", 0x2000u}, {"LBS_NOSEL", 0x4000u}, {"CBS_SIMPLE", 0x1u}, {"CBS_DROPDOWN", 0x2u},
      {"CBS_DROPDOWNLIST", 0x3u}, {"CBS_OWNERDRAWFIXED", 0x10u}, {"CBS_OWNERDRAWVARIABLE", 0x20u},
      {"CBS_AUTOHSCROLL", 0x40u}, {"CBS_SORT", 0x100u}, {"CBS_HASSTRINGS", 0x200u},
      {"CBS_NOINTEGRALHEIGHT", 0x400u},
      // list view, tree view, header
      {"LVS_ICON", 0x0u}, {"LVS_REPORT", 0x1u}, {"LVS_SMALLICON", 0x2u}, {"LVS_LIST", 0x3u},
      {"LVS_SINGLESEL", 0x4u}, {"LVS_SHOWSELALWAYS", 0x8u}, {"LVS_SORTASCENDING", 0x10u},
      {"LVS_SORTDESCENDING", 0x20u}, {"LVS_SHAREIMAGELISTS", 0x40u}, {"LVS_NOLABELWRAP", 0x80u},
      {"LVS_AUTOARRANGE", 0x100u}, {"LVS_EDITLABELS", 0x200u}, {"LVS_OWNERDRAWFIXED", 0x400u},
      {"LVS_ALIGNLEFT", 0x800u}, {"LVS_OWNERDATA", 0x1000u}, {"LVS_NOSCROLL", 0x2000u},
      {"LVS_NOCOLUMNHEADER", 0x4000u}, {"LVS_NOSORTHEADER", 0x8000u}, {"TVS_HASBUTTONS", 0x1u},
      {"TVS_HASLINES", 0x2u}, {"TVS_LINESATROOT", 0x4u}, {"TVS_EDITLABELS", 0x8u},
      {"TVS_DISABLEDRAGDROP", 0x10u}, {"TVS_SHOWSELALWAYS", 0x20u}, {"TVS_RTLREADING", 0x40u},
      {"TVS_NOTOOLTIPS", 0x80u}, {"TVS_CHECKBOXES", 0x100u}, {"TVS_TRACKSELECT", 0x200u},
      {"TVS_SINGLEEXPAND", 0x400u}, {"TVS_INFOTIP", 0x800u}, {"TVS_FULLROWSELECT", 0x1000u},
      {"TVS_NOSCROLL", 0x2000u}, {"TVS_NONEVENHEIGHT", 0x4000u}, {"HDS_BUTTONS", 0x2u}, {"HDS_HOTTRACK", 0x4u},
      // progress, up-down, tab, date picker, month calendar, animation, link
      {"PBS_SMOOTH", 0x1u}, {"PBS_VERTICAL", 0x4u}, {"UDS_WRAP", 0x1u}, {"UDS_SETBUDDYINT", 0x2u},
      {"UDS_ALIGNRIGHT", 0x4u}, {"UDS_ALIGNLEFT", 0x8u}, {"UDS_AUTOBUDDY", 0x10u}, {"UDS_ARROWKEYS", 0x20u},
      {"UDS_HORZ", 0x40u}, {"UDS_NOTHOUSANDS", 0x80u}, {"UDS_HOTTRACK", 0x100u}, {"TCS_BOTTOM", 0x2u},
      {"TCS_MULTILINE", 0x200u}, {"TCS_BUTTONS", 0x100u}, {"TCS_FIXEDWIDTH", 0x400u}, {"TCS_FOCUSNEVER", 0x8000u},
      {"TCS_TOOLTIPS", 0x4000u}, {"DTS_UPDOWN", 0x1u}, {"DTS_SHOWNONE", 0x2u}, {"DTS_SHORTDATEFORMAT", 0x0u},
      {"DTS_LONGDATEFORMAT", 0x4u}, {"DTS_TIMEFORMAT", 0x9u}, {"DTS_APPCANPARSE", 0x10u},
      {"DTS_RIGHTALIGN", 0x20u}, {"MCS_DAYSTATE", 0x1u}, {"MCS_MULTISELECT", 0x2u}, {"MCS_WEEKNUMBERS", 0x4u},
      {"MCS_NOTODAYCIRCLE", 0x8u}, {"MCS_NOTODAY", 0x10u}, {"ACS_CENTER", 0x1u}, {"ACS_TRANSPARENT", 0x2u},
      {"ACS_AUTOPLAY", 0x4u}, {"ACS_TIMER", 0x8u}, {"LWS_TRANSPARENT", 0x1u},
      // extended
      {"WS_EX_DLGMODALFRAME", 0x1u}, {"WS_EX_NOPARENTNOTIFY", 0x4u}, {"WS_EX_TOPMOST", 0x8u},
      {"WS_EX_ACCEPTFILES", 0x10u}, {"WS_EX_TRANSPARENT", 0x20u}, {"WS_EX_TOOLWINDOW", 0x80u},
      {"WS_EX_WINDOWEDGE", 0x100u}, {"WS_EX_CLIENTEDGE", 0x200u}, {"WS_EX_CONTEXTHELP", 0x400u},
      {"WS_EX_CONTROLPARENT", 0x10000u}, {"WS_EX_STATICEDGE", 0x20000u}, {"WS_EX_APPWINDOW", 0x40000u}};
  return names;
}

// The standard window classes a form may name in "winClass".
const std::set<std::string>& StandardClasses() {
  // The lookup is exact, including the case of the letters. A class that is not listed here needs
  // a CLASS line in the manifest.
  static const std::set<std::string> classes = {
      "Button",          "Static",           "Edit",          "ComboBox",         "ComboBoxEx32",
      "ListBox",         "SysListView32",    "SysTreeView32", "SysHeader32",      "msctls_progress32",
      "msctls_updown32", "msctls_trackbar32", "SysTabControl32", "SysDateTimePick32", "SysMonthCal32",
      "SysLink",         "SysAnimate32",     "RichEdit20W",   "ToolbarWindow32",  "msctls_statusbar32",
      "ReBarWindow32",   "tooltips_class32", "AtlAxWin",      "#32770"};
  return classes;
}

// The part after the last '/'. A path without one is returned whole.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Raises only a to z and leaves other letters alone. Page resources are named this way, so
// Index.html and INDEX.HTML from two folders are the same resource and the second one is refused.
std::u16string Upper(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

// Reads a decimal number from 1 to max: no sign, no blanks, no hex. Ten digits at most cannot
// overflow stoull. As the range is tested after the assignment, *value counts only when the result
// is true.
bool ParseUnsigned(const std::string& s, unsigned long long max, unsigned long long* value) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoull(s);
  return *value >= 1 && *value <= max;
}

// ---- .ui reading

std::string Attr(xmlNode* node, const char* name) {
  // libxml2 returns an allocated copy that the caller has to free, so it is copied into a string
  // and released at once. A missing attribute and an empty one both give an empty string.
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

// Accepts null and non-element nodes and answers false for them. That lets the loops here walk
// over the whitespace text nodes between the elements of a form without further tests.
bool Is(xmlNode* node, const char* name) {
  return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The first direct child element of that name, or null. Null in gives null out, so calls can be
// nested, as in Content(Child(font, "family")), without checking each step.
xmlNode* Child(xmlNode* node, const char* name) {
  for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
    if (Is(c, name)) return c;
  return nullptr;
}

// The text of a node and everything below it, with entities resolved; empty for null. The string
// from libxml2 is an allocated copy and is freed here.
std::string Content(xmlNode* node) {
  if (!node) return "";
  xmlChar* v = xmlNodeGetContent(node);
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

// The value element of a widget's property of the given name, or null.
xmlNode* Property(xmlNode* widget, const char* name) {
  // Only direct children are looked at, so a property of a control inside the widget is never
  // taken for the widget's own. In <property name="text"><string>OK</string></property> the result
  // is the <string> element; the inner loop skips the whitespace before it.
  for (xmlNode* c = widget->children; c; c = c->next)
    if (Is(c, "property") && Attr(c, "name") == name) {
      for (xmlNode* v = c->children; v; v = v->next)
        if (v->type == XML_ELEMENT_NODE) return v;
    }
  return nullptr;
}

// The fallback counts only when the property is absent. If it is there, any content but exactly
// "true" is false.
bool BoolProperty(xmlNode* widget, const char* name, bool fallback) {
  xmlNode* v = Property(widget, name);
  return v ? Content(v) == "true" : fallback;
}

// A property that is missing and one that is empty both give an empty text.
std::u16string TextProperty(xmlNode* widget, const char* name) {
  return kel::Utf8ToUtf16(Content(Property(widget, name)));
}

// Reads one form file into a DialogForm. The reader holds only what all steps need, the path for
// messages and the window classes admitted by the manifest; the results go through the parameters.
// Read opens the document, ReadDoc takes the dialog itself, ReadWidget the controls, and TabOrder
// rearranges them at the end.
struct FormReader {
  std::string path;
  std::set<std::string> ownClasses;

  bool Fail(const std::string& what) const { return resgen::Fail(path + ": " + what); }

  // Reads a required whole number, which may be negative because -1 is a valid control id. Text
  // after the digits is an error, so "12px" fails. The range is left to the caller, and *value is
  // written only on success.
  bool Number(xmlNode* widget, const char* prop, const std::string& name, long long* value) const {
    xmlNode* v = Property(widget, prop);
    if (!v) return Fail("widget '" + name + "' has no " + prop);
    std::string s = Content(v);
    char* end = nullptr;
    long long n = std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end) return Fail("widget '" + name + "' has a bad " + prop + " '" + s + "'");
    *value = n;
    return true;
  }

  // Requires a <rect> in "geometry". A missing or non-numeric part of it counts as 0, as atoi
  // gives. The position is relative to the parent widget; ReadWidget adds the parent's offset.
  bool Geometry(xmlNode* widget, const std::string& name, int32_t* x, int32_t* y, int32_t* cx, int32_t* cy) const {
    xmlNode* rect = Property(widget, "geometry");
    if (!rect || !Is(rect, "rect")) return Fail("widget '" + name + "' has no absolute geometry");
    *x = std::atoi(Content(Child(rect, "x")).c_str());
    *y = std::atoi(Content(Child(rect, "y")).c_str());
    *cx = std::atoi(Content(Child(rect, "width")).c_str());
    *cy = std::atoi(Content(Child(rect, "height")).c_str());
    return true;
  }

  // Applies "winStyle"-like text: names joined by '|' or blanks, "NOT X" clears X.
  bool Styles(xmlNode* widget, const char* prop, const std::string& what, uint32_t* style) const {
    // No such property means no change: the style given by the Qt class stays.
    xmlNode* v = Property(widget, prop);
    if (!v) return true;
    std::string s = Content(v);
    for (char& c : s)
      if (c == '|' || c == ',' || c == '\t' || c == '\n') c = ' ';
    std::istringstream words(s);
    std::string word;
    // Set by NOT and valid for the next name only: "NOT WS_TABSTOP WS_BORDER" clears the first
    // style and sets the second.
    bool clear = false;
    while (words >> word) {
      if (word == "NOT") {
        clear = true;
        continue;
      }
      uint32_t bits = 0;
      auto it = StyleNames().find(word);
      if (it != StyleNames().end()) {
        // Besides names, a number of 0x and up to eight hex digits is taken, which always fits the
        // 32 bits of a style.
        bits = it->second;
      } else if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') &&
                 word.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos && word.size() <= 10) {
        bits = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
      } else {
        return Fail(what + ": unknown style '" + word + "'");
      }
      if (!clear && word.rfind("BS_", 0) == 0 && bits <= 0xFu) {
        // A button's type is a number in the low four bits, not a flag: the name
        // replaces the type its Qt class gave (BS_AUTO3STATE over a check box's
        // BS_AUTOCHECKBOX would otherwise add up to BS_GROUPBOX).
        *style = (*style & ~0xFu) | bits;
        continue;
      }
      *style = clear ? (*style & ~bits) : (*style | bits);
      clear = false;
    }
    return true;
  }

  // The Win32 class and base style of a Qt class; false when unknown.
  bool ClassOf(xmlNode* w, const std::string& qt, std::u16string* cls, uint32_t* style, bool* radio) const {
    // The base of every control made from a Qt class. To this each branch adds WS_TABSTOP for
    // controls that take part in tabbing; radio buttons, group boxes, labels, lines, progress bars
    // and plain frames do not get it and need it in "winStyle" if wanted. The small numbers are
    // the class's own styles, listed by name in StyleNames.
    const uint32_t child = WS_CHILD_ | WS_VISIBLE_;
    *radio = false;
    if (qt == "QPushButton" || qt == "QToolButton" || qt == "QCommandLinkButton") {
      *cls = u"Button";
      *style = child | WS_TABSTOP_ | (BoolProperty(w, "default", false) ? 0x1u : 0x0u);
    } else if (qt == "QCheckBox") {
      *cls = u"Button";
      *style = child | WS_TABSTOP_ | (BoolProperty(w, "tristate", false) ? 0x6u : 0x3u);
    } else if (qt == "QRadioButton") {
      *cls = u"Button";
      *style = child | 0x9u;
      *radio = true;
    } else if (qt == "QGroupBox") {
      *cls = u"Button";
      *style = child | 0x7u;
    } else if (qt == "QLabel") {
      *cls = u"Static";
      // The property holds names such as "Qt::AlignRight|Qt::AlignVCenter", so it is searched for
      // parts. AlignVCenter contains neither AlignHCenter nor AlignCenter, so vertical centring
      // alone leaves the text at the left. When several match, right wins.
      std::string align = Content(Property(w, "alignment"));
      *style = child | (align.find("AlignRight") != std::string::npos    ? 0x2u
                        : align.find("AlignHCenter") != std::string::npos ? 0x1u
                        : align.find("AlignCenter") != std::string::npos  ? 0x1u
                                                                          : 0x0u);
    } else if (qt == "Line") {
      *cls = u"Static";
      *style = child | (Content(Property(w, "orientation")).find("Vertical") != std::string::npos ? 0x11u : 0x10u);
    } else if (qt == "QLineEdit") {
      *cls = u"Edit";
      *style = child | WS_TABSTOP_ | WS_BORDER_ | 0x80u;
      // 0x20 is ES_PASSWORD. The search is for a part of the name, so the echo mode
      // PasswordEchoOnEdit gets it as well.
      if (Content(Property(w, "echoMode")).find("Password") != std::string::npos) *style |= 0x20u;
      if (BoolProperty(w, "readOnly", false)) *style |= 0x800u;
    } else if (qt == "QPlainTextEdit" || qt == "QTextEdit") {
      *cls = u"Edit";
      *style = child | WS_TABSTOP_ | WS_BORDER_ | WS_VSCROLL_ | 0x4u | 0x40u | 0x1000u;
      // 0x800 is ES_READONLY, as for a line edit. A read-only field keeps its tab stop.
      if (BoolProperty(w, "readOnly", false)) *style |= 0x800u;
    } else if (qt == "QComboBox" || qt == "QFontComboBox") {
      *cls = u"ComboBox";
      *style = child | WS_TABSTOP_ | WS_VSCROLL_ | (BoolProperty(w, "editable", false) ? 0x2u : 0x3u);
    } else if (qt == "QListWidget" || qt == "QListView") {
      *cls = u"ListBox";
      *style = child | WS_TABSTOP_ | WS_BORDER_ | WS_VSCROLL_ | 0x1u;
    } else if (qt == "QTreeWidget" || qt == "QTreeView") {
      *cls = u"SysTreeView32";
      *style = child | WS_TABSTOP_ | WS_BORDER_ | 0x1u | 0x2u | 0x4u | 0x20u;
    } else if (qt == "QTableWidget" || qt == "QTableView") {
      *cls = u"SysListView32";
      *style = child | WS_TABSTOP_ | WS_BORDER_ | 0x1u | 0x8u;
    } else if (qt == "QProgressBar") {
      *cls = u"msctls_progress32";
      *style = child | WS_BORDER_;
    } else if (qt == "QTabWidget" || qt == "QTabBar") {
      *cls = u"SysTabControl32";
      *style = child | WS_TABSTOP_;
    } else if (qt == "QDateEdit" || qt == "QDateTimeEdit" || qt == "QTimeEdit") {
      *cls = u"SysDateTimePick32";
      *style = child | WS_TABSTOP_ | (qt == "QTimeEdit" ? 0x9u : 0x0u);
    } else if (qt == "QCalendarWidget") {
      *cls = u"SysMonthCal32";
      *style = child | WS_TABSTOP_;
    } else if (qt == "QSlider") {
      *cls = u"msctls_trackbar32";
      *style = child | WS_TABSTOP_;
    } else if (qt == "QFrame" || qt == "QWidget") {
      *cls = u"Static";
      *style = child;
    } else {
      // The caller makes the message, which suggests a winClass. By then *radio is false, but the
      // class and style have not been set.
      return false;
    }
    return true;
  }

  // Adds one widget and then, by recursion, those inside it. dx and dy are the parent's origin in
  // dialog coordinates: a radio button at (5,15) in a group box at (10,20) is stored at (15,35).
  // "radios" runs parallel to form.items and says for each item whether it is a radio button,
  // which the grouping below needs.
  bool ReadWidget(xmlNode* w, int32_t dx, int32_t dy, DialogForm& form, std::vector<bool>& radios) const {
    std::string qt = Attr(w, "class"), name = Attr(w, "name");
    int32_t x, y, cx, cy;
    if (!Geometry(w, name, &x, &y, &cx, &cy)) return false;
    bool container = qt == "QGroupBox" || qt == "QWidget" || qt == "QFrame";
    bool hasChildren = Child(w, "widget") != nullptr;
    // Widgets in a layout are not direct children in the file but sit inside <layout> and <item>
    // elements. The loop below would not find them, and they would be missing from the dialog
    // without a message.
    if (Child(w, "layout")) return Fail("widget '" + name + "' uses a layout; forms place controls by geometry");
    if (hasChildren && !container) return Fail("widget '" + name + "' (" + qt + ") cannot hold controls");
    // A plain container without an id only places its children.
    bool emit = !(hasChildren && qt != "QGroupBox" && !Property(w, "ctrlId"));
    // A plain container left out here needs no id. One without controls inside is taken as a
    // control in its own right, so it fails when "ctrlId" is missing.
    if (emit) {
      long long id = 0;
      if (!Number(w, "ctrlId", name, &id)) return false;
      // Zero is refused, and so is every negative number but -1. -1 is stored as 0xFFFF, its
      // 16-bit form.
      if (id < -1 || id > 0xFFFF || id == 0) return Fail("widget '" + name + "' has control id " + std::to_string(id) +
                                                          " out of range (-1, 1..65535)");
      DialogItem item;
      item.id = id == -1 ? 0xFFFFu : static_cast<uint32_t>(id);
      item.name = name;
      bool radio = false;
      xmlNode* winClass = Property(w, "winClass");
      std::string what = "control " + std::to_string(id) + " ('" + name + "')";
      // With a winClass the Qt class no longer decides: the style starts as a visible child,
      // without a tab stop or a button type, and the rest must come from "winStyle". "radio" stays
      // false too, so such a control starts a group even if its style makes it a radio button.
      if (winClass) {
        std::string cls = Content(winClass);
        if (!StandardClasses().count(cls) && !ownClasses.count(cls))
          return Fail(what + ": unknown winClass '" + cls + "'");
        item.className = kel::Utf8ToUtf16(cls);
        item.style = WS_CHILD_ | WS_VISIBLE_;
      } else if (!ClassOf(w, qt, &item.className, &item.style, &radio)) {
        return Fail(what + ": unknown class '" + qt + "' (give it a winClass)");
      }
      // A group box keeps its text in "title". Other widgets use "text", and when that is empty
      // "plainText", which multi-line edits have.
      item.text = qt == "QGroupBox" ? TextProperty(w, "title") : TextProperty(w, "text");
      if (item.text.empty()) item.text = TextProperty(w, "plainText");
      if (!BoolProperty(w, "enabled", true)) item.style |= WS_DISABLED_;
      if (!BoolProperty(w, "visible", true)) item.style &= ~WS_VISIBLE_;
      // In radio buttons A, B, C followed by a button OK, A starts the group, B and C stay in it,
      // and OK starts the next one and so ends theirs. This goes by the order in the form, before
      // TabOrder moves anything.
      if (!(radio && !radios.empty() && radios.back())) item.style |= WS_GROUP_;
      // Applied last, so the form's own styles override all that was derived above; "NOT WS_GROUP"
      // or "NOT WS_VISIBLE" would have no effect if it came earlier.
      if (!Styles(w, "winStyle", what, &item.style) || !Styles(w, "winExStyle", what, &item.exStyle)) return false;
      item.x = x + dx;
      item.y = y + dy;
      item.cx = cx;
      item.cy = cy;
      // Ids must differ within the whole dialog, nested containers included, because the items of
      // all levels are in one list. 0xFFFF, the id of plain labels, may repeat.
      for (const DialogItem& other : form.items)
        if (other.id == item.id && item.id != 0xFFFFu)
          return Fail("duplicate control id " + std::to_string(id) + " ('" + other.name + "' and '" + name + "')");
      // Both lists grow together, one entry each; the grouping test for the next control looks at
      // radios.back().
      form.items.push_back(std::move(item));
      radios.push_back(radio);
    }
    // The children are read whether or not the container itself became an item, and its position
    // is added in both cases. They come after it in the template.
    for (xmlNode* c = w->children; c; c = c->next)
      if (Is(c, "widget") && !ReadWidget(c, dx + x, dy + y, form, radios)) return false;
    return true;
  }

  // Loads the file and passes it on. The options keep libxml2 off the network and stop its own
  // messages, so a bad file gives one line from this tool. ReadDoc is separate because it returns
  // early in many places; this way the document is freed after each of them.
  bool Read(DialogForm& form) const {
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return Fail("not a readable form");
    bool ok = ReadDoc(xmlDocGetRootElement(doc), form);
    xmlFreeDoc(doc);
    return ok;
  }

  bool ReadDoc(xmlNode* root, DialogForm& form) const {
    // A document without a root element arrives as null, which Is answers with false, so it ends
    // in the same message.
    xmlNode* top = Is(root, "ui") ? Child(root, "widget") : nullptr;
    if (!top) return Fail("no top widget");
    std::string qt = Attr(top, "class"), name = Attr(top, "name");
    long long id = 0;
    if (!Number(top, "ctrlId", name, &id)) return false;
    // A dialog needs an id of its own, so unlike for a control -1 is not accepted.
    if (id < 1 || id > 0xFFFF) return Fail("dialog id " + std::to_string(id) + " out of range (1..65535)");
    form.id = static_cast<uint32_t>(id);
    form.path = path;
    int32_t x, y;
    // Only the size of the top widget is used. Its position in the designer is read and dropped.
    if (!Geometry(top, name, &x, &y, &form.cx, &form.cy)) return false;
    if (qt == "QDialog") {
      form.style = WS_POPUP_ | WS_CAPTION_ | WS_SYSMENU_ | DS_MODALFRAME_ | DS_SETFONT_;
    } else if (qt == "QWidget") {
      // A child dialog has no frame or caption of its own. WS_CHILD and DS_CONTROL let it sit
      // inside another dialog, with its controls part of that dialog's tabbing.
      form.style = WS_CHILD_ | DS_CONTROL_ | DS_SETFONT_;
    } else {
      return Fail("dialog " + std::to_string(id) + ": the top widget is a QDialog or a QWidget, not " + qt);
    }
    std::string what = "dialog " + std::to_string(id);
    if (!Styles(top, "winStyle", what, &form.style) || !Styles(top, "winExStyle", what, &form.exStyle)) return false;
    form.caption = TextProperty(top, "windowTitle");
    // Without a font the fields keep the defaults of DialogForm. The dialog style carries
    // DS_SETFONT in both cases.
    if (xmlNode* font = Property(top, "font")) {
      form.fontFace = kel::Utf8ToUtf16(Content(Child(font, "family")));
      form.fontPoint = std::atoi(Content(Child(font, "pointsize")).c_str());
    }
    std::vector<bool> radios;
    // The offset starts at 0,0 because the top widget's client area is the origin of the template.
    for (xmlNode* c = top->children; c; c = c->next)
      if (Is(c, "widget") && !ReadWidget(c, 0, 0, form, radios)) return false;
    // ReadWidget makes this test for the controls only, so the top widget needs its own.
    if (Child(top, "layout")) return Fail(what + " uses a layout; forms place controls by geometry");
    // Comes last, since it rearranges the finished item list. The <tabstops> element belongs to
    // the root, not to the top widget.
    return TabOrder(root, form);
  }

  // The widgets named in <tabstops> take the places those widgets hold, in tab order.
  bool TabOrder(xmlNode* root, DialogForm& form) const {
    xmlNode* stops = Child(root, "tabstops");
    if (!stops) return true;
    // The positions that the listed controls hold now, and copies of those controls in tab order.
    // Controls that are not listed are in neither and keep their places.
    std::vector<size_t> slots;
    std::vector<DialogItem> ordered;
    std::set<std::string> seen;
    for (xmlNode* s = stops->children; s; s = s->next) {
      if (!Is(s, "tabstop")) continue;
      std::string name = Content(s);
      auto it = std::find_if(form.items.begin(), form.items.end(), [&](const DialogItem& i) { return i.name == name; });
      // Also the result for a container that was not emitted, as it never became an item.
      if (it == form.items.end()) return Fail("tab stop '" + name + "' names no control");
      if (!seen.insert(name).second) return Fail("tab stop '" + name + "' is listed twice");
      slots.push_back(static_cast<size_t>(it - form.items.begin()));
      // A copy and not a move: the list is still searched by name for the following stops, and the
      // loop below overwrites these places.
      ordered.push_back(*it);
    }
    std::sort(slots.begin(), slots.end());
    // With items A, B, C, D and the tab stops C, A, the slots are 2 and 0, sorted 0 and 2. C goes
    // to 0 and A to 2, which gives C, B, A, D.
    for (size_t i = 0; i < slots.size(); ++i) form.items[slots[i]] = ordered[i];
    return true;
  }
};

// Writes the bytes as decimal numbers for an array initializer, 24 to a line. The comma after the
// last one is allowed in C++.
std::string Bytes(const std::string& data) {
  std::string out;
  char buf[8];
  for (size_t i = 0; i < data.size(); ++i) {
    // The cast matters where char is signed: the first byte of a PNG file, 0x89, would otherwise
    // be negative and print as a huge number instead of 137.
    std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned char>(data[i]));
    out += buf;
    if (i % 24 == 23) out += "\n";
  }
  return out;
}

// Appends 16 bits with the low byte first, whatever the byte order of the building machine: 0x0110
// becomes 10 01.
void AppendWord(std::string& bytes, unsigned value) {
  bytes.push_back(static_cast<char>(value & 0xFF));
  bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// A toolbar text into the toolbar resource's bytes; false (with the message given)
// on a line it does not know.
bool CompileToolBar(const std::string& path, const std::string& text, std::string* bytes) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Zero means that no size line has been seen, as ParseUnsigned never accepts 0. A later size
  // line replaces an earlier one.
  unsigned long long width = 0, height = 0;
  std::vector<unsigned> items;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word, a, b, extra;
    if (!(words >> word)) continue;
    // Words that are not there leave their strings empty. The conditions below use this to demand
    // the exact number of words on each kind of line.
    words >> a >> b >> extra;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    unsigned long long id = 0;
    if (word == "size" && ParseUnsigned(a, 256, &width) && ParseUnsigned(b, 256, &height) && width && height &&
        extra.empty()) {
      continue;
    } else if (word == "button" && ParseUnsigned(a, 0xFFFF, &id) && id != 0 && b.empty()) {
      items.push_back(static_cast<unsigned>(id));
    } else if (word == "separator" && a.empty()) {
      // A separator is stored as command 0, which no button can have.
      items.push_back(0);
    } else {
      return Fail(where + "expected \"size <width> <height>\", \"button <id>\" or \"separator\"");
    }
  }
  if (!width || !height) return Fail(path + ": no \"size <width> <height>\" line");
  bytes->clear();
  // Four words of header, then one per item: version 1, width, height and the number of items.
  // "size 16 15", "button 100" and "separator" give the words 1, 16, 15, 2, 100, 0, twelve bytes
  // in all.
  AppendWord(*bytes, 1);
  AppendWord(*bytes, static_cast<unsigned>(width));
  AppendWord(*bytes, static_cast<unsigned>(height));
  AppendWord(*bytes, static_cast<unsigned>(items.size()));
  for (unsigned item : items) AppendWord(*bytes, item);
  return true;
}

}  // namespace

// Reads the files of one kind and appends them to "out", which main shares between all kinds. The
// name of a file gives its identity: pages go by their file name, all others by the number before
// the extension.
bool ReadDataFiles(DataKind kind, const std::vector<std::string>& paths, std::vector<DataFile>& out) {
  for (const std::string& path : paths) {
    DataFile f;
    f.path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string base = BaseName(path);
    if (kind == DataKind::Html) {
      f.type = kRtHtml;
      f.name = Upper(kel::Utf8ToUtf16(base));
    } else if (kind == DataKind::ToolBar) {
      size_t dot = base.rfind('.');
      unsigned long long id = 0;
      if (dot == std::string::npos || base.substr(dot) != ".txt" || !ParseUnsigned(base.substr(0, dot), 0xFFFF, &id))
        return Fail(path + ": expected a file named <id>.txt (id 1..65535)");
      f.id = static_cast<uint32_t>(id);
      f.type = kRtToolBar;
      // The text goes in as a copy because the compiled bytes are written back to the same
      // f.bytes.
      if (!CompileToolBar(path, std::string(f.bytes), &f.bytes)) return false;
    } else {
      const char* ext = kind == DataKind::Animation ? ".gif" : ".png";
      size_t dot = base.rfind('.');
      unsigned long long id = 0;
      if (dot == std::string::npos || base.substr(dot) != ext || !ParseUnsigned(base.substr(0, dot), 0xFFFF, &id))
        return Fail(path + ": expected a file named <id>" + ext + " (id 1..65535)");
      f.id = static_cast<uint32_t>(id);
      // Checks the content and not just the extension. "GIF8" is common to GIF87a and GIF89a; for
      // PNG all eight signature bytes must match. A file shorter than that simply compares as
      // different.
      bool signature = kind == DataKind::Animation ? f.bytes.compare(0, 4, "GIF8") == 0
                                                   : f.bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
      if (!signature) return Fail(path + ": not a " + (kind == DataKind::Animation ? "GIF" : "PNG") + " file");
      if (kind == DataKind::Bitmap) f.type = kRtBitmap;
      if (kind == DataKind::Icon) f.type = kRtGroupIcon;
      if (kind == DataKind::Animation) f.typeName = u"GIF";
    }
    // Type and identity together must be unique: bitmap 5 and icon 5 can exist side by side, but
    // 5.png from two folders cannot serve as bitmaps. Pages have no id, so the message names the
    // file instead.
    for (const DataFile& other : out)
      if (other.type == f.type && other.typeName == f.typeName && other.id == f.id && other.name == f.name)
        return Fail(path + ": resource " + (f.id ? std::to_string(f.id) : base) + " is already defined by " +
                    other.path);
    out.push_back(std::move(f));
  }
  return true;
}

// Writes an array per file and then the table over them, tied together by the index i. An empty
// file gets a single 0 so that the array is valid C++, while its table entry still says 0 bytes.
void WriteData(std::ostringstream& src, const std::vector<DataFile>& files) {
  for (size_t i = 0; i < files.size(); ++i)
    src << "const unsigned char d" << i << "[] = {\n" << Bytes(files[i].bytes) << (files[i].bytes.empty() ? "0" : "")
        << "};\n";
  // Without files there is no kData; main writes nullptr in its place.
  if (files.empty()) return;
  src << "const ResDataEntry kData[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const DataFile& f = files[i];
    // A missing type name or resource name becomes nullptr, so a reader can tell which of the
    // number and the name applies.
    src << "    {" << f.type << "u, " << (f.typeName.empty() ? "nullptr" : "u\"" + Literal(f.typeName) + "\"") << ", "
        << f.id << "u, " << (f.name.empty() ? "nullptr" : "u\"" + Literal(f.name) + "\"") << ", " << f.bytes.size()
        << "u, d" << i << "},\n";
  }
  src << "};\n";
}

// Works in three steps: it reads the manifest, reads the forms, and checks that each dialog and
// control the manifest lists exists. The manifest is first because its CLASS lines, wherever they
// stand in it, must be known before a form is read. Forms and controls it does not mention are no
// error.
bool ReadDialogs(const std::string& manifest, const std::vector<std::string>& forms, std::vector<DialogForm>& out) {
  struct Expect {
    uint32_t dialog;
    std::vector<uint32_t> controls;
    std::string where;
  };
  std::vector<Expect> expected;
  std::set<std::string> ownClasses;
  std::ifstream in(manifest, std::ios::binary);
  if (!in) return Fail("cannot read " + manifest);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string where = manifest + ":" + std::to_string(number);
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "CLASS") {
      std::string cls;
      if (!(words >> cls)) return Fail(where + ": expected CLASS <name>");
      ownClasses.insert(cls);
      continue;
    }
    // The colon must touch the dialog id: "101: 5 6" is read, "101 : 5 6" is refused.
    if (first.empty() || first.back() != ':') return Fail(where + ": expected <dialog id>: <control id>...");
    Expect e;
    e.where = where;
    unsigned long long v = 0;
    if (!ParseUnsigned(first.substr(0, first.size() - 1), 0xFFFF, &v)) return Fail(where + ": bad dialog id");
    e.dialog = static_cast<uint32_t>(v);
    std::string word;
    while (words >> word) {
      if (word == "-1") {
        // The same value ReadWidget stores for -1, so this asks for at least one control with the
        // static id.
        e.controls.push_back(0xFFFF);
        continue;
      }
      if (!ParseUnsigned(word, 0xFFFF, &v)) return Fail(where + ": bad control id '" + word + "'");
      e.controls.push_back(static_cast<uint32_t>(v));
    }
    expected.push_back(std::move(e));
  }
  // Sets up libxml2 once, before the first form is parsed.
  xmlInitParser();
  for (const std::string& path : forms) {
    FormReader reader{path, ownClasses};
    DialogForm form;
    if (!reader.Read(form)) return false;
    // Dialog ids must be unique over all forms; the message names both files.
    for (const DialogForm& other : out)
      if (other.id == form.id)
        return Fail(path + ": dialog id " + std::to_string(form.id) + " is already defined by " + other.path);
    out.push_back(std::move(form));
  }
  // Runs when all forms are read, so neither the order of the manifest lines nor that of the forms
  // matters. The first missing dialog or control ends the build.
  for (const Expect& e : expected) {
    auto form = std::find_if(out.begin(), out.end(), [&](const DialogForm& f) { return f.id == e.dialog; });
    if (form == out.end()) return Fail(e.where + ": no form defines dialog " + std::to_string(e.dialog));
    for (uint32_t c : e.controls)
      if (std::none_of(form->items.begin(), form->items.end(), [&](const DialogItem& i) { return i.id == c; }))
        return Fail(e.where + ": dialog " + std::to_string(e.dialog) + " (" + form->path + ") has no control " +
                    std::to_string(c));
  }
  // Sorting by id makes the output independent of the order of the forms on the command line.
  // WriteDialogs numbers the item arrays in this order.
  std::sort(out.begin(), out.end(), [](const DialogForm& a, const DialogForm& b) { return a.id < b.id; });
  return true;
}

// Writes an item array per dialog and then the table of dialogs, linked by the index i. Styles are
// written in hex and all other numbers in decimal; as the stream remembers its base, std::dec has
// to follow each pair of styles, or the coordinates would come out in hex.
void WriteDialogs(std::ostringstream& src, const std::vector<DialogForm>& forms) {
  for (size_t i = 0; i < forms.size(); ++i) {
    src << "const ResDialogItem g" << i << "[] = {\n";
    for (const DialogItem& it : forms[i].items)
      src << "    {" << it.id << "u, u\"" << Literal(it.className) << "\", u\"" << Literal(it.text) << "\", 0x" << std::hex
          << it.style << "u, 0x" << it.exStyle << std::dec << "u, " << it.x << ", " << it.y << ", " << it.cx << ", "
          << it.cy << "},\n";
    // A dialog without controls gets one blank row to make the array valid; the count of 0 in its
    // kDialogs entry keeps the row from being used.
    if (forms[i].items.empty()) src << "    {0u, u\"\", u\"\", 0u, 0u, 0, 0, 0, 0},\n";
    src << "};\n";
  }
  if (forms.empty()) return;
  src << "const ResDialogEntry kDialogs[] = {\n";
  for (size_t i = 0; i < forms.size(); ++i) {
    const DialogForm& f = forms[i];
    src << "    {" << f.id << "u, 0x" << std::hex << f.style << "u, 0x" << f.exStyle << std::dec << "u, " << f.x << ", "
        << f.y << ", " << f.cx << ", " << f.cy << ", u\"" << Literal(f.caption) << "\", u\"" << Literal(f.fontFace)
        << "\", " << f.fontPoint << ", " << f.items.size() << "u, g" << i << "},\n";
  }
  src << "};\n";
}

}  // namespace resgen

// The tables a resource library exports, each a symbol pointing at a header with
// entries sorted by id: ResStringTable (texts), ResMenuTable (menus), ResAccelTable
// (accelerator tables), ResDataTable (bitmaps, icons, animations, HTML pages) and
// ResDialogTable (dialog templates). The resource build generates them; the module
// layer (LoadStringW, LoadMenuW, LoadAcceleratorsW, FindResourceW, the dialog
// functions) reads them. Plain data, so the library needs no code of ours. A library
// without some kind of resource exports an empty table for it.
#pragma once

#include <cstdint>

struct ResStringEntry {
  uint32_t id;
  uint32_t length;       // characters, without the terminator
  const char16_t* text;  // zero-terminated
};

struct ResStringTableHeader {
  uint32_t version;  // kResStringTableVersion
  uint32_t count;
  const ResStringEntry* entries;  // ascending ids, no duplicates
};

constexpr uint32_t kResStringTableVersion = 1;
#define RES_STRING_TABLE_SYMBOL "ResStringTable"

// One item of a menu, in pre-order: an item with MF_POPUP is followed by the items
// of its submenu (children of them, each again followed by its own).
struct ResMenuItem {
  uint32_t flags;     // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_MENUBREAK,
                      // MF_MENUBARBREAK, MF_DEFAULT, MFT_RADIOCHECK
  uint32_t id;        // the command id (0 for separators and submenus)
  uint32_t children;  // with MF_POPUP: the number of items directly in its submenu
  const char16_t* text;  // zero-terminated; empty for separators
};

struct ResMenuEntry {
  uint32_t id;
  uint32_t count;  // items directly in the menu bar
  uint32_t total;  // all items of items[]
  const ResMenuItem* items;
};

struct ResMenuTableHeader {
  uint32_t version;  // kResMenuTableVersion
  uint32_t count;
  const ResMenuEntry* entries;  // ascending ids, no duplicates
};

constexpr uint32_t kResMenuTableVersion = 1;
#define RES_MENU_TABLE_SYMBOL "ResMenuTable"

struct ResAccelItem {
  uint16_t fVirt;  // FVIRTKEY, FSHIFT, FCONTROL, FALT, FNOINVERT
  uint16_t key;
  uint16_t cmd;
};

struct ResAccelEntry {
  uint32_t id;
  uint32_t count;
  const ResAccelItem* items;
};

struct ResAccelTableHeader {
  uint32_t version;  // kResAccelTableVersion
  uint32_t count;
  const ResAccelEntry* entries;  // ascending ids, no duplicates
};

constexpr uint32_t kResAccelTableVersion = 1;
#define RES_ACCEL_TABLE_SYMBOL "ResAccelTable"

// Raw resources by type and id or name (FindResourceW, LoadResource, SizeofResource):
// bitmaps (RT_BITMAP) and icons (RT_GROUP_ICON) as PNG files, animations (type name
// "GIF") as GIF files, HTML pages (RT_HTML) by file name. A numbered type has
// typeName null; a named resource has id 0 and its name in upper case (resource
// names compare without case).
struct ResDataEntry {
  uint32_t type;              // RT_BITMAP, RT_GROUP_ICON, RT_HTML; 0 with a typeName
  const char16_t* typeName;   // upper case, or null
  uint32_t id;                // 0 with a name
  const char16_t* name;       // upper case, or null
  uint32_t size;
  const unsigned char* data;  // the file's bytes
};

struct ResDataTableHeader {
  uint32_t version;  // kResDataTableVersion
  uint32_t count;
  const ResDataEntry* entries;
};

constexpr uint32_t kResDataTableVersion = 1;
#define RES_DATA_TABLE_SYMBOL "ResDataTable"

// Dialog templates, compiled from Designer forms: geometry in pixels of the dialog's
// client area, children in template order (which is also the tab order).
struct ResDialogItem {
  uint32_t id;                  // control id (0xFFFF: IDC_STATIC)
  const char16_t* className;    // the Win32 class the control is created with
  const char16_t* text;         // initial window text
  uint32_t style;               // WS_CHILD | WS_VISIBLE included
  uint32_t exStyle;
  int32_t x, y, cx, cy;
};

struct ResDialogEntry {
  uint32_t id;
  uint32_t style;
  uint32_t exStyle;
  int32_t x, y, cx, cy;         // cx, cy: the client size
  const char16_t* caption;
  const char16_t* fontFace;     // DS_SETFONT's face, empty for the dialog font
  int32_t fontPoint;
  uint32_t count;
  const ResDialogItem* items;
};

struct ResDialogTableHeader {
  uint32_t version;  // kResDialogTableVersion
  uint32_t count;
  const ResDialogEntry* entries;  // ascending ids, no duplicates
};

constexpr uint32_t kResDialogTableVersion = 1;
#define RES_DIALOG_TABLE_SYMBOL "ResDialogTable"

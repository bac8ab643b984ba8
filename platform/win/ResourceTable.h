// The tables a resource library exports, each a symbol pointing at a header with
// entries sorted by id: ResStringTable (texts), ResMenuTable (menus) and
// ResAccelTable (accelerator tables). The resource build generates them; the module
// layer (LoadStringW, LoadMenuW, LoadAcceleratorsW) reads them. Plain data, so the
// library needs no code of ours. A library without menus or accelerators exports
// empty tables.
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

// Registry settings of the system. All per-user settings live under the application key
// HKEY_CURRENT_USER\Software\Kelmir Ltd\Kelmir, divided into sections (subkeys; a section
// may hold backslashes for deeper keys, "" is the application key itself). Readers and
// writers create every missing key on the way; a missing or unreadable value reads as
// the default. Strings are REG_SZ with their terminating zero, numbers REG_DWORD.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/text/CString.h"

// The application key below HKEY_CURRENT_USER, and its part below "Software".
#define KELMIR_APP_KEY u"Software\\Kelmir Ltd\\Kelmir"
#define KELMIR_APP_COMPANY_PRODUCT u"Kelmir Ltd\\Kelmir"

CString ReadAppString(LPCWSTR section, LPCWSTR value, LPCWSTR def = nullptr);
int WriteAppString(LPCWSTR section, LPCWSTR value, LPCWSTR text);
// Any stored value of up to 4 bytes is taken as the number.
LONG ReadAppLong(LPCWSTR section, LPCWSTR value, LONG def);
int WriteAppLong(LPCWSTR section, LPCWSTR value, LONG number);
// Deletes the value (not the section); 1 on success.
int DeleteAppKey(LPCWSTR section, LPCWSTR value);

// An open registry key, closed by the destructor.
class MRegKey {
 public:
  MRegKey() = default;
  ~MRegKey() { CloseKey(); }
  MRegKey(const MRegKey&) = delete;
  MRegKey& operator=(const MRegKey&) = delete;

  // Closes any open key; opens or creates root\keyPath (\subKey when given) with rights to
  // read, create subkeys and set values.
  bool OpenKey(LPCWSTR keyPath, LPCWSTR subKey = nullptr, HKEY root = HKEY_CURRENT_USER);
  // Opens root\"software" (which must exist), then opens or creates the company and
  // product path and the section below it with the same rights.
  bool OpenAppKey(LPCWSTR companyProduct, LPCWSTR section, HKEY root = HKEY_CURRENT_USER);
  void CloseKey();
  UINT GetInt(LPCWSTR value, UINT def) const;
  CString GetString(LPCWSTR value, LPCWSTR def = nullptr) const;
  bool WriteString(LPCWSTR value, LPCWSTR text);
  bool WriteInt(LPCWSTR value, UINT number);
  HKEY GetKey() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};

// Deletes parent\name with all its subkeys; 0 on success, also when there is nothing to
// delete; else the system error code.
LONG RecursiveDeleteKey(HKEY parent, LPCWSTR name);

// One row of a registration table; a table ends with a row whose root is null.
struct DOREGSTRUCT {
  HKEY hRootKey;
  LPCWSTR lpszSubKey;     // printf format with one %s
  LPCWSTR lpszValueName;  // null: the key's default value
  LPCWSTR lpszData;       // null: an empty text
};

// Writes each row's value (at most 260 characters) under its key path formatted with text;
// false as soon as a key cannot be created (the rows before it stay written).
bool RegistryCreate(const DOREGSTRUCT* table, LPCWSTR text);

// The registry form of an interface id: braces, upper-case hexadecimal, 38 characters.
CString StringFromIID(REFIID iid);

// A window's normal (restored) rectangle.
struct MWindowRect {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

class MRegSetting {
 public:
  // Stores the rectangle and the maximized state in section "Initial" as
  // "[left,top,right,bottom,maximized]".
  static bool SetWindowPos(const MWindowRect& normal, bool maximized, LPCWSTR valueName);
  // Reads the rectangle from "Initial"/valueName (the default text when the value is
  // missing or unreadable); maximized, when given, is true exactly when the fifth number
  // is 1.
  static MWindowRect GetWindowPos(LPCWSTR valueName, LPCWSTR def, bool* maximized = nullptr);
  // "Options"/"SyncDbInstance"; when that is empty, this computer's host name.
  static CString SyncDBInstance();
};

namespace OSVer {
enum OSVerType {
  osUnknown = 0,
  osNT4 = 2,
  osNT50 = 4,
  osNT51 = 8,
  osNT52 = 16,
  os95 = 32,
  os98 = 64,
  osMe = 128,
};
// The kind of Windows that runs: never one of the table here, so 0.
OSVerType GetOSVersion();
// Writes a system information report (UTF-16 text) into a new temporary ".txt" file and
// returns its path.
CString GenerateSysInfo32File();
}  // namespace OSVer

// Per-dialog settings of the dialog base: section "Dialogs\<template id>" of the
// application key.
class MDialogSettings {
 public:
  explicit MDialogSettings(UINT templateId) : m_templateId(templateId) {}
  CString GetSection() const;
  bool SaveSetting(LPCWSTR name, LPCWSTR text) const;
  bool SaveSetting(LPCWSTR name, LONG number) const;
  CString ReadSetting(LPCWSTR name, LPCWSTR def = nullptr) const;
  LONG ReadSettingL(LPCWSTR name, LONG def) const;

 private:
  UINT m_templateId;
};

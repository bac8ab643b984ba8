// The shell's "new document" templates: the file types that the ShellNew keys of the
// registry offer (under HKEY_CLASSES_ROOT, else HKEY_LOCAL_MACHINE\SOFTWARE\Classes),
// each with its display name, its icon and how a new file of it is made (empty,
// from data, or copied from a template file). The new-document dialog offers them and
// creates the file.
#pragma once

#include <string>
#include <vector>

#include "kelmirshare/foundation/ShellUtils.h"
#include "platform/registry/Registry.h"
#include "platform/text/CString.h"

class CShellNewMenu {
 public:
  struct CItem {
    CString extension;  // with its dot, as the key under the classes root is named
    CString typeName;   // the document type's display name
    KelmirIcon::CIcon icon;
    // The bytes of a new file made from the template's "Data" value: a binary value as
    // it stands, a text value in the ANSI code page (up to its first zero character).
    std::string data;
    CString fileName;   // the template file ("FileName")
    CString command;    // "Command"
    CString className;  // the extension key's default value

    // Type name followed by extension: the default name of a new file.
    CString GetDefFName() const;
    // With replace: the path's folder, its name without extension and the item's
    // extension. Without: the path unchanged when its extension is the item's (with
    // regard to case), else the path with the item's extension appended.
    CString SetExtension(const CString& path, bool replace) const;
    // Creates the new file at path (which receives the item's extension first). An
    // existing file shows message 1032 and answers false. A template file is copied
    // from the Windows folder's "ShellNew" folder, else from the user's templates
    // folder (never over an existing file); otherwise a new file gets the data.
    bool CreateFileW(CString& path) const;
  };

  // An owned registry key; copying and assigning hand the key over.
  class MRegKey {
   public:
    MRegKey() = default;
    MRegKey(MRegKey& other);
    MRegKey& operator=(MRegKey& other);
    ~MRegKey();
    // Opens key\subKey; on success replaces (and closes) the held key, on failure keeps
    // it. Answers the registry error.
    LONG Open(HKEY key, LPCWSTR subKey, REGSAM access = KEY_READ);
    // A text value (null name: the default value) of at most 260 characters: 0 and the
    // text, or the registry error and an empty text.
    LONG QueryValue(CString& out, LPCWSTR name) const;
    HKEY Get() const { return m_hKey; }
    operator HKEY() const { return m_hKey; }  // NOLINT(google-explicit-constructor)

   private:
    void Close();
    HKEY m_hKey = nullptr;
  };

  CShellNewMenu() = default;
  CShellNewMenu(const CShellNewMenu&) = default;
  CShellNewMenu& operator=(const CShellNewMenu&) = default;
  virtual ~CShellNewMenu() = default;

  // The templates, loaded on first use (the registry's, else the desktop's): sorted so that the list ends with the Word
  // types, before them the Excel types, before those the others in descending order.
  operator const std::vector<CItem>&();  // NOLINT(google-explicit-constructor)
  // The first item of that extension (compared without case), or null.
  const CItem* FindByExt(LPCWSTR extension);

 protected:
  void Load();
  void Load(HKEY root);
  bool ReadName(HKEY root, const MRegKey& extKey, CItem& item);
  bool ReadIcon(HKEY root, const MRegKey& extKey, CItem& item);
  bool ReadTemplate(const MRegKey& templateKey, CItem& item);
  // The kinds of new file this desktop offers where neither classes root registers a
  // template (a desktop registers none there): each file of the user's templates
  // folder, under its name without extension and copied from there; an empty text
  // document; and the OpenDocument text, spreadsheet and presentation where LibreOffice
  // can make them, which the new-item dialog then offers to create with it.
  void LoadDesktopKinds();

 private:
  std::vector<CItem> m_items;
};

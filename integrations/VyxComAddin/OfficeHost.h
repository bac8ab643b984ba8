// What the Office add-in needs of the program that holds the document (a word
// processor, a spreadsheet, a presentation program): the active document's file and
// its saving, closing and reopening. The LibreOffice bridge answers it over its
// helper's pipe; the tests answer it with a fake.
#pragma once

#include "platform/text/CString.h"

namespace OfficeAddin {

class IOfficeHost {
 public:
  virtual ~IOfficeHost() = default;

  // The active document's full path; empty without an active document or for one
  // never saved. With check, also empty when no file of that name exists.
  virtual CString ActiveDocPath(bool check) = 0;
  // The extension (with its dot) of the active document's own format, as the host's
  // filter for it names it (".odt", ".ods", ".docx"...); empty when unknown.
  virtual CString DocumentExtension() = 0;
  // True when the active document has no unsaved changes.
  virtual bool IsSaved() = 0;
  // Saves the document into its file, then closes it.
  virtual void SaveAndClose() = 0;
  // Closes the document (called only for one without unsaved changes).
  virtual void CloseOnly() = 0;
  // Saves the active document under the path in its own format; false when that
  // failed (the host reports why).
  virtual bool SaveActiveAs(const CString& path) = 0;
  // Opens the file as the active document; false when it could not be opened.
  virtual bool OpenDocument(const CString& path) = 0;
};

}  // namespace OfficeAddin

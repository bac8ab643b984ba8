// Document types of the search library: which filter reads a document.
#pragma once

enum DOCTYPE : int {
  DOCTYPE_NONE = 0,        // extension not in the type map
  DOCTYPE_UNKNOWN = 1,     // contents not recognised
  DOCTYPE_TEXT = 2,
  DOCTYPE_WORD = 3,
  DOCTYPE_EXCEL = 4,
  DOCTYPE_PPT = 5,
  DOCTYPE_HTML = 6,
  DOCTYPE_PDF = 7,
  DOCTYPE_RTF = 8,
  DOCTYPE_MP3 = 9,
  DOCTYPE_TEXTSTRING = 10,  // a plain text given in memory
  DOCTYPE_HTMLSTRING = 11,  // an HTML or XML text given in memory
  DOCTYPE_MHT = 12,
  DOCTYPE_ZIP = 13,
  DOCTYPE_SKIP = 14,
  DOCTYPE_OFFICEXML = 15,  // Office Open XML: .docx, .xlsx, .pptx
  DOCTYPE_OPENDOC = 16,    // OpenDocument: .odt, .ods, .odp and their templates
};

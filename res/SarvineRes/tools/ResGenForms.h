// The parts of ResGen that compile files other than texts: raw resources (bitmaps,
// icons, animations, HTML pages) and dialog forms.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace resgen {

// Writes "ResGen: <message>" to standard error; false.
bool Fail(const std::string& message);
// The text as the body of a u"" literal.
std::string Literal(const std::u16string& s);

// One file taken whole as a resource.
struct DataFile {
  uint32_t type = 0;         // RT_ number, 0 with typeName
  std::u16string typeName;   // upper case
  uint32_t id = 0;           // 0 with name
  std::u16string name;       // upper case
  std::string bytes;
  std::string path;
};

enum class DataKind { Bitmap, Icon, Animation, Html, ToolBar };

// Reads files of one kind: bitmaps and icons are "<id>.png", animations "<id>.gif"
// (checked by signature), HTML pages are named by their file name, toolbars are
// "<id>.txt" texts compiled into the toolbar resource's bytes (RT_TOOLBAR: version 1,
// image width and height, item count, the items' command ids, 0 a separator), from
// lines "size <width> <height>", "button <id>" and "separator" ('#' starts a comment). A second file of
// the same type and id or name fails.
bool ReadDataFiles(DataKind kind, const std::vector<std::string>& paths, std::vector<DataFile>& out);
void WriteData(std::ostringstream& src, const std::vector<DataFile>& files);

struct DialogItem {
  uint32_t id = 0;
  std::u16string className;
  std::u16string text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::string name;  // the form's widget name, for messages
};

struct DialogForm {
  uint32_t id = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string caption;
  std::u16string fontFace;
  int32_t fontPoint = 0;
  std::vector<DialogItem> items;
  std::string path;
};

// Reads the manifest (ids the code relies on, window classes of its own) and the
// forms; fails naming file and id on a duplicate id, an unknown class or style, or a
// manifest id that a form lacks.
bool ReadDialogs(const std::string& manifest, const std::vector<std::string>& forms, std::vector<DialogForm>& out);
void WriteDialogs(std::ostringstream& src, const std::vector<DialogForm>& forms);

}  // namespace resgen

// What the shell tells about files: their type name, attributes and icon
// (SHGetFileInfoW), the system image list of file-type icons, and icons taken from
// files (ExtractIconExW).
//
// No pixels are decoded here: an icon handle is an identity, either a file and an
// index in it (as an icon location names it) or the freedesktop icon names of a file
// type (the shared MIME database's icon and generic icon, for the icon theme). The
// window layer draws them. Icon handles are owned: DestroyIcon frees one, CopyIcon
// makes another of the same identity. A shared icon (the system's own) outlives
// DestroyIcon, as the platform's shared icons do.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/ShellFolder.h"
#include "platform/win/WinTypes.h"

#ifndef FILE_ATTRIBUTE_READONLY
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif

struct SHFILEINFOW {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  WCHAR szDisplayName[MAX_PATH];
  WCHAR szTypeName[80];
};

#define SHGFI_LARGEICON 0x000000u
#define SHGFI_SMALLICON 0x000001u
#define SHGFI_USEFILEATTRIBUTES 0x000010u
#define SHGFI_ICON 0x000100u
#define SHGFI_DISPLAYNAME 0x000200u
#define SHGFI_TYPENAME 0x000400u
#define SHGFI_ATTRIBUTES 0x000800u
#define SHGFI_SYSICONINDEX 0x004000u

// Fills what the flags ask for about the file or folder at path (either separator).
// With SHGFI_USEFILEATTRIBUTES the file is not looked at: its name and the given
// attributes (FILE_ATTRIBUTE_DIRECTORY or not) decide. The type name is the class's
// name from HKEY_CLASSES_ROOT (extension key, then class key), else the shell's own
// name of its shortcut kinds ("Internet Shortcut", "Shortcut", "Channel Shortcut" for a
// channel folder, "File Folder"), else the MIME database's. With SHGFI_SYSICONINDEX
// the answer is the system image list (small or large by SHGFI_SMALLICON) and iIcon
// the index of the kind's icon in it; otherwise nonzero on success. 0 when a file that
// must be looked at does not exist.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo, UINT flags);

// Image lists (the system image list: one image per kind of file, in the order asked;
// other lists are answered by the window layer).
#define ILD_NORMAL 0x0000u
#define ILD_TRANSPARENT 0x0001u
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
int ImageList_GetImageCount(HIMAGELIST list);

// Icons of a file: icon index (negative: the icon of that resource id) of the file.
// With index -1 and no output, the number of icons the file holds (1 for an existing
// file: its kind decides what an index means when it is drawn); otherwise the number
// of handles filled (at most one large and one small). 0 when the file is missing.
UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT icons);
HICON CopyIcon(HICON icon);
BOOL DestroyIcon(HICON icon);

namespace kel::shell {

struct IconSource {
  std::u16string file;                  // a file and an index in it, or
  int index = 0;
  std::vector<std::string> themeNames;  // freedesktop icon names, most specific first, or
  int width = 0;                        // pixels: width x height values 0xAARRGGBB,
  int height = 0;                       // top-down, not premultiplied
  std::vector<uint32_t> pixels;
  bool shared = false;  // a system icon (LoadIconW): DestroyIcon leaves it alive
};
// A new owned icon of that identity (or those pixels).
HICON CreateIconFromSource(IconSource source);
// Image lists other than the system image list are kept by the window layer, which
// answers these two calls for them.
struct ImageListHooks {
  HICON (*getIcon)(HIMAGELIST list, int index, UINT flags) = nullptr;
  int (*getImageCount)(HIMAGELIST list) = nullptr;
};
void SetImageListHooks(const ImageListHooks& hooks);
// True for the two handles of the system image list.
bool IsSystemImageList(HIMAGELIST list);
// The size of the icons of a system image list handle: 16 for the small list, 32 for
// the large one (0 for any other list).
int SystemImageListIconSize(HIMAGELIST list);
// The identity of a live icon handle; false for a destroyed or unknown one.
bool GetIconSource(HICON icon, IconSource* source);
// How many icon handles are alive (each DestroyIcon takes one away).
size_t LiveIconCount();
// How many times SHGetFileInfoW has been called in this process.
unsigned FileInfoQueryCount();

}  // namespace kel::shell

// The icons of articles in the lists, trees and views: the image by article type, the
// folder images, the sharing image with its overlay flags, the master-location image
// and the type tooltips; the image list of state and animation icons.
//
// Image numbers are indexes in the shared 16 x 16 list-view list
// (KelmirGUIPrimitives::GetImlListView) unless another list is named. Overlay flags sit
// above the low 24 bits of an image number; the list windows draw them.
#pragma once

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "kelmirshare/foundation/ShellUtils.h"

namespace QelDataMan {
class MArticleEx;
}

// State and animation icons (bitmap 328, 16 x 16, white transparent).
class CKelmirStateIml : public MImageListT<1> {
 public:
  enum {
    Icon_SyncFirst = 0,
    Icon_SyncLast = 2,
    Icon_Simple = 4,
    Icon_BusyFirst = 4,
    Icon_BusyLast = 6,
    Icon_LocalSyncFirst = 7,
    Icon_LocalSyncLast = 10,
    Icon_Error = 11,
  };
  CKelmirStateIml();
};

class CArticleIcon {
 public:
  // Overlay flags added to image numbers.
  enum : long {
    OverlayOnHold = 0x1000000,
    OverlayOrdered = 0x2000000,
    OverlayOrphan = 0x4000000,
    OverlayShortcut = 0x10000000,
  };

  // The image of the article's type; a folder's is 2 when simple, else its first
  // folder image; -1 for a type without image.
  static int GetImage(QelDataMan::MArticleEx& article, bool simple);
  // The folder's image and selected image (inbox, query folder, shared, plain).
  static void GetFolderIcons(QelDataMan::MArticleEx& article, int* image, int* selImage);
  static int GetFolderIcons(QelDataMan::MArticleEx& article);
  // The tooltip of the type (the one table of ArticlesToolTip).
  static CString GetArtTypeTip(long type);
  static CString GetArtTypeTip(const QelDataMan::MArticleEx& article);
  // The simple image with the type's tooltip; shortcuts get their overlay flag.
  static CMLImage GetImageTip(QelDataMan::MArticleEx& article);
  // The sharing image with its overlay flags; onSwitch -1 takes theme setting 34.
  static long GetPublishImage(QelDataMan::MArticleEx& article, long onSwitch = -1);
  // Image 21 with tooltip 2057 for a locally mastered article, else an empty image.
  static CMLImage GetMasterLocImage(QelDataMan::MArticleEx& article);
};

// The system image list of small icons that a list box registered under *index.
class CArticleIconsEntitiesWnd {
 public:
  explicit CArticleIconsEntitiesWnd(long& index) : m_index(index) {}
  CShellImageList& GetShellIml() { return m_shell; }
  // A document's file-type icon from the system list (enabled only while its file
  // exists and has no newer server version), else CArticleIcon::GetImageTip.
  CMLImage GetArtImage(QelDataMan::MArticleEx& article);

 private:
  CShellImageList m_shell;
  long& m_index;
};

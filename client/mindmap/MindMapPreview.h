// The mind map's print preview: a child window of the control (class
// "MM_PrintPreview", text "Preview window") with a toolbar (previous and next page,
// print, page setup, close), a status bar in simple mode ("Page %d of %d") and the
// page view between them. Printing, page setup and closing go to the control as
// MMN_PREVIEWPRINT, MMN_PREVIEWSETUP and MMN_PREVIEWCLOSE.
#pragma once

#include "platform/atl/AtlWin.h"
#include "platform/wtl/AtlPrint.h"
#include "platform/wtl/BarWrappers.h"

constexpr UINT MMN_PREVIEWPRINT = 1124;
constexpr UINT MMN_PREVIEWCLOSE = 1125;
constexpr UINT MMN_PREVIEWSETUP = 1126;

// The preview's commands.
constexpr UINT ID_MINDMAP_PREVIEW_PREV = 34114;
constexpr UINT ID_MINDMAP_PREVIEW_NEXT = 34115;
constexpr UINT ID_MINDMAP_PREVIEW_PRINT = 34116;
constexpr UINT ID_MINDMAP_PREVIEW_CLOSE = 34117;
constexpr UINT ID_MINDMAP_PREVIEW_SETUP = 34118;

class CMindMapPreviewFrame : public ATL::CWindowImpl<CMindMapPreviewFrame> {
 public:
  DECLARE_WND_CLASS_EX(u"MM_PrintPreview", CS_HREDRAW | CS_VREDRAW, -1)

  WTL::CPrintPreviewWindow& Preview() { return m_preview; }
  WTL::CToolBarCtrl& ToolBar() { return m_toolbar; }
  WTL::CStatusBarCtrl& StatusBar() { return m_status; }
  // Shows "Page <current> of <count>".
  void UpdateStatus();

  BEGIN_MSG_MAP(CMindMapPreviewFrame)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  void Layout();

  WTL::CToolBarCtrl m_toolbar;
  WTL::CStatusBarCtrl m_status;
  WTL::CPrintPreviewWindow m_preview;
};

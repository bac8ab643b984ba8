// The multi-line list box: the owner-drawn list of every article list. A window of
// class "VYX_MultiLinesListBox" with two children, an owner-drawn LISTBOX holding the
// rows (each row's item data is its CItem) and a SysHeader32 holding the columns (each
// header item's parameter is its CHeaderItem). Rows have cells with images, a bold
// prefix and link-styled texts, an auto-preview part (text, HTML or a thumbnail of a
// local picture file) and a level indent; the control sorts on a header click, finds
// rows by typing, edits labels in place and tells its parent what the user did with
// the notifications 1225-1235 (message 1236 ends a label edit).
//
// Files: MultiLinesListBox.cpp (model, columns, rows, layout), MultiLinesListBoxDraw.cpp
// (measuring, drawing, sorting), MultiLinesListBoxInput.cpp (mouse, keys, tooltips,
// quick search, label editor, drag detection).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/atl/AtlWin.h"
#include "platform/gdi/ImageList.h"
#include "platform/gdi/OlePicture.h"
#include "platform/text/CString.h"
#include "platform/wtl/CtrlWrappers.h"

// One image in a cell.
class CMLImage {
 public:
  CMLImage() = default;
  // data -1 takes the image index; image list 0, enabled.
  CMLImage(int image, long data, const CString& text = CString());
  CMLImage(int image, const CString& text, int imageList, bool enabled);
  void clear();
  bool IsEmpty() const { return m_image == -1 && m_data == -1; }

  // The two ints side by side: a row holds one or more of these in each image cell.
  int m_image = -1;
  int m_imageList = 0;
  long m_data = -1;
  CString m_text;
  bool m_enabled = true;
};

class CMLImages : public std::vector<CMLImage> {
 public:
  CMLImages() = default;
  explicit CMLImages(int blanks);
  CMLImages(int blanks, const CMLImage& image);
  CMLImages(const CMLImage& a, const CMLImage& b);
  void AddBlankImage(int n);
  // The first image with this data, or null.
  const CMLImage* FindImageByData(long data) const;
};

class CMultiLinesListBoxDrag;

class CMultiLinesListBoxImpl : public ATL::CWindowImpl<CMultiLinesListBoxImpl> {
 public:
  // Class-wide colours (read when the library loads) and fonts (made by the first
  // control that handles a settings change; kept until the process ends).
  static COLORREF m_DefClrBackGorund;
  static COLORREF m_DefClrText;
  static HFONT m_fontHeader;
  static HFONT m_fontListBox;
  static HFONT m_fontListBoxBold;
  static HFONT m_fontListBoxItalic;
  static HFONT m_fontListBoxUnderline;
  static HFONT m_fontListBoxItBld;

  // Notification codes to the parent (WM_NOTIFY) and the end-of-edit message.
  enum {
    MLN_GETTOOLTIP = 1225,
    MLN_LBUTTONDOWN = 1226,
    MLN_LDBLCLK = 1227,
    MLN_BEGINDRAG = 1228,
    MLN_RBUTTONUP = 1231,
    MLN_RDBLCLK = 1232,
    MLN_SELCHANGE = 1233,
    MLN_BEGINLABELEDIT = 1234,
    MLN_ENDLABELEDIT = 1235,
    WM_ENDLABELEDIT = WM_USER + 212,  // 1236
  };
  // Internal style bits.
  enum { IS_INACTIVESEL = 1, IS_FITCOLUMNS = 2 };
  // Column type bits beside the header format bits.
  enum { CT_RIGHT = 0x0001, CT_CENTER = 0x0002, CT_IMAGES = 0x0800, CT_TEXT = 0x4000, CT_FIXED = 0x10000 };
  enum SortType { SortAsc = 2, SortDesc = 4 };
  static constexpr UINT_PTR kQuickSearchTimer = 101;
  static constexpr UINT_PTR kListToolId = 13;
  static constexpr UINT_PTR kHeaderToolId = 14;

  class CMultiLinesListBoxError {
   public:
    CMultiLinesListBoxError(const CString& message, long code = 0) : m_message(message), m_code(code) {}
    CString m_message;
    long m_code;
  };

  class CSort {
   public:
    bool IsSort() const { return (m_flags & 0x10) != 0; }
    bool IsSet() const { return m_column != -1; }
    void SetSort(bool on) { m_flags = on ? (m_flags | 0x10) : (m_flags & ~0x10); }
    void SetColumn(int column) {
      m_column = column;
      *this = SortAsc;
    }
    void ChangeDirection() { *this = (operator SortType() == SortAsc) ? SortDesc : SortAsc; }
    bool operator==(SortType type) const { return (m_flags & type) != 0; }
    CSort& operator=(SortType type) {
      m_flags = (m_flags & 0x10) | type;
      return *this;
    }
    operator SortType() const { return static_cast<SortType>(m_flags & ~0x10); }  // NOLINT
    int m_column = -1;
    int m_flags = 0x12;
  };

  class CHeaderItem {
   public:
    long m_type = 0;
    int m_width = 0;
    CString m_tooltip;
    CString m_name;
  };

  // A cell's text: UTF-16 in one allocation with its length in front (none when
  // empty), where a CString holds a shared string object and its characters apart.
  // Every row of a long list has its cells; a copy copies the characters.
  class CCellText {
   public:
    CCellText() = default;
    explicit CCellText(std::u16string_view text) { Assign(text); }
    CCellText(const CCellText& other) { Assign(other.View()); }
    CCellText& operator=(const CCellText& other) {
      if (this != &other) Assign(other.View());
      return *this;
    }
    CCellText(CCellText&&) noexcept = default;
    CCellText& operator=(CCellText&&) noexcept = default;
    CCellText& operator=(const CString& text) {
      Assign(text.View());
      return *this;
    }
    operator CString() const { return CString(View()); }  // NOLINT(google-explicit-constructor)
    std::u16string_view View() const;
    // The characters, ended by a zero.
    const char16_t* GetString() const { return m_chars ? m_chars.get() + kHead : u""; }
    int GetLength() const { return static_cast<int>(View().size()); }
    bool IsEmpty() const { return !m_chars; }
    friend bool operator==(const CCellText& a, const CString& b) { return a.View() == b.View(); }
    friend bool operator==(const CCellText& a, const char16_t* b) { return a.View() == std::u16string_view(b); }

   private:
    // The length, as two units, before the characters.
    static constexpr size_t kHead = 2;
    void Assign(std::u16string_view text);
    std::unique_ptr<char16_t[]> m_chars;
  };

  class CStyleText {
   public:
    CCellText m_text;
    COLORREF m_clrText = m_DefClrText;
    COLORREF m_clrBk = m_DefClrBackGorund;
  };

  // A cell: its images, text and value. The prefix, the second text and the link
  // style are set on few cells, so they live apart, made when first set: every row of
  // a long list has its cells, and most never have any of them.
  class CColumn : public CMLImages {
   public:
    enum Style { Plain = 0, Link = 1 };
    CColumn() = default;
    CColumn(const CColumn& other);
    CColumn& operator=(const CColumn& other);
    CColumn(CColumn&&) noexcept = default;
    CColumn& operator=(CColumn&&) noexcept = default;
    ~CColumn() = default;

    // The prefix drawn in bold before the text (empty, in the default colours, when
    // none was set); FindPrefix gives null when the cell has none of its rare parts.
    CStyleText GetPrefix() const;
    const CStyleText* FindPrefix() const { return m_extra ? &m_extra->prefix : nullptr; }
    void SetPrefix(const CStyleText& prefix);
    void ClearPrefix();
    // The second text, kept for the caller beside the text.
    CString GetText2() const { return m_extra ? m_extra->text2 : CString(); }
    void SetText2(const CString& text);
    // Plain, or Link (underlined, highlighted under the pointer): few cells are links.
    long GetStyle() const { return m_extra ? m_extra->style : long{Plain}; }
    void SetStyle(long style);

    CStyleText m_text;
    double m_number = 0;
    long m_long = 0;

   private:
    struct Extra {
      CStyleText prefix;
      CString text2;
      long style = Plain;
    };
    std::unique_ptr<Extra> m_extra;
  };

  // A row's own text as the row keeps it: UTF-8 in one allocation with its length in
  // front (none for an empty text). A UTF-16 unit that is half of no pair is kept as
  // its own three bytes, so that every text comes back exactly as it was given. A
  // long list keeps one of these per row: half the size of the UTF-16 text for the
  // common (Latin) texts, and no string object around it.
  class CRowText {
   public:
    CRowText() = default;
    explicit CRowText(std::u16string_view text) { Assign(text); }
    void Assign(std::u16string_view text);
    std::u16string Get() const;
    bool IsEmpty() const { return !m_bytes; }

   private:
    std::unique_ptr<char[]> m_bytes;
  };

  class CItem {
   public:
    enum { F_DISABLED = 1, F_BOLD = 2, F_ITALIC = 4, F_PREVIEW = 8, F_HTML = 0x10 };
    CItem(const CString& text, long data, const CString& tooltip, short level, COLORREF bk, bool preview);
    ~CItem();
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    void SetText(const CString& text);
    CString GetText() const { return CString(m_text.Get()); }
    // The text shown under the row's cells: the row's text without its empty and
    // blank lines, joined by line feeds. Made when asked (to measure or draw a shown
    // row), never kept: a row keeps its text once.
    CString GetPreviewText() const;
    // Whether that text has anything (the row's text a line that is not blank).
    bool HasPreviewText() const { return m_hasPreview; }
    // The row's tip, shown over its preview part.
    CString GetTooltip() const { return m_extra ? m_extra->tooltip : CString(); }
    void SetTooltip(const CString& tooltip);
    // The cell of the column, made (with the missing ones before it) when absent;
    // null for a negative column.
    CColumn* Cell(int column);
    const CColumn* FindCell(int column) const;
    bool HasCell(int column) const { return column >= 0 && column < static_cast<int>(m_cells.size()); }

    void SetItemValue(int column, const CString& text, const CString& text2 = CString());
    void SetItemValue(int column, double number, const CString& text);
    void SetItemValue(int column, double number);
    void SetItemValue(int column, long value, const CString& text);
    void SetItemValue(int column, const CMLImage& image);
    void SetItemValue(int column, const CMLImages& images);
    void SetItemValue(int column, const CString& text, const CMLImages& images);
    int AddImage(int column, const CMLImage& image);
    CString GetItemValue(int column);
    void GetItemValue(int column, CMLImage& image);
    bool RemoveImageByData(int column, long data);
    const CMLImage* FindImageByData(int column, long data);
    void SetBkColor(COLORREF colour) { m_bk = colour; }
    COLORREF GetBkColor() const { return m_bk; }
    void SetBkColor(int column, COLORREF colour);
    COLORREF GetBkColor(int column);
    void SetItemTextColor(int column, COLORREF colour);
    void SetItemTextPrfx(int column, const CStyleText& prefix);
    CStyleText GetTextPrfx(int column);
    bool IsTextPrfxSet(int column);
    void ClearTextPrfx(int column);
    void SetItemStyle(int column, long style);
    long GetItemStyle(int column);
    void SetColorTextPreview(COLORREF colour) { m_previewColour = colour; }
    COLORREF GetColorTextPreview() const { return m_previewColour; }

    // The thumbnail: loaded from the file on first use (a local path or file: URL;
    // other URLs are never fetched and leave the row without a picture).
    void SetThumbnailFile(const CString& path);
    const CString& GetThumbnailFile() const;
    LPPICTURE GetThumbnail();
    long GetThumbnailWidth() const { return m_extra ? m_extra->thumb.width : 0; }
    long GetThumbnailHeight() const { return m_extra ? m_extra->thumb.height : 0; }
    int GetThumbnailDrawWidth() const { return m_extra ? m_extra->thumb.drawWidth : 0; }
    int GetThumbnailDrawHeight() const { return m_extra ? m_extra->thumb.drawHeight : 0; }

    // True when this row sorts before the other (the stamped sort column).
    bool operator<=(const CItem& other) const;

    std::vector<CColumn> m_cells;
    long m_data = 0;
    CSort m_sort;
    int m_flags = 0;
    short m_level = 0;
    COLORREF m_bk;
    COLORREF m_previewColour = 0xFF0040;
    // The height the list box holds for the row, as last given to it (-1: not known,
    // or to be asked again; 0: left open, the list box asks for it when it needs it):
    // laying out again at the same heights asks nothing of the list box for such a row.
    int m_listHeight = -1;
    // The height of the preview text as last measured, for the width and the HTML
    // flag it was measured with (-1: not measured since the text changed).
    int m_textHeight = -1;
    int m_textWidth = -1;
    bool m_textHtml = false;

   private:
    // The picture file and, once loaded, the picture.
    struct Thumbnail {
      CString file;
      LPPICTURE picture = nullptr;
      bool tried = false;
      long width = 0;
      long height = 0;
      int drawWidth = 0;
      int drawHeight = 0;
    };
    // What few rows have: a tip, a picture (documents that are pictures, in preview
    // mode). Made when first set.
    struct Extra {
      CString tooltip;
      Thumbnail thumb;
    };
    Extra& Extras();
    void DropThumbnail();
    bool m_hasPreview = false;
    CRowText m_text;
    std::unique_ptr<Extra> m_extra;
  };

  struct CSelItem {
    int m_index = -1;
    long m_data = -1;
  };
  class CSelItems : public std::vector<CSelItem> {
   public:
    void GetCIDs(std::vector<long>& ids) const;
  };
  class CItemColNum {
   public:
    void Set(int item, int col) {
      m_item = item;
      m_col = col;
    }
    void Clear() { m_item = m_col = -1; }
    bool IsNull() const { return m_item == -1 || m_col == -1; }
    int GetItem() const { return m_item; }
    int GetCol() const { return m_col; }

   private:
    int m_item = -1;
    int m_col = -1;
  };

  struct NOTIFYPOSITION {
    int m_row = -1;
    int m_column = -1;
    int m_image = -1;
    long m_imageData = -1;
    bool m_preview = false;
    bool operator==(const NOTIFYPOSITION& o) const;
    bool operator!=(const NOTIFYPOSITION& o) const { return !(*this == o); }
  };
  struct NOTIFY {
    NMHDR hdr;
    NOTIFYPOSITION pos;
  };
  struct GETTOOLTIP {
    NMHDR hdr;
    NOTIFYPOSITION pos;
    CString text;
  };
  struct NOTIFY_LABEL_EDIT {
    NMHDR hdr;
    int row;
    int column;
    CString text;
  };

  static ATL::CWndClassInfo& GetWndClassInfo();

  CMultiLinesListBoxImpl();
  ~CMultiLinesListBoxImpl() override;

  // ---- creation and options
  void SetSingleSelMode() { m_listStyle &= ~static_cast<DWORD>(LBS_EXTENDEDSEL); }
  void SetFlatHeader() { m_headerStyle &= ~static_cast<DWORD>(HDS_BUTTONS); }
  DWORD GetIntStyle() const { return m_intStyle; }
  void ModifyIntStyle(DWORD set, DWORD clear) { m_intStyle = (m_intStyle & ~clear) | set; }
  void SetLevelColumn(int column) { m_levelColumn = column; }
  void SetPreviewBegin(int column) { m_previewBegin = column; }
  void SetPreviewIndent(long indent) { m_previewIndent = indent; }
  void SetMaxItemInPreview(int n) { m_maxPreview = n; }
  void SetQuickSearchColumn(int column) { m_qsColumn = column; }
  // Whether a title is being typed to find its row: a space typed now is part of it.
  bool IsQuickSearching() const { return !m_qsText.IsEmpty(); }
  void SetEmptyText(const CString& text) { m_emptyText = text; }
  const CString& GetEmptyText() const { return m_emptyText; }
  void ShowHeader(bool show);
  void SetBkColor(COLORREF colour);
  COLORREF GetBkColor() const { return m_clrBk; }
  void SetImageList(HIMAGELIST items, HIMAGELIST header);
  int AddImageList(HIMAGELIST list);
  BOOL EnableWindow(bool enable);
  void Invalidate();
  void InvalidateItem(int row);
  void UpdateLayout();
  void RecalcScrollBars();
  bool FitColumns();
  HWND GetListHwnd() const { return m_list.m_hWnd; }
  HWND GetHeaderHwnd() const { return m_header.m_hWnd; }
  HWND GetListToolTip() const { return m_listTip.m_hWnd; }
  HWND GetLabelEditor() const;
  int GetFirstLineHeight() const { return m_H; }
  int GetLineHeight() const { return m_L; }
  int GetTotalWidth() const { return m_W; }

  // ---- columns
  int AddColumn(const CString& title, long type, int width, int image = -1, const CString& tooltip = CString());
  int AddColumn(int titleId, long type, int width, int image = -1, const CString& tooltip = CString());
  int AddNamedColumn(const CString& name, const CString& title, long type);
  int AddNamedColumn(const CString& name, int titleId, long type);
  void DeleteColumn(int column);
  void DeleteAllColumns();
  int InsertColumn(int column, const CString& title, long type, int width);
  int GetColumnCount() const;
  void SetColumnWidth(int column, int width);
  void SetColumnOrigWidth(int column, int width);
  int GetColumnOrigWidth(int column) const;
  int GetColumnWidth(int column) const;
  void ModifyColumnType(int column, long set, long clear);
  CHeaderItem* GetColumn(int column) const;
  int ColumnHitTest(int x) const;
  int HeaderHiTest(POINT screen) const;

  // ---- rows
  // While one is open, rows added at the end are kept by this control alone and reach
  // the inner list box together, in one insertion, when the last one closes or before
  // the list box's next message, whoever sends it: a long list is filled without a
  // message per row. Nests.
  class CAppendRows {
   public:
    explicit CAppendRows(CMultiLinesListBoxImpl& list) : m_owner(list) { ++m_owner.m_appending; }
    ~CAppendRows() {
      if (--m_owner.m_appending == 0) m_owner._ListRows();
    }
    CAppendRows(const CAppendRows&) = delete;
    CAppendRows& operator=(const CAppendRows&) = delete;

   private:
    CMultiLinesListBoxImpl& m_owner;
  };
  // While one is open, the list is taken to stay scrolled as it was when it opened
  // (the work done meanwhile moves no row into or out of view): painting rows again
  // asks the inner list box for its first shown row once, not once per row. Nests.
  class CSteadyView {
   public:
    explicit CSteadyView(CMultiLinesListBoxImpl& list) : m_owner(list) { ++m_owner.m_steadyViews; }
    ~CSteadyView() {
      if (--m_owner.m_steadyViews == 0) m_owner.m_steadyTop = -1;
    }
    CSteadyView(const CSteadyView&) = delete;
    CSteadyView& operator=(const CSteadyView&) = delete;

   private:
    CMultiLinesListBoxImpl& m_owner;
  };
  int AddItem(const CString& text, long data, const CString& tooltip = CString());
  int AddItem(const CString& text, long data, short level);
  int InsertItem(int index, const CString& text, long data, const CString& tooltip);
  int InsertItem(int index, const CString& text);
  void RemoveItem(int row);
  void RemoveAllItems();
  void RemoveSubLevels(int row);
  void RemoveItemWithSubLevels(int row);
  bool GetAllSubLevels(int row, CSelItems& rows) const;
  int GetItemCount() const;
  CItem* GetItemP(int row) const;
  long GetItemData(int row) const;
  void SetItemData(int row, long data);
  int FindItemByData(long data) const;
  bool GetAllItems(std::vector<long>& ids) const;
  void SetItemText(int row, const CString& text, const CString& tooltip);
  CString GetItemText(int row) const;
  void SetItemLevel(int row, short level);
  short GetItemLevel(int row) const;
  void SetItemTextType(int row, bool bold, bool italic);
  void SetItemTextItalic(int row, bool italic);
  bool IsItemBold(int row) const;
  bool IsItemItalic(int row) const;
  void SetItemEnable(int row, bool enable);
  void SetPreviewHTML(int row, bool html);
  void SetItemThumbnailFile(int row, const CString& path);
  void SetPreviewMode(bool on);
  void SetPreviewMode(int row, bool on);
  bool IsPreviewMode() const { return m_previewMode; }
  bool IsPreviewMode(int row) const;

  // ---- cells
  void SetItemValue(int row, int column, const CString& text, const CString& text2 = CString());
  void SetItemValue(int row, int column, double number, const CString& text);
  void SetItemValue(int row, int column, double number);
  void SetItemValue(int row, int column, long value, const CString& text);
  void SetItemValue(int row, int column, const CMLImage& image);
  int AddImage(int row, int column, const CMLImage& image);
  CString GetItemValue(int row, int column) const;
  CColumn* GetImages(int row, int column) const;

  // ---- selection
  void SelectSingleItem(int row);
  void SelectItem(int row);
  void UnSelectItem(int row);
  void SelectItems(const std::vector<long>& ids);
  void SetCaret(int row);
  int GetSelCount() const;
  int GetSingleSelItem() const;
  long GetSingleSelItemData() const;
  bool IsItemSelect(int row) const;
  bool IsSingleSelMode() const;
  bool GetSelIetms(CSelItems& items) const;
  bool GetSelIetms(std::vector<long>& ids) const;
  void SendOnListboxSelChange();

  // ---- sorting
  void SetSort(int column) { _SetSort(column, SortAsc); }
  void SetSort(int column, SortType type) { _SetSort(column, type); }
  void SetSort(bool on) { m_sort.SetSort(on); }
  const CSort& GetSort() const { return m_sort; }
  bool ApplySort();
  void ClearSort();

  // ---- geometry and interaction
  bool HitTest(POINT pt, NOTIFYPOSITION& pos) const;
  void GetContextMenuPoint(LPARAM lParam, POINT& pt) const;
  void EditLabel(int row);
  virtual BOOL PreTranslateMessage(MSG* msg);

  BEGIN_MSG_MAP(CMultiLinesListBoxImpl)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_SETTINGCHANGE, OnSettingChange)
    MESSAGE_HANDLER(WM_NOTIFY, OnHeaderNotify)
    MESSAGE_HANDLER(WM_COMMAND, OnListCommand)
    MESSAGE_HANDLER(WM_CTLCOLORLISTBOX, OnCtlColorListBox)
    MESSAGE_HANDLER(WM_ENDLABELEDIT, OnEndLabelEdit)
    MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
    MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasureItem)
    MESSAGE_HANDLER(WM_COMPAREITEM, OnNothing)
    MESSAGE_HANDLER(WM_DELETEITEM, OnNothing)
    REFLECT_NOTIFICATIONS()
  ALT_MSG_MAP(1)
    MESSAGE_HANDLER(WM_SETFOCUS, OnListFocus)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnListFocus)
    MESSAGE_HANDLER(WM_PAINT, OnListPaint)
    MESSAGE_RANGE_HANDLER(WM_MOUSEMOVE, WM_MBUTTONDBLCLK, OnListMouse)
    MESSAGE_HANDLER(WM_MOUSEWHEEL, OnListWheel)
    MESSAGE_HANDLER(WM_MOUSELEAVE, OnListMouseLeave)
    MESSAGE_HANDLER(WM_SETCURSOR, OnListSetCursor)
    MESSAGE_HANDLER(WM_NOTIFY, OnListTipNotify)
    MESSAGE_HANDLER(WM_CHAR, OnListChar)
    MESSAGE_HANDLER(WM_TIMER, OnListTimer)
    MESSAGE_HANDLER(WM_VSCROLL, OnListVScroll)
  ALT_MSG_MAP(2)
    MESSAGE_RANGE_HANDLER(WM_MOUSEMOVE, WM_MBUTTONDBLCLK, OnHeaderMouse)
    MESSAGE_HANDLER(WM_NOTIFY, OnHeaderTipNotify)
  END_MSG_MAP()

 protected:
  // Draws one image of a cell (derived classes add overlays).
  virtual void DrawItemIcon(HIMAGELIST list, HDC dc, int image, int x, int y, UINT style);
  // The inner list got (true) or lost the keyboard.
  virtual void OnInnerFocus(bool gained) {}
  // Sorts the rows by the stamped sort state.
  virtual void ApplySortImpl();
  // Whether a cell text matches the quick-search text.
  virtual bool FindQSTitel(const CString& text);

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSettingChange(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnHeaderNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCtlColorListBox(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEndLabelEdit(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMeasureItem(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNothing(UINT, WPARAM, LPARAM, BOOL&) { return TRUE; }
  LRESULT OnListFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListMouse(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListWheel(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListTipNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListChar(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListVScroll(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnHeaderMouse(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnHeaderTipNotify(UINT, WPARAM, LPARAM, BOOL&);

  // Helpers shared by the three files.
  void _Init();
  void _SettingChange();
  bool _CalcColumnWidth();
  void _FitAfterResize(int column, int width);
  int _InsertRow(int index, CItem* item);
  // Puts the rows appended to m_rows alone (m_unlisted) into the list box.
  void _ListRows();
  // Sets the row's height in the list, or leaves it for the list to ask when the
  // row's text is still to be measured.
  void _CalcItemHeight(int row);
  int _CalcItemHeight(CItem* item);
  // Whether the row's height is known without measuring its text.
  bool _TextMeasured(const CItem* item) const;
  void _CalcStatItemHeight();
  void _RecalcItemsHeight();
  int _GetColumnLeft(const CItem* item, int column) const;
  int _GetImageLeft(const CItem* item, int column) const;
  int _IconWidth() const;
  int _IconHeight() const;
  HIMAGELIST _ImageList(int index) const;
  void _SetSort(int column, int type);
  void _SetHeaderSortImage(int column, int image);
  // Puts the rows back into the list in the order given (heights recomputed), scrolled
  // to the top, nothing selected, the caret on row 0.
  void _PutRowsInOrder(const std::vector<CItem*>& rows);
  void _DrawEmptyText(HDC dc);
  void _SetHotCell(int row, int column);
  void _UpdateListTip(POINT pt);
  RECT _PositionRect(const NOTIFYPOSITION& pos) const;
  LRESULT _Notify(UINT code, const NOTIFYPOSITION& pos);
  LRESULT _NotifyParent(NMHDR* hdr, UINT code);
  bool _HitTest(POINT pt, NOTIFYPOSITION& pos) const;
  bool _CursorHit(NOTIFYPOSITION& pos) const;
  bool _QuickSearch(char16_t ch);

  // The inner list's and the header's messages go to this class's own alternate maps
  // 1 and 2, whatever map a derived list declares: a derived map chains map 0 only, so
  // through the virtual call they were lost (clicks, double clicks, focus, keys).
  class COwnMaps : public ATL::CMessageMap {
   public:
    explicit COwnMaps(CMultiLinesListBoxImpl& owner) : m_owner(owner) {}
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override {
      // Whatever the inner list is asked, it answers with every row.
      if (dwMsgMapID == 1) m_owner._ListRows();
      return m_owner.CMultiLinesListBoxImpl::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }

   private:
    CMultiLinesListBoxImpl& m_owner;
  };
  COwnMaps m_ownMaps{*this};
  ATL::CContainedWindow m_list;
  ATL::CContainedWindow m_header;
  std::vector<RECT> m_columnRects;
  COLORREF m_clrBk;
  COLORREF m_clrDisabled = 0;
  COLORREF m_clrSelFocus = 0;
  COLORREF m_clrSelNoFocus = 0;
  COLORREF m_clrSelText = 0;
  HBRUSH m_brushBk = nullptr;
  std::vector<HIMAGELIST> m_imageLists;
  int m_H = 16;
  int m_L = 16;
  int m_W = 0;
  bool m_previewMode = true;
  long m_previewIndent = 30;
  int m_previewBegin = 0;
  bool m_empty = true;
  CString m_emptyText;
  bool m_showHeader = true;
  int m_levelColumn = 0;
  DWORD m_intStyle = 0;
  CMultiLinesListBoxDrag* m_drag;
  CSort m_sort;
  CString m_qsText;
  int m_qsColumn = -1;
  int m_maxPreview = 3;
  WTL::CToolTipCtrl m_listTip;
  WTL::CToolTipCtrl m_headerTip;
  NOTIFYPOSITION m_tipPos;
  bool m_tipPosSet = false;
  int m_headerTipColumn = -1;
  bool m_relayed = false;
  bool m_pendingSelect = false;
  CItemColNum m_hot;
  class CLabelEditor;
  CLabelEditor* m_editor = nullptr;
  DWORD m_listStyle = LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_EXTENDEDSEL;
  DWORD m_headerStyle = HDS_BUTTONS;
  POINT m_headerDown{-1, -1};
  bool m_trackingLeave = false;
  // The rows in the list box's order (the list box's item data), kept beside it so
  // that reading a row sends no message; and the first row of each item data for
  // the first m_indexedRows rows, rebuilt when rows moved or went, taking in rows
  // appended since when a row is next looked for.
  std::vector<CItem*> m_rows;
  mutable std::unordered_map<long, int> m_rowOfData;
  mutable size_t m_indexedRows = 0;
  mutable bool m_rowIndexValid = true;
  void _RowsMoved() { m_rowIndexValid = false; }
  // Open appends (CAppendRows), and the rows at the end of m_rows not yet in the list box.
  int m_appending = 0;
  int m_unlisted = 0;
  // Open steady views (CSteadyView), and the first shown row while one is open (-1:
  // not asked yet).
  int m_steadyViews = 0;
  int m_steadyTop = -1;
  // A message that may scroll the inner list box (rows in or out, selection, caret):
  // its first shown row is asked again.
  void _ViewMayMove() { m_steadyTop = -1; }
};

// Drag detection on the inner list: a button held and the mouse moved 10 pixels
// (squared distance 100) sends 1228 to the control window.
class CMultiLinesListBoxDrag {
 public:
  struct DRAGDROP {
    NMHDR hdr;
    int x;
    int y;
  };
  void RelayEvent(const MSG& msg);
  static bool IsCursorOverWnd(POINT screen, HWND wnd);
  bool IsDragging() const { return m_dragging; }
  bool IsTaken() const { return m_taken; }
  static DRAGDROP& Record();
  // The drag image of a parent that drags by itself: image index of the list follows the
  // pointer (its hotspot 5 pixels from its top left corner, the image below and right
  // of the pointer) while the record's window has the mouse captured.
  static void OnBeginDrag(const DRAGDROP& record, HIMAGELIST images, int image);
  static void OnDragOver(const DRAGDROP& record, HIMAGELIST images);
  static void OnDragEnd(HIMAGELIST images);

 private:
  bool m_down = false;
  int m_startX = 0;
  int m_startY = 0;
  bool m_dragging = false;
  bool m_taken = false;
};

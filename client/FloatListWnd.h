// The article windows that hold one list and nothing else: the related articles of
// an article (kind 1) and the links of a document, its versions (kind 4). The list
// fills the window and keeps the keyboard across deactivation; neither has anything
// unsaved, so closing never asks.
#pragma once

#include <memory>

#include "client/FloatWnd.h"
#include "client/RelationsListWnd.h"

class CLinksListWnd;

class CFloatRelationsWnd : public CFloatWndBase {
 public:
  CFloatRelationsWnd(long articleId, QelDataMan::MManagerEx* man);
  CString GetTitle() const override;
  void OnRefreshHint(const MRefreshHint& hint) override;
  CRelationsListWnd& List() { return m_list; }

  BEGIN_MSG_MAP(CFloatRelationsWnd)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    CHAIN_MSG_MAP(CFloatWndBase)
  END_MSG_MAP()

 protected:
  void CreateContent() override;
  void Layout() override;

 private:
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  CRelationsListWnd m_list;
};

class CFloatLinksWnd : public CFloatWndBase {
 public:
  static constexpr long kHelpId = 33703;
  CFloatLinksWnd(long articleId, QelDataMan::MManagerEx* man);
  ~CFloatLinksWnd() override;
  CString GetTitle() const override;
  void OnRefreshHint(const MRefreshHint& hint) override;
  CLinksListWnd& List() { return *m_list; }
  long GetHelpId() const override { return kHelpId; }

  BEGIN_MSG_MAP(CFloatLinksWnd)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    CHAIN_MSG_MAP(CFloatWndBase)
  END_MSG_MAP()

 protected:
  void CreateContent() override;
  void Layout() override;

 private:
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  std::unique_ptr<CLinksListWnd> m_list;
};

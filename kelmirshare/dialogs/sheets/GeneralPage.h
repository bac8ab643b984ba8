// The general page of an article's property sheet (MEditDefPage1): title, text,
// expiry date, who created and changed the article and when, its categories and the
// observe mark. It is the first page of the task, comment, event and message sheets
// (template 214) and the base of every type page, which add their own controls.
//
// The observe mark is written to the change records when the page is left, and only
// when the user changed the check box; a user without the write right may still
// change it (the page stores nothing else then).
#pragma once

#include <memory>

#include "kelmirshare/dialogs/Property.h"
#include "platform/win/controls/BasicControls.h"

class CHtmlEditDlgItem;
class CDatePicker;
namespace KelmirIcon {
class CIcon;
}

// PSNRET_MESSAGEHANDLED when the focus is in the HTML editor (or inside it) and the
// editor took the key message; else 0. Pages pass their keys through it.
int TranslateEditorKeys(CHtmlEditDlgItem* editor, MSG* msg);

class MEditDefPage1 : public MPropPage {
 public:
  // Bits of the exchange flags: the page leaves the title or the text alone.
  enum ExchangeFlags { exNoTitle = 1, exNoText = 2 };

  MEditDefPage1(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col, unsigned templateId);
  MEditDefPage1(QelDataMan::MArticleEx& article, unsigned templateId);
  ~MEditDefPage1() override;

  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  bool DataCheck() override;
  void DataExchangeOutReadOnly() override;
  int TranslateAcceleratorW(MSG* msg) override;
  void FillDataAfterUpdate() override;

  // Sets or clears the observe mark of the article from check box 1310.
  void StoreObserve(QelDataMan::MArticleEx& article);
  void ShowCategories();
  void SetExchangeFlags(long flags) { m_exchangeFlags = flags; }
  long GetExchangeFlags() const { return m_exchangeFlags; }
  CHtmlEditDlgItem& Editor() const { return *m_editor; }
  CDatePicker& ExpiryPicker() const { return *m_expiry; }

  BEGIN_MSG_MAP(MEditDefPage1)
    COMMAND_HANDLER(kCategories, BN_CLICKED, OnCategories)
    COMMAND_HANDLER(kObserve, BN_CLICKED, OnObserved)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

  enum Controls {
    kEditorPlace = 1002,
    kTitle = 1003,
    kExpiry = 1226,
    kCreated = 1035,
    kChanged = 1036,
    kSynced = 1039,
    kCreator = 1037,
    kCreatorFace = 1064,
    kModifier = 1038,
    kModifierFace = 1065,
    kCategoriesText = 1176,
    kCategories = 1030,
    kObserve = 1310,
  };

 protected:
  LRESULT OnCategories(WORD, WORD, HWND, BOOL&);
  LRESULT OnObserved(WORD, WORD, HWND, BOOL&);
  // The article's categories of a type as text in a control, and the assignment
  // dialog for that type (the text refreshed when it changed something).
  void ShowCategoriesIn(int control, long catType);
  void AssignCategories(int control, long catType);
  // The face image of the index on a static control, kept alive by the holder.
  void SetFace(int control, long faceIndex, KelmirIcon::CIcon& holder);
  bool ObserveChecked() const;

  std::unique_ptr<CHtmlEditDlgItem> m_editor;
  std::unique_ptr<KelmirIcon::CIcon> m_creatorFace;
  std::unique_ptr<KelmirIcon::CIcon> m_modifierFace;
  std::unique_ptr<CDatePicker> m_expiry;
  long m_exchangeFlags = 0;
  // The observe mark as last shown, and a mark chosen for an article not stored yet.
  bool m_observeShown = false;
  bool m_observePending = false;
};

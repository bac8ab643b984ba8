// The rectangle stored with a relation: the position of an article inside the view
// of the article that holds it, with an optional extra text. Its stored form in the
// relation's RelData is "left,top,right,bottom" followed by ";" and the text when
// there is one.
#pragma once

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "platform/text/CString.h"
#include "platform/ui/AnchorLayout.h"

namespace QelDataMan {

class CRect : public MPManHandler {
 public:
  CRect() = default;
  explicit CRect(const MManager* man) : MPManHandler(man) {}
  // Reads the relation between the two articles (12009 when there is none).
  CRect(const MManager* man, long artId1, long artId2);

  // Reads the first relation of any type from artId1 to artId2; 12009 without one,
  // and the rectangle keeps its values.
  void Initialize(long artId1, long artId2);
  void Initialize(const MManager* man, long artId1, long artId2);

  long GetLeft() const { return m_left; }
  long GetTop() const { return m_top; }
  long GetRight() const { return m_right; }
  long GetBottom() const { return m_bottom; }
  void GetPosition(kel::ui::Rect& rect) const;

  void SetLeft(long left) { Change(m_left, left); }
  void SetTop(long top) { Change(m_top, top); }
  void SetRight(long right) { Change(m_right, right); }
  void SetBottom(long bottom) { Change(m_bottom, bottom); }
  void SetPosition(long left, long top, long right, long bottom);
  void SetPosition(const kel::ui::Rect& rect) { SetPosition(rect.left, rect.top, rect.right, rect.bottom); }

  const CString& GetValue() const { return m_value; }
  // The value's leading decimal number (0 without one).
  long GetValueL() const;
  void SetValue(const CString& value);
  void SetValue(long value);

  // True once a setter changed something.
  bool IsChanged() const { return m_changed; }
  // The stored form of the rectangle and its value.
  CString GetRelData() const;
  const MRelationBinder& GetRelation() const { return m_relation; }

  // Stores the relation row with the rectangle when something changed (a new row
  // when it has no id) and records the change; 12009 for a rectangle that belongs
  // to no relation (no first article).
  void Update();

 private:
  void Change(long& field, long value) {
    if (field == value) return;
    field = value;
    m_changed = true;
  }

  long m_left = -1;
  long m_top = -1;
  long m_right = -1;
  long m_bottom = -1;
  bool m_changed = false;
  CString m_value;
  MRelationBinder m_relation;
};

KEL_DECLARE_HOLDER(CRectPtr, CRect, 1);

}  // namespace QelDataMan

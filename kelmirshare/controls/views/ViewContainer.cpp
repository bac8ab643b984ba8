/*
 * Compares and looks up page parameters and keeps the back/forward history. Reading a missing key
 * yields 0 or empty text, while GetValsRef adds it. The history is a list with a current index,
 * which Append, GoBack and GoForward move.
 */
#include "kelmirshare/controls/views/ViewContainer.h"

bool MPageParms::operator==(const MPageParms& other) const {
  if (m_viewId != other.m_viewId || m_values.GetSize() != other.m_values.GetSize()) return false;
  // One direction is enough: the sizes match and GetValsRef adds a key only once.
  for (int i = 0; i < m_values.GetSize(); ++i) {
    // A key the other set lacks makes the sets unequal, whatever its value here.
    int j = other.m_values.FindKey(m_values.GetKeyAt(i));
    if (j < 0 || other.m_values.GetValueAt(j) != m_values.GetValueAt(i)) return false;
  }
  return true;
}

// The reference is good only until the next key is added, which may move the values in memory.
MPageParms::Val& MPageParms::GetValsRef(Values& table, const CString& key) {
  int i = table.FindKey(key);
  if (i < 0) {
    table.Add(key, Val());
    i = table.GetSize() - 1;
  }
  return table.GetValueAt(i);
}

long MPageParms::Lookup(const Values& table, const CString& key) {
  int i = table.FindKey(key);
  return i < 0 ? 0 : static_cast<long>(table.GetValueAt(i));
}

CString MPageParms::LookupText(const Values& table, const CString& key) {
  int i = table.FindKey(key);
  return i < 0 ? CString() : table.GetValueAt(i).Text();
}

void MPageStack::Append(const MPageParms& parms) {
  // With pages A, B, C and B current, appending D leaves A, B, D.
  if (m_current >= 0) m_pages.erase(m_pages.begin() + m_current + 1, m_pages.end());
  m_pages.emplace_back(parms);
  m_current = static_cast<int>(m_pages.size()) - 1;
}

bool MPageStack::CanGoBack() const { return m_pages.size() >= 2 && m_current > 0; }

bool MPageStack::CanGoForward() const {
  return m_pages.size() >= 2 && m_current >= 0 && m_current + 1 < static_cast<int>(m_pages.size());
}

const MPageParms& MPageStack::GoBack() {
  if (CanGoBack()) --m_current;
  // With an empty history the index -1 turns into a huge number and at() throws std::out_of_range.
  return m_pages.at(static_cast<size_t>(m_current));
}

const MPageParms& MPageStack::GoForward() {
  if (CanGoForward()) ++m_current;
  return m_pages.at(static_cast<size_t>(m_current));
}

void MPageStack::Empty() {
  m_pages.clear();
  m_current = -1;
}

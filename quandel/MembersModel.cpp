/*
 * Keeps a flat list of rows, headers and members mixed, in step with members grouped by state.
 * Rows are found by a key that stays the same while positions shift; a key of 0 in a member or
 * group means it has no row. Reload rebuilds everything, RefreshStates moves single members
 * between groups, and Toggle folds or unfolds one group. A group's count includes members without
 * a row, and its header exists only while the count is above zero.
 */
#include "quandel/MembersModel.h"

namespace {
constexpr size_t kNone = static_cast<size_t>(-1);
}

size_t CMembersModel::IndexOfKey(long key) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].key == key) return i;
  return kNone;
}

const CMembersModel::Row* CMembersModel::RowOfKey(long key) const {
  const size_t i = IndexOfKey(key);
  return i == kNone ? nullptr : &m_rows[i];
}

void CMembersModel::InsertMemberRow(size_t position, Member& member) {
  member.rowKey = ++m_nextKey;
  m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(position), Row{false, member.account, member.rowKey});
}

// State 1 goes to the top, and so does 2 when 1 has no header. State 0 goes to the end, and the
// others just before 0, or to the end without it. With headers 1, 3 and 0 present, 2 lands between
// 3 and 0.
void CMembersModel::InsertHeader(long state) {
  Group& group = m_groups[state];
  auto headerIndex = [this](long s) {
    auto it = m_groups.find(s);
    return it == m_groups.end() || !it->second.headerKey ? kNone : IndexOfKey(it->second.headerKey);
  };
  size_t position = m_rows.size();
  if (state == 1 || (state == 2 && headerIndex(1) == kNone)) {
    position = 0;
  } else if (state != 0) {
    const size_t zero = headerIndex(0);
    if (zero != kNone) position = zero;
  }
  group.headerKey = ++m_nextKey;
  m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(position), Row{true, state, group.headerKey});
  if (state == 1 || state == 2) {
    // Marked collapsed first so that Toggle unfolds it and inserts the member rows; these two
    // groups start open.
    group.collapsed = true;
    Toggle(state);
  }
}

void CMembersModel::Toggle(long state) {
  auto it = m_groups.find(state);
  if (it == m_groups.end() || !it->second.headerKey) return;
  Group& group = it->second;
  const size_t header = IndexOfKey(group.headerKey);
  if (header == kNone) return;
  if (group.collapsed) {
    size_t position = header + 1;
    for (auto& [account, member] : m_members)
      if (member.state == state) InsertMemberRow(position++, member);
  } else {
    // The index stays at header + 1 because each erase moves the next row up. The loop ends at the
    // next header or at a row of another state.
    while (header + 1 < m_rows.size() && !m_rows[header + 1].header) {
      auto member = m_members.find(m_rows[header + 1].id);
      if (member == m_members.end() || member->second.state != state) break;
      member->second.rowKey = 0;
      m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(header + 1));
    }
  }
  group.collapsed = !group.collapsed;
}

void CMembersModel::Reload(const std::vector<Member>& members, const std::map<long, long>& states) {
  m_rows.clear();
  for (auto& [state, group] : m_groups) group = Group{};
  m_members.clear();
  for (const Member& read : members) {
    // A repeated account overwrites the earlier entry, so it is counted once below.
    Member& member = m_members[read.account];
    member = read;
    member.state = 0;
    member.rowKey = 0;
  }
  for (auto& [account, member] : m_members) {
    // A member absent from states keeps state 0.
    auto state = states.find(account);
    if (state != states.end()) member.state = state->second;
  }
  for (auto& [account, member] : m_members) ++m_groups[member.state].count;
  // InsertHeader finds its group already in m_groups, so the map does not grow during this loop.
  for (auto& [state, group] : m_groups)
    if (group.count > 0 && !group.headerKey) InsertHeader(state);
}

void CMembersModel::RemoveMemberRow(Member& member) {
  if (member.rowKey) {
    const size_t i = IndexOfKey(member.rowKey);
    if (i != kNone) m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i));
    member.rowKey = 0;
  }
  // Uses the member's old state, so callers must change member.state only afterwards.
  Group& group = m_groups[member.state];
  if (--group.count <= 0) {
    group.count = 0;
    if (group.headerKey) {
      const size_t i = IndexOfKey(group.headerKey);
      if (i != kNone) m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i));
      group.headerKey = 0;
    }
  }
}

void CMembersModel::RefreshStates(const std::map<long, long>& states) {
  for (const auto& [account, state] : states) {
    auto it = m_members.find(account);
    if (it == m_members.end() || it->second.state == state) continue;
    Member& member = it->second;
    RemoveMemberRow(member);
    member.state = state;
    Group& group = m_groups[state];
    ++group.count;
    if (!group.headerKey) {
      // For states 1 and 2 this also inserts this member's row, since its state is already set;
      // adding one here would double it.
      InsertHeader(state);
    } else if (!group.collapsed) {
      InsertMemberRow(IndexOfKey(group.headerKey) + 1, member);
    }
  }
}

bool CMembersModel::RemoveMember(long account) {
  auto it = m_members.find(account);
  // A member in a folded group has no row and is not removed.
  if (it == m_members.end() || !it->second.rowKey) return false;
  // Must come before the erase, which ends the life of the member it works on.
  RemoveMemberRow(it->second);
  m_members.erase(it);
  return true;
}

CString CMembersModel::NewMessageViewInit(long roleId) {
  CString text = u"<KelmirViewInit><NewItem><Type>23</Type>";
  // A role of 5 adds a Share element holding 5; zero or less leaves it out.
  if (roleId > 0) {
    CString share;
    share.Format(u"<Share>%d</Share>", static_cast<int>(roleId));
    text += share;
  }
  return text + u"</NewItem></KelmirViewInit>";
}

int CMembersModel::StateImage(long state) {
  switch (state) {
    case 0: return 3;
    case 1: return 2;
    case 2:
    case 3: return 4;
    case 4: return 5;
    // An unlisted state gives -1, not an image index.
    default: return -1;
  }
}

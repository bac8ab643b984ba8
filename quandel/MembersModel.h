// The rows of the members pane: the followed members grouped by presence state, one
// header row per state that has members (state 1 at the top, then 2, the others
// before state 0, state 0 last), the members of an expanded group below its header
// in ascending account order. Groups of states 1 and 2 open when their header is
// made; the others start collapsed. The pane's list control shows these rows; the
// model keeps what the list's item data means.
#pragma once

#include <map>
#include <vector>

#include "platform/text/CString.h"

class CMembersModel {
 public:
  struct Member {
    long account = 0;
    CString name;
    CString skype;
    long state = 0;
    long rowKey = 0;  // 0 while the member has no row
  };
  struct Group {
    long headerKey = 0;  // 0 while the group has no header row
    int count = 0;
    bool collapsed = true;
  };
  struct Row {
    bool header = false;
    long id = 0;   // the state of a header, the account of a member
    long key = 0;  // the row's item data
    bool operator==(const Row&) const = default;
  };

  // All rows again: the members as read (state 0), then the states the presence
  // table knows for them.
  void Reload(const std::vector<Member>& members, const std::map<long, long>& states);
  // New states of the presence table: members whose state changed move to their
  // new group.
  void RefreshStates(const std::map<long, long>& states);
  // Opens or closes a group below its header.
  void Toggle(long state);
  // Removes a member's row and the member; false for anything else.
  bool RemoveMember(long account);

  const std::vector<Row>& Rows() const { return m_rows; }
  const std::map<long, Member>& Members() const { return m_members; }
  const std::map<long, Group>& Groups() const { return m_groups; }
  // The row of an item data, or null.
  const Row* RowOfKey(long key) const;

  // The view-init document that has a client open a new internal message shared
  // with the member's role (no role: none named).
  static CString NewMessageViewInit(long roleId);
  // The image of a state in the state image list; -1 for none.
  static int StateImage(long state);

 private:
  void InsertHeader(long state);
  void InsertMemberRow(size_t position, Member& member);
  void RemoveMemberRow(Member& member);
  size_t IndexOfKey(long key) const;

  std::map<long, Member> m_members;
  std::map<long, Group> m_groups;
  std::vector<Row> m_rows;
  long m_nextKey = 0;
};

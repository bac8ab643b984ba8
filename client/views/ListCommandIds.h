// The commands and notifications the client's article lists answer, by name.
#pragma once

#include "platform/win/Window.h"

namespace ListCmd {
enum : UINT {
  Properties = 32804,
  Open = 32835,
  OpenWith = 34034,
  Delete = 32798,
  DeleteNoCheck = 32844,
  NewLinkedComment = 32810,
  NewLinkedTask = 34154,
  NewLinkedMessage = 34130,
  NewLinkedEmail = 34161,
  NewOfView = 57600,
  Copy = 57634,
  Cut = 57635,
  Paste = 57637,
  SelectAll = 57642,
  PasteAsRelation = 34007,
  PasteAsShortcut = 34321,
  Refresh = 34012,
  OpenDiscussion = 34014,
  MarkUnread = 34020,
  MarkRead = 34032,
  Flag = 34151,
  ClearFlag = 34153,
  ToggleFlag = 34300,
  Rename = 34341,
  NewInFolder = 34137,
  OpenFloat = 34033,
  AddToThemeTop = 34092,
  MoveToFolder = 34139,
  Categories = 34238,
  ShowInMainWnd = 34147,
  SendToTheme = 34277,
  MakeVisible = 34191,
  ShareDialog = 34011,
  ShareState = 34074,
  EmailContacts = 34338,
  ShowReport = 34010,
  ReportSelected = 34359,
  History = 34126,
  WebHistory = 34280,
  RemoveHotLinks = 34125,
  OrderDocuments = 34104,
  RenameDocumentFile = 34138,
  MoveDocumentFile = 34369,
  PasteIntoDocument = 34150,
  ShareLikeFolder = 34268,
  TakeOffHold = 34073,
  ToggleFindPreview = 34312,
  ThemeTop = 33000,
  NewTicketInFolder = 34207,
  NewTicketAbout = 34212,
};
// The theme flag of themes that keep the histories of their articles.
inline constexpr long kThemeFlagHistory = 0x20000;
// The new-item commands a list passes to the article commands when it shows a folder.
inline constexpr UINT kNewItemCommands[] = {32785, 32786, 32787, 32813, 32828, 34121, 34122, 34124, 34278};
// The drop menu's choices the paste acts on.
enum : int { DropCopy = 34281, DropShortcut = 34328 };
// Texts and questions.
enum : int { InfoNotDeletable = 12040, WarnNoDeleteRight = 5032, InfoFolderIntoItself = 1043,
             ProgressDelete = 2041, InfoSearchFolder = 1094, InfoReportTemplate = 1540, ProgressPaste = 2044, InfoNotContact = 1585, InfoNoEmail = 1583 };
}  // namespace ListCmd

// Folder change notifications, as the platform's FindFirstChangeNotification: a
// waitable handle that becomes signalled when something of the kinds in the filter
// changes in the folder (or below it, with bWatchSubtree), and stays signalled until
// FindNextChangeNotification re-arms it. A change seen before the re-arm belongs to
// the signal being handled; any change seen after it signals the handle again.
//
// Over inotify: one instance per process, read by one watcher thread. Paths are POSIX
// paths. How the filter maps to file-system events:
//   FILE_NAME, DIR_NAME  creating, deleting, renaming files / folders
//   ATTRIBUTES, SECURITY changed attributes, modes or owners
//   SIZE                 writes
//   LAST_WRITE           writes, and changed times (a file's modification time can
//                        also be set without writing)
//   LAST_ACCESS          reads
//   CREATION             creating
// When the system drops events (queue overflow) every notification is signalled.
#pragma once

#include "platform/kernel/Kernel.h"

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100

#define ERROR_DIRECTORY 267L

// INVALID_HANDLE_VALUE with the last error set on failure (no such folder, not a
// folder, empty or unknown filter, no watches left).
HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL bWatchSubtree, DWORD filter);
BOOL FindNextChangeNotification(HANDLE h);
BOOL FindCloseChangeNotification(HANDLE h);

inline HANDLE FindFirstChangeNotification(LPCWSTR path, BOOL bWatchSubtree, DWORD filter) {
  return FindFirstChangeNotificationW(path, bWatchSubtree, filter);
}

// Outlook's item kinds (OlItemType), default folders (OlDefaultFolders) and item
// classes (OlObjectClass): the numbers its object model speaks, shared by the Outlook
// layer and the desktop store that answers in Outlook's place.
#pragma once

enum OlItemType { olMailItem = 0, olAppointmentItem = 1, olContactItem = 2, olTaskItem = 3, olNoteItem = 5 };
enum OlDefaultFolders {
  olFolderCalendar = 9,
  olFolderContacts = 10,
  olFolderNotes = 12,
  olFolderTasks = 13,
};
enum OlObjectClass { olAppointment = 26, olContact = 40, olMail = 43, olNote = 44, olTask = 48 };

// Registration of the LibreOffice extension for the user: kelmir.oxt of the program
// folder added with LibreOffice's own "unopkg" (for all users when run as root, as a
// package's install script does), and removed again. VyxShell's "--register" calls
// these; without LibreOffice there is nothing to register.
#pragma once

#include <string>

namespace OfficeAddin {

// The extension's identifier (its description.xml).
constexpr const char* kOfficeExtensionId = "org.kelmir.office";

// True when the extension was added or LibreOffice is not installed; false with the
// reason when unopkg failed. Root adds it for all users; a user's registration leaves it
// out where LibreOffice already has it for all users (and removes the user's earlier
// copy), so that its entries do not show twice.
bool RegisterOfficeExtension(const std::string& programFolder, std::string* error);
// The same for all users or for the user alone.
bool RegisterOfficeExtension(const std::string& programFolder, bool forAllUsers, std::string* error);
// True when the extension was removed, was not there, or LibreOffice is not installed.
bool UnregisterOfficeExtension(std::string* error);

}  // namespace OfficeAddin

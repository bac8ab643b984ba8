// A private temporary folder for one run: made anew (mode 0700, a name no other run
// has) in the user's temporary folder, and removed with everything in it when the
// object goes. Nothing a run downloads or unpacks lies anywhere else.
#pragma once

#include <string>

namespace Deploy {

class CPrivateFolder {
 public:
  // Makes the folder "<prefix>-XXXXXX" in the user's temporary folder.
  explicit CPrivateFolder(const char* prefix);
  ~CPrivateFolder();
  CPrivateFolder(const CPrivateFolder&) = delete;
  CPrivateFolder& operator=(const CPrivateFolder&) = delete;

  // The folder's POSIX path; empty when it could not be made.
  const std::string& Path() const { return m_path; }
  // A path inside it.
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  // Removes the folder and its content now.
  void Remove();

 private:
  std::string m_path;
};

// Removes a file or a folder tree without following symbolic links; true when nothing
// is left of it.
bool RemoveTree(const std::string& path);

}  // namespace Deploy

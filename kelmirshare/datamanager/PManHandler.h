// The link of every entity object to the data manager it belongs to.
#pragma once

namespace QelDataMan {

class MManager;

// A pointer to the data manager, not owned; null until set. Every operation but
// construction, Initialize, assignment and IsPManSet raises QelErrDataMan 12046
// while no data manager is set.
class MPManHandler {
 public:
  MPManHandler() = default;
  explicit MPManHandler(const MManager* man) : m_pMan(const_cast<MManager*>(man)) {}
  MPManHandler(const MPManHandler&) = default;
  MPManHandler& operator=(const MPManHandler&) = default;

  void Initialize(const MManager* man) { m_pMan = const_cast<MManager*>(man); }
  bool IsPManSet() const { return m_pMan != nullptr; }

  const MManager* GetPMan() const;
  MManager* GetPManNC() const;
  const MManager& GetRMan() const { return *GetPMan(); }
  MManager& GetRManNC() const { return *GetPManNC(); }

  // Forwarded to the data manager.
  void Login(long themeId, bool storeLastUsed) const;
  void Logout() const;
  void OpenDefaultDbaIfNeeded() const;
  void ReadCurrThemeData() const;
  long GetCurrentThemeID() const;
  long GetCurrentRoleID() const;

 protected:
  void CheckPManPointer() const;

 private:
  MManager* m_pMan = nullptr;
};

}  // namespace QelDataMan

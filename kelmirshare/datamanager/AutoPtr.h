// Holders that own (or borrow) one object: mySTL::auto_ptr<T, owns>. Copying an
// owning holder hands the object over and empties the source; copying a borrowing
// holder copies the pointer. Access through an empty holder throws mySTL::Error.
#pragma once

#include "kelmirshare/foundation/Error.h"

namespace mySTL {

[[noreturn]] void ThrowNotInitialized();
[[noreturn]] void ThrowCompareWithNumber();

template <class T, int owns = 1>
class auto_ptr {
 public:
  auto_ptr() = default;
  explicit auto_ptr(T* p) : m_p(p) {}
  // Owning: takes the object from the source, which becomes empty.
  auto_ptr(const auto_ptr& other) : m_p(other.m_p) {
    if (owns) const_cast<auto_ptr&>(other).m_p = nullptr;
  }
  auto_ptr& operator=(const auto_ptr& other) {
    if (this != &other) {
      T* p = other.m_p;
      if (owns) const_cast<auto_ptr&>(other).m_p = nullptr;
      Reset(p);
    }
    return *this;
  }
  virtual ~auto_ptr() { Free(); }

  // A borrowing holder on the same object; this holder keeps ownership.
  auto_ptr<T, 0> GetRef() const { return auto_ptr<T, 0>(m_p); }
  operator auto_ptr<T, 0>() const  // NOLINT(google-explicit-constructor)
    requires(owns != 0)
  {
    return GetRef();
  }

  T* release() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  void Free() { Reset(nullptr); }
  // Replaces the held object by a new default-constructed one.
  void Renew() { Reset(new T()); }
  T* CheckInitialized() const {
    if (!m_p) ThrowNotInitialized();
    return m_p;
  }
  T* get() const { return m_p; }
  T* operator->() const { return CheckInitialized(); }
  T& operator*() const { return *CheckInitialized(); }

  bool operator==(int number) const {
    if (number != 0) ThrowCompareWithNumber();
    return m_p == nullptr;
  }
  bool operator!=(int number) const { return !(*this == number); }

 protected:
  void Reset(T* p) {
    if (owns && m_p && m_p != p) delete m_p;
    m_p = p;
  }

 private:
  T* m_p = nullptr;
};

}  // namespace mySTL

// A named holder class: an instance of mySTL::auto_ptr that adds nothing.
#define KEL_DECLARE_HOLDER(Name, T, owns)                       \
  class Name : public mySTL::auto_ptr<T, owns> {                \
   public:                                                      \
    using mySTL::auto_ptr<T, owns>::auto_ptr;                   \
    Name() = default;                                           \
    Name(const mySTL::auto_ptr<T, owns>& o) : mySTL::auto_ptr<T, owns>(o) {} /* NOLINT */ \
    ~Name() override = default;                                 \
  }

// The base of the system's small exceptions that carry nothing but a message text
// (the XML reader's XMLError among them). Thrown by value, caught by reference.
#pragma once

#include <string>
#include <utility>

namespace error {

class IError {
 public:
  IError() = default;
  explicit IError(std::u16string message) : m_message(std::move(message)) {}
  IError(const IError&) = default;
  IError(IError&&) noexcept = default;
  IError& operator=(const IError&) = default;
  IError& operator=(IError&&) noexcept = default;
  virtual ~IError() = default;

  const std::u16string& GetMessage() const { return m_message; }

 protected:
  std::u16string m_message;
};

}  // namespace error

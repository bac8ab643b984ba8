// An image file policy of the HTML views for a scope, with the one before it put back
// afterwards: the system installs its own once per process (the data folders of its
// themes and the reports folder), and the next tests of the program need it still.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/html/HtmlView.h"
#include "platform/html/ImageFilePolicy.h"

namespace kel::test {

class ScopedImageFilePolicy {
 public:
  using Policy = std::function<bool(const std::u16string& path)>;
  explicit ScopedImageFilePolicy(Policy policy) : m_previous(kel::html::ImageFilePolicy()) {
    kel::html::SetImageFilePolicy(std::move(policy));
  }
  ~ScopedImageFilePolicy() { kel::html::SetImageFilePolicy(std::move(m_previous)); }
  ScopedImageFilePolicy(const ScopedImageFilePolicy&) = delete;
  ScopedImageFilePolicy& operator=(const ScopedImageFilePolicy&) = delete;

 private:
  Policy m_previous;
};

}  // namespace kel::test

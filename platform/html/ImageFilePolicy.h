// The image file policy of the HTML views in force (set by SetImageFilePolicy in
// HtmlView.h): for a caller that sets a policy of its own for a while and then puts
// the one before it back.
#pragma once

#include <functional>
#include <string>

namespace kel::html {

std::function<bool(const std::u16string& path)> ImageFilePolicy();

}  // namespace kel::html

// XMLError: the exception of the XML reader and of the node accessors. It adds
// nothing to error::IError; the message names the step that failed.
#pragma once

#include "kelmirshare/foundation/IError.h"

namespace XMLError {

class XMLError : public error::IError {
 public:
  using error::IError::IError;
};

}  // namespace XMLError

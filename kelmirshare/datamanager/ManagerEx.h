// The data manager as front ends see it: the data manager with the operations that
// span several record classes.
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/MManager.h"

namespace QelDataMan {

class MManagerEx : public MManager {
 public:
  MManagerEx() = default;
  ~MManagerEx() override = default;
};

KEL_DECLARE_HOLDER(MManagerExPtr, MManagerEx, 1);

}  // namespace QelDataMan

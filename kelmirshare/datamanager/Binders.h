// The row classes once gathered here now live with their objects; the InstantMember
// row is in InstantMember.h.
#pragma once

#include "kelmirshare/datamanager/InstantMember.h"

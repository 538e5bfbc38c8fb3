// The regional settings of the user's POSIX locale: LC_NUMERIC, LC_TIME and LC_MESSAGES read
// through newlocale/nl_langinfo_l (never setlocale, so no other thread sees a change).
#pragma once

#include "qor/core/runtime/Regional.h"

namespace qor::platform {

RegionalSettings ReadLocaleSettings();

}  // namespace qor::platform

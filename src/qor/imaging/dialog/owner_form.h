// The owner window a caller passes as an object.
#pragma once

#include "qor/core/automation/Object.h"
#include "qor/platform/windows/Form.h"

namespace qor::dialog {

/// The form behind `owner`: 91 for no object, 438 for an object without a scale mode,
/// 13 for one that has a scale mode but is not a form.
platform::FormPtr OwnerAsForm(const ObjectPtr& owner);

}  // namespace qor::dialog

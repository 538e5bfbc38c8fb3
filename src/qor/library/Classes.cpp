// The library's public classes, in type-library order. A new class is one line here.
#include "qor/core/Registry.h"
#include "qor/core/StringBuilder.h"
#include "qor/core/Variable.h"
#include "qor/text/QorCadenas.h"

namespace qor {

void RegisterLibraryClasses() {
  Registry::Add(QorCadenas::Info());
  Registry::Add(Variable::Info());
  Registry::Add(StringBuilder::Info());
}

}  // namespace qor

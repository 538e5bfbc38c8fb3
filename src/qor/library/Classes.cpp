// The library's public classes, in type-library order. A new class is one line here.
#include "qor/archive/QorZip.h"
#include "qor/core/Registry.h"
#include "qor/core/StringBuilder.h"
#include "qor/core/Variable.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/files/QorSistemaArchivos.h"
#include "qor/text/QorCadenas.h"

namespace qor {

void RegisterLibraryClasses() {
  Registry::Add(QorSistemaArchivos::Info());
  Registry::Add(QorCadenas::Info());
  Registry::Add(QorZip::Info());
  Registry::Add(Variable::Info());
  Registry::Add(StringBuilder::Info());
  Registry::Add(cImage::Info());
  Registry::Add(cJpeg::Info());
}

}  // namespace qor

/*
 * Passes each class description (`Info()`) to `Registry::Add`, first the library's public classes,
 * then the platform classes that scripts only receive from members.
 */
#include "qor/library/Classes.h"

#include "qor/archive/QorZip.h"
#include "qor/config/QorDividirSeccion.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/value/Collection.h"
#include "qor/core/value/StringBuilder.h"
#include "qor/core/value/Variable.h"
#include "qor/files/QorSistemaArchivos.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/params/QorParametro.h"
#include "qor/params/QorParametros.h"
#include "qor/platform/fs/FileListBox.h"
#include "qor/platform/pictures/Picture.h"
#include "qor/platform/windows/ControlsCollection.h"
#include "qor/platform/windows/Form.h"
#include "qor/platform/windows/PictureBox.h"
#include "qor/text/QorCadenas.h"

namespace qor {

// `QorDllGetClassObject` looks classes up in the registry and the registration text walks it, so a
// class that gets no line here is unknown to both.
void RegisterLibraryClasses() {
  Registry::Add(QorSistemaArchivos::Info());
  Registry::Add(QorCadenas::Info());
  Registry::Add(QorZip::Info());
  Registry::Add(QorParametro::Info());
  Registry::Add(QorParametros::Info());
  Registry::Add(QorDividirSeccion::Info());
  Registry::Add(Variable::Info());
  Registry::Add(clsCDImage::Info());
  Registry::Add(cImage::Info());
  Registry::Add(cJpeg::Info());
  Registry::Add(StringBuilder::Info());
  // The platform's objects that members hand out or take: not creatable, described all the same.
  Registry::Add(platform::Form::Info());
  // Being listed does not make a class creatable: the entry points refuse a description whose
  // instancing is `Private` and leave it out of the registration file.
  Registry::Add(platform::ControlsCollection::Info());
  Registry::Add(platform::PictureBox::Info());
  Registry::Add(platform::Picture::Info());
  Registry::Add(platform::FileListBox::Info());
  Registry::Add(Collection::Info());
}

}  // namespace qor

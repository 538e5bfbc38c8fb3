// Uses the installed library: its version, a typed value, a text builder, a late-bound call
// and, given a folder, a ZIP archive of it made through the Zip DLL the library finds beside itself.
#include <cstdio>

#include "qor/archive/QorZip.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/value/StringBuilder.h"
#include "qor/core/value/ValueOps.h"
#include "qor/core/value/Variable.h"
#include "qor/files/QorSistemaArchivos.h"
#include "qor/library/Startup.h"
#include "qor/platform/fs/FileListBox.h"
#include "qorbasic/version.h"

int main(int argc, char** argv) {
  qor::StartLibrary();  // the shared library has started already; a static link needs it
  // The library loaded is the one the program was built against (or a newer one).
  std::printf("qorbasic %s\n", QorVersionString());
  if (QorVersion() < QORBASIC_VERSION) return 2;
  qor::Variable flag;
  flag.SetTipo(u"LOGICO");
  flag.SetValor(qor::Variant(u"0.6"));

  qor::StringBuilder text;
  text.AddLine(u"Valor: " + qor::TextForm(flag.Valor()));

  qor::ObjectPtr builder = qor::Registry::Create("QorBasicLibrary362.StringBuilder");
  std::vector<qor::Variant> args{qor::Variant(u"por nombre")};
  qor::Invoke(builder, "AddLine", qor::CallType::Method, args);
  std::vector<qor::Variant> none;
  text.AddLine(qor::TextForm(qor::Invoke(builder, "Cadena", qor::CallType::Method, none)));
  std::printf("%s\n", qor::ToUtf8(text.Cadena()).c_str());

  if (argc > 1) {
    qor::QorSistemaArchivos system;  // loads the application folder QorZip starts from
    auto files = std::make_shared<qor::platform::FileListBox>();
    files->SetPath(qor::FromUtf8(argv[1]));
    if (!qor::QorZip().Comprimir(files)) {
      std::fprintf(stderr, "consumer: %s could not be archived\n", argv[1]);
      return 1;
    }
    std::printf("archived %s\n", argv[1]);
  }
  return flag.Valor().BoolValue() ? 0 : 1;
}

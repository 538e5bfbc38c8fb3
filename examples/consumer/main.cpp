// Uses the installed library: a typed value, a text builder and a late-bound call.
#include <cstdio>

#include "qor/core/automation/Registry.h"
#include "qor/core/value/StringBuilder.h"
#include "qor/core/value/ValueOps.h"
#include "qor/core/value/Variable.h"
#include "qor/library/Startup.h"

int main() {
  qor::StartLibrary();  // the shared library has started already; a static link needs it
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
  return flag.Valor().BoolValue() ? 0 : 1;
}

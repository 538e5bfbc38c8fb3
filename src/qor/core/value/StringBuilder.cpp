#include "qor/core/value/StringBuilder.h"

#include "qor/core/automation/Identifiers.h"

namespace qor {

void StringBuilder::AddLine(TextView line) {
  if (!text_.empty()) text_.append(u"\r\n");
  text_.append(line);
}

const ClassInfo& StringBuilder::Info() {
  static const ClassInfo info = ClassBuilder<StringBuilder>("StringBuilder", ids::kStringBuilder, Instancing::Global)
                                    .Method("AddLine", {Arg("line")},
                                            [](StringBuilder& s, CallArgs& a) {
                                              s.AddLine(a.TextArg(0));
                                              return Variant();
                                            })
                                    .Get("Cadena", [](StringBuilder& s, CallArgs&) { return Variant(s.Cadena()); })
                                    .Method("Add", {Arg("Valor")},
                                            [](StringBuilder& s, CallArgs& a) {
                                              s.Add(a.TextArg(0));
                                              return Variant();
                                            })
                                    .Get("Texto", [](StringBuilder& s, CallArgs&) { return s.Texto(); })
                                    .Build();
  return info;
}

}  // namespace qor

/*
 * Gathers a text in text_ piece by piece, as separated lines or as raw pieces, and offers this to
 * late-bound callers through a class table. Info builds the table at its first call and returns
 * the same one afterwards. Its lambdas take the text of the call's argument, forward to the C++
 * methods and return an empty Variant where there is no result.
 */
#include "qor/core/value/StringBuilder.h"

#include "qor/core/automation/Identifiers.h"

namespace qor {

void StringBuilder::AddLine(TextView line) {
  // The break goes before a line, not after it, so "a" then "b" gives "a\r\nb" with nothing
  // trailing. A line added after a raw piece starts on a new line too.
  if (!text_.empty()) text_.append(u"\r\n");
  text_.append(line);
}

const ClassInfo& StringBuilder::Info() {
  static const ClassInfo info = ClassBuilder<StringBuilder>("StringBuilder", ids::kStringBuilder, Instancing::Global)
                                    .Doc("Reúne un texto por partes: líneas (AddLine) o trozos seguidos (Add).")
                                    .Method("AddLine", {Arg("line")},
                                            [](StringBuilder& s, CallArgs& a) {
                                              s.AddLine(a.TextArg(0));
                                              return Variant();
                                            })
                                    .Doc("Añade una línea; desde la segunda, precedida de un salto de línea (CR LF).")
                                    .Get("Cadena", [](StringBuilder& s, CallArgs&) { return Variant(s.Cadena()); })
                                    .Doc("El texto reunido.")
                                    .Method("Add", {Arg("Valor")},
                                            [](StringBuilder& s, CallArgs& a) {
                                              s.Add(a.TextArg(0));
                                              return Variant();
                                            })
                                    .Doc("Añade un trozo de texto al final, sin separador.")
                                    .Get("Texto", [](StringBuilder& s, CallArgs&) { return s.Texto(); })
                                    .Doc("El texto reunido, igual que Cadena.")
                                    .Build();
  return info;
}

}  // namespace qor

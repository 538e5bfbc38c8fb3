/*
 * Keeps a named value that is converted to fit its type word at the moment it is assigned, not
 * when it is read. SetValor looks the word up in tipo_, so the word has to be set first; a later
 * change of word affects only the next assignment. Info() publishes the accessors to late-bound
 * callers through small lambdas that forward to the methods. Both stored values leave through
 * ReleaseValue on destruction, which keeps long chains off the stack.
 */
#include "qor/core/value/Variable.h"

#include <cmath>

#include "qor/core/automation/Identifiers.h"
#include "qor/core/value/TypedValueKind.h"
#include "qor/core/value/ValueOps.h"
#include "qor/core/value/ValueRelease.h"

namespace qor {

bool LogicoValue(const Variant& v) {
  // IsNumeric goes first because TextForm raises on null, arrays and objects, which here simply
  // give false. With a point as decimal sign, 1.4 rounds to 1 and gives true, while 2 gives false.
  if (v.Kind() == VarKind::Boolean) return v.BoolValue();  // -1 / 0 decide, as a caller means
  if (!IsNumeric(v)) return false;
  double r = RoundHalfEven(LeadingNumber(TextForm(v)));
  return r == 1 || r == -1;
}

Variable::~Variable() {
  // Once handed over, both members are Empty, so their own destructors have nothing left to
  // recurse into.
  ReleaseValue(valorPred_);
  ReleaseValue(valor_);
}

void Variable::SetValor(const Variant& v) {
  const TypedValueKind kind = KindOfTypeWord(tipo_);
  if (kind == TypedValueKind::Logico) {
    valor_ = Variant(LogicoValue(v));
  } else {
    // A value the kind does not keep is replaced without an error, so the caller learns of it only
    // by reading Valor.
    valor_ = KindKeeps(kind, v) ? v : FallbackOf(kind);
  }
}

const ClassInfo& Variable::Info() {
  static const ClassInfo info =
      ClassBuilder<Variable>("Variable", ids::kVariable, Instancing::Creatable)
          .Doc("Un valor con nombre, palabra de tipo (TEXTO por omisión), comentario y valor predeterminado.")
          .Get("Nombre", [](Variable& o, CallArgs&) { return Variant(o.Nombre()); })
          .Let("Nombre",
               [](Variable& o, CallArgs& a) {
                 o.SetNombre(a.TextArg(0));
                 return Variant();
               })
          .Doc("El nombre de la variable.")
          .Get("Tipo", [](Variable& o, CallArgs&) { return Variant(o.Tipo()); })
          .Let("Tipo",
               [](Variable& o, CallArgs& a) {
                 o.SetTipo(a.TextArg(0));
                 return Variant();
               })
          .Doc("La palabra de tipo (LOGICO, NUMERO, FECHA, TEXTO...); cambiarla no convierte el valor ya guardado.")
          .Get("Comentario", [](Variable& o, CallArgs&) { return Variant(o.Comentario()); })
          .Let("Comentario",
               [](Variable& o, CallArgs& a) {
                 o.SetComentario(a.TextArg(0));
                 return Variant();
               })
          .Doc("El comentario de la variable.")
          .Get("ValorPred", [](Variable& o, CallArgs&) { return o.ValorPred(); })
          .Let("ValorPred",
               [](Variable& o, CallArgs& a) {
                 o.SetValorPred(a[0]);
                 return Variant();
               })
          .Set("ValorPred",
               [](Variable& o, CallArgs& a) {
                 // "Nothing" passes this test, since it is an object Variant holding a null
                 // pointer.
                 if (!a[0].IsObject()) Raise(err::kObjectRequired);
                 o.SetValorPred(a[0]);
                 return Variant();
               })
          .Doc("El valor predeterminado, guardado tal como se da (sin convertir).")
          .Get("Valor", [](Variable& o, CallArgs&) { return o.Valor(); })
          .Let("Valor", {},
               [](Variable& o, CallArgs& a) {
                 o.SetValor(a[0]);
                 return Variant();
               })
          .Doc(
              "El valor, convertido según el tipo al asignarlo: LOGICO a booleano, NUMERO a 0 si no es número, FECHA a "
              "hoy si no es fecha.")
          .Build();
  return info;
}

}  // namespace qor

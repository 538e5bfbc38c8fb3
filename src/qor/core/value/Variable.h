// Variable: a named value converted on assignment by its type word.
#pragma once

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"

namespace qor {

class QOR_API Variable : public Object {
 public:
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  const Text& Nombre() const { return nombre_; }
  void SetNombre(Text v) { nombre_ = std::move(v); }
  const Text& Tipo() const { return tipo_; }
  void SetTipo(Text v) { tipo_ = std::move(v); }
  const Text& Comentario() const { return comentario_; }
  void SetComentario(Text v) { comentario_ = std::move(v); }
  const Variant& ValorPred() const { return valorPred_; }
  void SetValorPred(Variant v) { valorPred_ = std::move(v); }

  const Variant& Valor() const { return valor_; }
  /// Converts by the type word: LOGICO to a boolean, NUMERO to 0 when not numeric,
  /// FECHA to today when not a date; any other word stores the value unchanged.
  void SetValor(const Variant& v);

 private:
  Text nombre_;
  Text tipo_ = u"TEXTO";
  Text comentario_;
  Variant valorPred_;
  Variant valor_;
};

/// The boolean a LOGICO value stands for: the leading number of its text form, rounded,
/// is 1 or -1. A boolean keeps its own value.
QOR_API bool LogicoValue(const Variant& v);

}  // namespace qor

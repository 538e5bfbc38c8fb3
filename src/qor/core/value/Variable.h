// Variable: a named value converted on assignment by its type word.
#pragma once

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"

namespace qor {

/// A named value with a type word (TEXTO by default), a comment and a default value; the
/// value is converted by the type word when assigned.
class QOR_API Variable : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }
  Variable() = default;
  /// Frees the values without nesting (ValueRelease.h), so a chain of variables each holding
  /// the next is freed in a loop however long it is.
  ~Variable() override;

  /// The name.
  const Text& Nombre() const { return nombre_; }
  /// Replaces the name.
  void SetNombre(Text v) { nombre_ = std::move(v); }
  /// The type word (LOGICO, NUMERO, FECHA, TEXTO, ...).
  const Text& Tipo() const { return tipo_; }
  /// Replaces the type word; the value already held is not converted again.
  void SetTipo(Text v) { tipo_ = std::move(v); }
  /// The comment.
  const Text& Comentario() const { return comentario_; }
  /// Replaces the comment.
  void SetComentario(Text v) { comentario_ = std::move(v); }
  /// The default value, stored as given.
  const Variant& ValorPred() const { return valorPred_; }
  /// Replaces the default value (not converted).
  void SetValorPred(Variant v) { valorPred_ = std::move(v); }

  /// The value, as converted when it was assigned.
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

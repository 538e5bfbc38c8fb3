// The type words shared by typed values and query parameters.
#pragma once

#include "qor/core/value/Text.h"
#include "qor/core/value/ValueOps.h"

namespace qor {

enum class TypedValueKind { Texto, TextoSL, TextoML, Fecha, Numero, Logico, Other };

/// The kind a type word names. Letter case counts: "logico" names no kind.
inline TypedValueKind KindOfTypeWord(TextView word) {
  if (word == u"TEXTO") return TypedValueKind::Texto;
  if (word == u"TEXTOSL") return TypedValueKind::TextoSL;
  if (word == u"TEXTOML") return TypedValueKind::TextoML;
  if (word == u"FECHA") return TypedValueKind::Fecha;
  if (word == u"NUMERO") return TypedValueKind::Numero;
  if (word == u"LOGICO") return TypedValueKind::Logico;
  return TypedValueKind::Other;
}

/// Whether values of the kind stand quoted in a filter clause (texts and dates).
inline bool IsQuotedKind(TypedValueKind kind) {
  return kind == TypedValueKind::Texto || kind == TypedValueKind::TextoSL || kind == TypedValueKind::TextoML ||
         kind == TypedValueKind::Fecha;
}

/// Whether a slot of the kind keeps `value` as given: a number slot only a number, a date slot
/// only a date, the others anything (a Logico slot converts every value its class's way).
inline bool KindKeeps(TypedValueKind kind, const Variant& value) {
  if (kind == TypedValueKind::Numero) return IsNumeric(value);
  if (kind == TypedValueKind::Fecha) return IsDate(value);
  return true;
}

/// What a number or date slot holds in place of a value it does not keep: 0 or today.
inline Variant FallbackOf(TypedValueKind kind) { return kind == TypedValueKind::Fecha ? Today() : Variant(int16_t{0}); }

}  // namespace qor

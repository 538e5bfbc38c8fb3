// The type words shared by typed values and query parameters.
#pragma once

#include "qor/core/Text.h"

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

}  // namespace qor

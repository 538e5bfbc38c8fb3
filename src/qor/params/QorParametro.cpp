#include "qor/params/QorParametro.h"

#include <optional>

#include "qor/core/automation/Identifiers.h"
#include "qor/core/value/TypedValueKind.h"
#include "qor/core/value/ValueOps.h"
#include "qor/core/value/ValueRelease.h"
#include "qor/params/QorParametros.h"
#include "qor/params/clause_conjuncts.h"
#include "qor/params/clause_piece.h"
#include "qor/params/messages.h"

namespace qor {

namespace {

Text Describe(TextView prefix, TextView name, TextView suffix) {
  Text text(prefix);
  text += name;
  text += suffix;
  return text;
}

}  // namespace

// The flag decides, not the text, so an empty first name also counts and blocks later ones.
void QorParametro::SetNombre(TextView name) {
  if (name_written_) return;  // the first name stays, without a report
  name_ = Text(name);
  name_written_ = true;
}

// Overwrites a separator the caller set by hand. The stored value, default and backup are not
// converted again, and a piece already in the clause keeps its old form until the next write that
// rebuilds it.
void QorParametro::SetTipo(TextView word) {
  type_word_ = UpperCase(word);
  Separador = IsQuotedKind(KindOfTypeWord(type_word_)) ? Text(params::kSingleQuote) : Text();
}

QorParametro::~QorParametro() {
  for (Variant* v : {&TAG, &default_, &value_, &backup_, &piece_value_}) ReleaseValue(*v);
}

void QorParametro::SetValorPred(const Variant& value) {
  const TypedValueKind kind = KindOfTypeWord(type_word_);
  Variant stored;
  if (kind == TypedValueKind::Logico) {
    stored = Variant(TextForm(value).empty() ? false : LogicalValue(value));
  } else {
    stored = KindKeeps(kind, value) ? value : FallbackOf(kind);
  }
  default_ = stored;
  value_ = std::move(stored);
  FollowInClause(true, false);
}

void QorParametro::SetValor(const Variant& value) {
  // Everything is worked out before anything changes, so a raised failure leaves the
  // parameter and its set as they were.
  struct Failure {
    int32_t number;
    Text description;
  };
  std::optional<Failure> failure;
  const TypedValueKind kind = KindOfTypeWord(type_word_);
  Variant stored;
  if (kind == TypedValueKind::Logico) {
    stored = Variant(LogicalValue(value));
  } else if (KindKeeps(kind, value)) {
    stored = value;
  } else {
    stored = FallbackOf(kind);
    const TextView suffix = kind == TypedValueKind::Fecha ? params::kNotADateSuffix : params::kNotANumberSuffix;
    failure = Failure{params::kParameterError, Describe(params::kValueTypePrefix, name_, suffix)};
  }

  const std::shared_ptr<QorParametros> parent = parent_.lock();
  std::optional<Text> clause;  // the set's new clause, when it can be read
  std::optional<Piece> piece;
  if (parent) {
    if (!IsBlank(stored)) piece = PieceOf(*parent, stored);
    // The piece this parameter put there last is replaced wherever it stands as a whole
    // conjunct, or taken out when the value is blank; a new piece with nothing to replace
    // (never written, or the caller rewrote the clause) is added.
    if (piece || !piece_.empty()) {
      clause = params::PutConjunct(parent->CLAUSULA(), piece_, piece ? TextView(piece->text) : TextView(), true);
      if (!clause) {
        failure =
            Failure{params::kParameterError, Describe(params::kValuePrefix, name_, params::kUnreadableClauseSuffix)};
      }
    }
  }

  value_ = std::move(stored);
  if (failure) Record(failure->number, std::move(failure->description));
  if (clause) {
    parent->SetCLAUSULA(std::move(*clause));
    Piece now = piece.value_or(Piece{});
    piece_ = std::move(now.text);
    piece_value_ = std::move(now.bound);
  }
  Ok = true;
}

QorParametro::Piece QorParametro::PieceOf(const QorParametros& set, const Variant& value) const {
  const params::Dialect dialect = params::DialectOfWord(set.Dialecto()).value_or(params::Dialect::kDefault);
  params::Piece piece = params::ClausePiece(name_, value, Separador, KindOfTypeWord(type_word_), dialect);
  return {std::move(piece.text), std::move(piece.bound)};
}

std::optional<QorParametro::Piece> QorParametro::PieceOfValue() const {
  const std::shared_ptr<QorParametros> parent = parent_.lock();
  if (!parent || IsBlank(value_)) return std::nullopt;
  try {
    return PieceOf(*parent, value_);
  } catch (const ErrorInfo&) {
    return std::nullopt;  // a value without a text form (an object) has no piece
  }
}

void QorParametro::FollowInClause(bool keep, bool add) {
  const std::shared_ptr<QorParametros> parent = parent_.lock();
  if (!parent) return;
  const Text current = parent->CLAUSULA();
  const bool present = params::HasConjunct(current, piece_);
  if (!present && !add) {
    piece_.clear();  // not in the clause (the caller rewrote it): nothing of it to follow
    piece_value_ = Variant();
    return;
  }
  Piece piece = keep ? PieceOfValue().value_or(Piece{}) : Piece{};
  std::optional<Text> clause = params::PutConjunct(current, piece_, piece.text, add);
  if (!clause) return;
  parent->SetCLAUSULA(std::move(*clause));
  piece_ = std::move(piece.text);
  piece_value_ = std::move(piece.bound);
}

// The default was converted when it was written, so it is copied without a new check, even if the
// type word has changed since. Ok and LastError are not touched.
void QorParametro::Insertar() {
  value_ = default_;
  FollowInClause(true, false);
}

// There is a single backup slot, and a second call overwrites the first. Without a set the piece
// counts as not in the clause.
void QorParametro::Respaldar() {
  backup_ = value_;
  const std::shared_ptr<QorParametros> parent = parent_.lock();
  // Asks the clause itself instead of testing piece_, because the caller may have rewritten the
  // clause since the piece was put there.
  backup_in_clause_ = parent && params::HasConjunct(parent->CLAUSULA(), piece_);
}

// Without an earlier Respaldar the value becomes an empty Variant and any piece in the clause is
// taken out.
void QorParametro::Recuperar() {
  value_ = backup_;
  // One flag serves as both arguments. Back up 5 while its piece is in the clause, then write a
  // blank: the piece goes and piece_ empties. Recuperar then passes true, true, and the piece of 5
  // is added again. If the backup had no piece in the clause, false, false removes one added
  // since.
  FollowInClause(backup_in_clause_, backup_in_clause_);
}

void QorParametro::Record(int32_t number, Text description) {
  LastError = number;
  ErrorDescrip = std::move(description);
}

const ClassInfo& QorParametro::Info() {
  using P = QorParametro;
  auto text_field = [](Text P::*field) {
    return std::pair{[field](P& p, CallArgs&) { return Variant(p.*field); },
                     [field](P& p, CallArgs& a) {
                       p.*field = a.TextArg(0);
                       return Variant();
                     }};
  };
  auto [get_titulo, let_titulo] = text_field(&P::Titulo);
  auto [get_formato, let_formato] = text_field(&P::Formato);
  auto [get_separador, let_separador] = text_field(&P::Separador);
  auto [get_mensaje, let_mensaje] = text_field(&P::Mensaje);
  auto [get_origen, let_origen] = text_field(&P::Origen);
  auto [get_campo, let_campo] = text_field(&P::CampoLlave);
  auto [get_descrip, let_descrip] = text_field(&P::ErrorDescrip);
  auto [get_vardefault, let_vardefault] = text_field(&P::VarDefault);
  auto get_nombre = [](P& p, CallArgs&) { return Variant(p.Nombre()); };
  auto let_nombre = [](P& p, CallArgs& a) {
    p.SetNombre(a.TextArg(0));
    return Variant();
  };
  auto get_pred = [](P& p, CallArgs&) { return p.ValorPred(); };
  auto let_pred = [](P& p, CallArgs& a) {
    p.SetValorPred(a[0]);
    return Variant();
  };
  static const ClassInfo info =
      ClassBuilder<P>("QorParametro", ids::kQorParametro, Instancing::Creatable)
          .Doc(
              "Un parámetro de filtro: nombre, tipo, valor predeterminado y valor, cuyo trozo de cláusula sigue al "
              "valor.")
          .Get("PrmtsParent",
               [](P& p, CallArgs&) {
                 std::shared_ptr<QorParametros> parent = p.PrmtsParent();
                 return parent ? Variant(parent) : Nothing();
               })
          .Set("PrmtsParent",
               [](P& p, CallArgs& a) {
                 p.SetPrmtsParent(a.ObjectArgAs<QorParametros>(0));
                 return Variant();
               })
          .Doc("El conjunto de parámetros al que pertenece; Nothing si no tiene o ya no existe.")
          .Get("Index", [](P& p, CallArgs&) { return Variant(p.Index); })
          .Let("Index",
               [](P& p, CallArgs& a) {
                 p.Index = a.ByteArg(0);
                 return Variant();
               })
          .Doc("Campo libre (un byte) para quien llama; la biblioteca no lo lee.")
          .Get("Titulo", get_titulo)
          .Let("Titulo", let_titulo)
          .Doc("Campo libre (título); la biblioteca no lo lee.")
          .Get("Formato", get_formato)
          .Let("Formato", let_formato)
          .Doc("Campo libre (formato de presentación); la biblioteca no lo lee.")
          .Get("Separador", get_separador)
          .Let("Separador", let_separador)
          .Doc(
              "El texto que encierra el valor en el trozo de cláusula (comilla simple o nada); lo fija cada escritura "
              "de Tipo.")
          .Get("Mensaje", get_mensaje)
          .Let("Mensaje", let_mensaje)
          .Doc("Campo libre (mensaje); la biblioteca no lo lee.")
          .Get("Origen", get_origen)
          .Let("Origen", let_origen)
          .Doc("Campo libre (origen); la biblioteca no lo lee.")
          .Get("CampoLlave", get_campo)
          .Let("CampoLlave", let_campo)
          .Doc("Campo libre (campo llave); la biblioteca no lo lee.")
          .Get("Ok", [](P& p, CallArgs&) { return Variant(p.Ok); })
          .Let("Ok",
               [](P& p, CallArgs& a) {
                 p.Ok = a.BoolArg(0);
                 return Variant();
               })
          .Doc("Verdadero tras cada escritura completa de Valor.")
          .Get("Locked", [](P& p, CallArgs&) { return Variant(p.Locked); })
          .Let("Locked",
               [](P& p, CallArgs& a) {
                 p.Locked = a.BoolArg(0);
                 return Variant();
               })
          .Doc("Campo libre (bloqueado); la biblioteca no lo lee.")
          .Get("TAG", [](P& p, CallArgs&) { return p.TAG; })
          .Let("TAG",
               [](P& p, CallArgs& a) {
                 p.TAG = a[0];
                 return Variant();
               })
          .Set("TAG",
               [](P& p, CallArgs& a) {
                 if (!a[0].IsObject()) Raise(err::kObjectRequired);
                 p.TAG = a[0];
                 return Variant();
               })
          .Doc("Campo libre para quien llama; puede guardar un objeto.")
          .Get("LastError", [](P& p, CallArgs&) { return Variant(p.LastError); })
          .Let("LastError",
               [](P& p, CallArgs& a) {
                 p.LastError = a.Int32Arg(0);
                 return Variant();
               })
          .Doc("El número del último fallo registrado (20); la biblioteca nunca lo borra.")
          .Get("ErrorDescrip", get_descrip)
          .Let("ErrorDescrip", let_descrip)
          .Doc("La descripción del último fallo registrado.")
          .Get("PosINI", [](P& p, CallArgs&) { return Variant(p.PosINI); })
          .Let("PosINI",
               [](P& p, CallArgs& a) {
                 p.PosINI = a.Int32Arg(0);
                 return Variant();
               })
          .Doc("Campo libre (posición inicial); la biblioteca no lo lee.")
          .Get("PosFIN", [](P& p, CallArgs&) { return Variant(p.PosFIN); })
          .Let("PosFIN",
               [](P& p, CallArgs& a) {
                 p.PosFIN = a.Int32Arg(0);
                 return Variant();
               })
          .Doc("Campo libre (posición final); la biblioteca no lo lee.")
          .Get("Nombre", get_nombre)
          .Let("Nombre", let_nombre)
          .Doc("El nombre del parámetro; solo cuenta la primera escritura.")
          .Get("Variable", get_nombre)
          .Let("Variable", let_nombre)
          .Doc("El nombre del parámetro, igual que Nombre; solo cuenta la primera escritura.")
          .Get("Tipo", [](P& p, CallArgs&) { return Variant(p.Tipo()); })
          .Let("Tipo",
               [](P& p, CallArgs& a) {
                 p.SetTipo(a.TextArg(0));
                 return Variant();
               })
          .Doc(
              "La palabra de tipo, en mayúsculas; al escribirla fija Separador (comilla simple para TEXTO, TEXTOSL, "
              "TEXTOML y FECHA).")
          .Get("ValorPred", get_pred)
          .Let("ValorPred", let_pred)
          .Doc("El valor predeterminado, convertido según el tipo; al escribirlo, el valor pasa a ser una copia suya.")
          .Get("Default", get_pred)
          .Let("Default", let_pred)
          .Doc("El valor predeterminado, igual que ValorPred; al escribirlo, el valor pasa a ser una copia suya.")
          .Get("VarDefault", get_vardefault)
          .Let("VarDefault", let_vardefault)
          .Doc("Campo libre de texto; la biblioteca no lo lee.")
          .Get("Valor", [](P& p, CallArgs&) { return p.Valor(); })
          .Let("Valor",
               [](P& p, CallArgs& a) {
                 p.SetValor(a[0]);
                 return Variant();
               })
          .Doc(
              "El valor; al escribirlo se convierte según el tipo y su trozo ocupa su lugar en la cláusula del "
              "conjunto (en blanco, se quita).")
          .Method("Insertar",
                  [](P& p, CallArgs&) {
                    p.Insertar();
                    return Variant();
                  })
          .Doc("El valor pasa a ser una copia del predeterminado; su trozo en la cláusula lo sigue.")
          .Method("Respaldar",
                  [](P& p, CallArgs&) {
                    p.Respaldar();
                    return Variant();
                  })
          .Doc("Guarda una copia del valor y recuerda si su trozo está en la cláusula.")
          .Method("Recuperar",
                  [](P& p, CallArgs&) {
                    p.Recuperar();
                    return Variant();
                  })
          .Doc("El valor vuelve de la copia guardada y la cláusula recupera el trozo que tenía entonces.")
          .Build();
  return info;
}

}  // namespace qor

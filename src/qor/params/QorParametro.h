// QorParametro: one typed parameter of a database query. Writing its value converts it by
// the type word and keeps the parameter's piece of its set's filter clause up to date.
// A value that is no number or no date is replaced and recorded in LastError/ErrorDescrip
// (number 20); a LOGICO value without a truth value raises 13 and changes nothing.
#pragma once

#include <memory>
#include <optional>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"

namespace qor {

class QorParametros;

/// One typed parameter of a query in a QorParametros set. Errors: recorded 20 (LastError,
/// ErrorDescrip) for a value that is no number or no date; raised 13 for a LOGICO value
/// without a truth value.
class QOR_API QorParametro : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }
  QorParametro() = default;
  /// Frees the values (TAG included) without nesting (core/value/ValueRelease.h), so a chain of
  /// parameters each holding the next is freed in a loop however long it is.
  ~QorParametro() override;

  /// The set the parameter belongs to; null when it has none or the set is gone. The
  /// parameter never keeps its set alive.
  [[nodiscard]] std::shared_ptr<QorParametros> PrmtsParent() const { return parent_.lock(); }
  /// Makes `parent` the parameter's set, held weakly; the set does not take the parameter in.
  void SetPrmtsParent(const std::shared_ptr<QorParametros>& parent) { parent_ = parent; }

  // Plain fields: stored as written, never read by the library.
  uint8_t Index = 0;    ///< the caller's index
  Text Titulo;          ///< a title
  Text Formato;         ///< a display format
  Text Mensaje;         ///< a message
  Text Origen;          ///< the source
  Text CampoLlave;      ///< the key field
  bool Locked = false;  ///< whether the caller locks the parameter
  Variant TAG;          ///< anything the caller keeps with the parameter, an object included
  int32_t PosINI = 0;   ///< a start position
  int32_t PosFIN = 0;   ///< an end position
  Text VarDefault;      ///< a default as text

  /// The text that encloses the value in the clause piece under the set's empty dialect (the
  /// engines' dialects quote by the type word); set by every write of Tipo.
  Text Separador;
  /// True after every completed write of Valor.
  bool Ok = false;
  /// Recorded failure: number 20 and its description; never cleared by the library.
  int32_t LastError = 0;
  /// The description of the recorded failure.
  Text ErrorDescrip;

  /// The name, also read and written as `Variable`. Only the first write counts.
  [[nodiscard]] const Text& Nombre() const { return name_; }
  /// Sets the name on the first write, even to an empty text; later writes are ignored.
  void SetNombre(TextView name);

  /// The type word, held in upper case.
  [[nodiscard]] const Text& Tipo() const { return type_word_; }
  /// Upper-cases the word and sets Separador: a single quote for TEXTO, TEXTOSL, TEXTOML and
  /// FECHA, nothing for every other word.
  void SetTipo(TextView word);

  /// The default value, also read and written as `Default`.
  [[nodiscard]] const Variant& ValorPred() const { return default_; }
  /// Converts by the type word (NUMERO 0, FECHA today, LOGICO false for an empty text) and
  /// makes the value a copy of it; a piece of the parameter in the clause follows the new
  /// value. Raises 13 for a LOGICO value without a truth value, changing nothing.
  void SetValorPred(const Variant& value);

  /// The value, as converted by the type word when it was written.
  [[nodiscard]] const Variant& Valor() const { return value_; }
  /// Recorded failure (20) for a value that is no number under NUMERO or no date under FECHA
  /// (replaced by 0 or today) and for a clause that cannot be read (left as it is); raised
  /// 13 for a LOGICO value without a truth value (nothing changes). With a set, a non-blank
  /// value puts the parameter's piece in the set's clause in place of the piece it put
  /// there last, or after the other pieces when that is no longer there; a blank value
  /// takes its piece out, so the clause never filters by a value the parameter has left.
  void SetValor(const Variant& value);

  /// The value becomes a copy of the default value; a piece of the parameter in the
  /// clause follows it.
  void Insertar();
  /// The backup becomes a copy of the value, and remembers whether its piece is in the clause.
  void Respaldar();
  /// The value becomes a copy of the backup, and the clause gets back the parameter's piece
  /// as it stood at the backup (the piece of the backed-up value, or none).
  void Recuperar();

  /// The piece this parameter last put into its set's clause (empty when none), written in
  /// the set's dialect.
  [[nodiscard]] const Text& ClausePiece() const { return piece_; }
  /// The value the literal of that piece stands for (a text, a number, a boolean or a date),
  /// which the set's prepared form binds in its place; empty when there is no piece.
  [[nodiscard]] const Variant& ClausePieceValue() const { return piece_value_; }

 private:
  friend class QorParametros;  // re-derives the piece when the set's dialect changes

  struct Piece {
    Text text;
    Variant bound;
  };
  void Record(int32_t number, Text description);
  /// The piece of `value` in the set's dialect. Raises 13 for a value without a text form.
  [[nodiscard]] Piece PieceOf(const QorParametros& set, const Variant& value) const;
  /// The piece of the current value; none when it is blank or cannot stand in a piece.
  [[nodiscard]] std::optional<Piece> PieceOfValue() const;
  /// Puts the piece of the current value in place of the parameter's piece in the set's
  /// clause (or takes it out, when `keep` is false or the value has none); with `add`, also
  /// when the piece is not there. An unreadable clause is left alone. Never raises.
  void FollowInClause(bool keep, bool add);

  std::weak_ptr<QorParametros> parent_;
  Text name_;
  bool name_written_ = false;
  Text type_word_;
  Variant default_;
  Variant value_;
  Variant backup_;
  bool backup_in_clause_ = false;
  Text piece_;
  Variant piece_value_;
};

}  // namespace qor

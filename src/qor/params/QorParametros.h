// QorParametros: the parameters of one query by name, the filter clause they build, and an
// edit cycle over all of them (new record, edit, save, cancel). Failed look-ups by Item and
// Remove are recorded in LastError/ErrorDescrip (number 1); Add lets a parameter's raised
// failure through to the caller.
#pragma once

#include <memory>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/core/value/Collection.h"

namespace qor {

class QorParametro;

/// Must be owned by a std::shared_ptr (as Registry::Create and std::make_shared make it):
/// the parameters it creates refer back to it.
class QOR_API QorParametros : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// Empty, in the process's dialect (QOR_SQL_DIALECT).
  QorParametros();

  /// Recorded failure: number 1 and its description; never cleared by the set.
  int32_t LastError = 0;
  /// Recorded failure: the description of LastError.
  Text ErrorDescrip;
  /// A plain field for the caller; the set never reads it.
  bool PrimerUso = true;

  /// The parameter under `Nombre` (`EsNuevo` false), or, when there is none, a new
  /// parameter of this set that is neither added nor named (`EsNuevo` true).
  std::shared_ptr<QorParametro> NewParam(TextView Nombre, bool& EsNuevo);

  /// Raised. Adds (or updates) the parameter `Nombre`: a new one gets its default value;
  /// an existing one keeps it and takes the other arguments, omitted ones as their
  /// defaults. A non-empty `Valor` is written to it (updating the clause), a non-empty
  /// `TAG` stored. A failure of a step reaches the caller; earlier steps stay done.
  std::shared_ptr<QorParametro> Add(TextView Nombre, TextView Tipo = u"", TextView Formato = u"",
                                    const Variant& ValorPred = Variant(Text()), TextView Origen = u"",
                                    const Variant& Valor = Variant(Text()), bool Locked = false,
                                    const Variant& TAG = Variant(Text()), TextView StrCampoLlave = u"");

  /// Recorded failure. The parameter at a position (a number) or under a name (a text);
  /// null when there is none, with LastError 1 and "El Index|Key << … >> No existe".
  [[nodiscard]] std::shared_ptr<QorParametro> Item(const Variant& vntIndexKey);

  /// Recorded failure. Takes the parameter out of the set (its piece stays in the clause).
  void Remove(const Variant& vntIndexKey);

  /// The number of parameters.
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(parameters_.Count()); }
  /// The parameters in position order.
  [[nodiscard]] std::vector<std::shared_ptr<QorParametro>> NewEnum() const;

  /// From browsing: every value becomes its default; mode 1. False (nothing done) otherwise.
  bool Nuevo();
  /// From browsing: every value is backed up; mode 2. False (nothing done) otherwise.
  bool Editar();
  /// From mode 1 or 2: every value is backed up; browsing again. False in browsing.
  bool Guardar();
  /// From mode 1 or 2: every value comes back from its backup; browsing again. False in browsing.
  bool Cancelar();
  /// 0 browsing, 1 new record, 2 editing.
  [[nodiscard]] uint8_t ModoEdit() const { return mode_; }

  /// The filter clause; the empty text while the set holds no parameters.
  [[nodiscard]] Text CLAUSULA() const;
  /// Replaces the filter clause text.
  void SetCLAUSULA(Text clause) { clause_ = std::move(clause); }

  /// How the parameters write their values into the clause: empty (the separators, booleans
  /// -1/0, dates in the regional text form), "SQLITE" or "POSTGRESQL" (each value by its type
  /// word in the engine's notation). A new set takes the QOR_SQL_DIALECT environment
  /// variable when it names one of them, and the empty dialect otherwise.
  [[nodiscard]] const Text& Dialecto() const { return dialect_; }
  /// Raised. Takes the word in any letter case; error 380 for a word that names no dialect
  /// (nothing changes). The pieces the parameters have in the clause are written again in
  /// the new dialect, in place.
  void SetDialecto(TextView word);

  /// The clause with each parameter's value replaced by a placeholder ("?", or "$1", "$2", …
  /// under POSTGRESQL), the caller's own conditions as written.
  [[nodiscard]] Text ClausulaPreparada() const;
  /// The values of the placeholders in their order: texts, numbers (doubles), booleans and
  /// dates, as the literals of the clause stand for them.
  [[nodiscard]] std::vector<Variant> ValoresPreparados() const;

 private:
  enum Mode : uint8_t { kBrowsing = 0, kNewRecord = 1, kEditing = 2 };

  template <class Apply>
  void ForEachParameter(Apply&& apply) const;
  void RecordMissing(TextView word, const Variant& vntIndexKey);
  /// The prepared clause, with the values of its placeholders when `values` is given.
  Text Prepare(std::vector<Variant>* values) const;

  Collection parameters_;  // QorParametro objects keyed by name, letter case ignored
  uint8_t mode_ = kBrowsing;
  Text clause_;
  Text dialect_;
};

}  // namespace qor

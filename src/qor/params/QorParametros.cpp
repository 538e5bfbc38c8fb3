#include "qor/params/QorParametros.h"

#include <cstdlib>

#include "qor/core/automation/Identifiers.h"
#include "qor/core/value/ValueOps.h"
#include "qor/params/QorParametro.h"
#include "qor/params/clause_conjuncts.h"
#include "qor/params/clause_piece.h"
#include "qor/params/messages.h"

namespace qor {

namespace {

// The process's dialect: QOR_SQL_DIALECT when it names one, the empty dialect otherwise.
Text ProcessDialect() {
  const char* set = std::getenv("QOR_SQL_DIALECT");
  if (!set) return Text();
  Text word = UpperCase(Trim(FromUtf8(set)));
  return params::DialectOfWord(word) ? word : Text();
}

}  // namespace

QorParametros::QorParametros() : dialect_(ProcessDialect()) {}

// The pointer from ObjectAs is a temporary that lasts only until apply returns, so apply must not
// keep the reference it is given.
template <class Apply>
void QorParametros::ForEachParameter(Apply&& apply) const {
  for (const Variant& item : parameters_) apply(*item.ObjectAs<QorParametro>());
}

std::shared_ptr<QorParametro> QorParametros::NewParam(TextView Nombre, bool& EsNuevo) {
  // Any failed look-up counts as an absent name.
  try {
    std::shared_ptr<QorParametro> found = parameters_.Item(Variant(Nombre)).ObjectAs<QorParametro>();
    EsNuevo = false;
    return found;
  } catch (const ErrorInfo&) {
    auto created = std::make_shared<QorParametro>();
    // shared_from_this needs a set already owned by a shared_ptr; otherwise it throws
    // std::bad_weak_ptr, which is no ErrorInfo and leaves NewParam.
    created->SetPrmtsParent(std::static_pointer_cast<QorParametros>(shared_from_this()));
    EsNuevo = true;
    return created;
  }
}

std::shared_ptr<QorParametro> QorParametros::Add(TextView Nombre, TextView Tipo, TextView Formato,
                                                 const Variant& ValorPred, TextView Origen, const Variant& Valor,
                                                 bool Locked, const Variant& TAG, TextView StrCampoLlave) {
  // Raised: each step's failure reaches the caller.
  bool is_new = true;
  std::shared_ptr<QorParametro> p = NewParam(Nombre, is_new);
  // The parameter joins the set before its fields are written, so if a later setter raises, it
  // stays in the set partly filled and the next Add under that name updates it.
  if (is_new) parameters_.Add(Variant(p), Text(Nombre));
  p->SetNombre(Nombre);
  p->SetTipo(Tipo);
  p->Formato = Text(Formato);
  // An update ignores ValorPred: adding "ciudad" with default 1 and then again with default 2
  // never passes the 2 on.
  if (is_new) p->SetValorPred(ValorPred);
  p->Origen = Text(Origen);
  p->CampoLlave = Text(StrCampoLlave);
  // An empty Valor leaves the current value alone. TextForm raises for an object, so an object
  // passed here ends Add after the fields above were written.
  if (!TextForm(Valor).empty()) p->SetValor(Valor);
  // An object has no text form, yet a TAG may hold one: an object given is stored as well.
  if (TAG.IsObject() || !TextForm(TAG).empty()) p->TAG = TAG;
  p->Locked = Locked;
  return p;
}

void QorParametros::RecordMissing(TextView word, const Variant& vntIndexKey) {
  Text shown;
  // Without this catch, a key with no text form would make Item and Remove throw instead of
  // recording; the description then has nothing between its marks.
  try {
    shown = TextForm(vntIndexKey);
  } catch (const ErrorInfo&) {
    // An index without a text form (an object) is named by nothing.
  }
  Text description(params::kMissingPrefix);
  description += word;
  description += params::kMissingOpen;
  description += shown;
  description += params::kMissingSuffix;
  LastError = params::kMissingParameterError;
  ErrorDescrip = std::move(description);
}

std::shared_ptr<QorParametro> QorParametros::Item(const Variant& vntIndexKey) {
  // Recorded failure: a missing parameter gives null.
  try {
    return parameters_.Item(vntIndexKey).ObjectAs<QorParametro>();
  } catch (const ErrorInfo&) {
    // Any numeric key is worded as a position here, unlike in Remove: a missing 12 gives "El Index
    // << 12 >> No existe" from Item but "El Key << 12 >> No existe" from Remove.
    RecordMissing(IsNumeric(vntIndexKey) ? params::kMissingIndexWord : params::kMissingKeyWord, vntIndexKey);
    return nullptr;
  }
}

void QorParametros::Remove(const Variant& vntIndexKey) {
  // Recorded failure; the word names a position only for the numbers 0 to 9.
  try {
    parameters_.Remove(vntIndexKey);
  } catch (const ErrorInfo&) {
    bool index = false;
    if (IsNumeric(vntIndexKey)) {
      const double n = ToDouble(vntIndexKey);
      index = n >= 0 && n <= 9;
    }
    RecordMissing(index ? params::kMissingIndexWord : params::kMissingKeyWord, vntIndexKey);
  }
}

// Returns a snapshot that shares ownership, so the caller may remove parameters from the set while
// walking the vector.
std::vector<std::shared_ptr<QorParametro>> QorParametros::NewEnum() const {
  std::vector<std::shared_ptr<QorParametro>> all;
  all.reserve(static_cast<size_t>(parameters_.Count()));
  for (const Variant& item : parameters_) all.push_back(item.ObjectAs<QorParametro>());
  return all;
}

bool QorParametros::Nuevo() {
  if (mode_ != kBrowsing) return false;
  ForEachParameter([](QorParametro& p) { p.Insertar(); });
  // Set only after the loop, as in the three methods below: an exception from one parameter leaves
  // the mode unchanged.
  mode_ = kNewRecord;
  return true;
}

bool QorParametros::Editar() {
  if (mode_ != kBrowsing) return false;
  ForEachParameter([](QorParametro& p) { p.Respaldar(); });
  mode_ = kEditing;
  return true;
}

bool QorParametros::Guardar() {
  if (mode_ == kBrowsing) return false;
  // Backing up again makes the saved values the ones a later Recuperar returns to: a value backed
  // up as 5, changed to 8 and saved now has 8 as its backup.
  ForEachParameter([](QorParametro& p) { p.Respaldar(); });
  mode_ = kBrowsing;
  return true;
}

bool QorParametros::Cancelar() {
  if (mode_ == kBrowsing) return false;
  ForEachParameter([](QorParametro& p) { p.Recuperar(); });
  mode_ = kBrowsing;
  return true;
}

// The stored text is hidden, not erased, while the set is empty: a clause set beforehand shows up
// once the first parameter is added.
Text QorParametros::CLAUSULA() const { return parameters_.Count() == 0 ? Text() : clause_; }

void QorParametros::SetDialecto(TextView word) {
  Text upper = UpperCase(word);
  if (!params::DialectOfWord(upper)) Raise(err::kInvalidPropertyValue);
  dialect_ = std::move(upper);
  ForEachParameter([](QorParametro& p) { p.FollowInClause(true, false); });
}

Text QorParametros::Prepare(std::vector<Variant>* values) const {
  const Text clause = CLAUSULA();
  const std::optional<params::Conjuncts> split = params::SplitConjuncts(clause);
  if (!split || split->compound) return clause;  // no piece stands in it alone
  const params::Dialect dialect = params::DialectOfWord(dialect_).value_or(params::Dialect::kDefault);
  const std::vector<std::shared_ptr<QorParametro>> all = NewEnum();
  Text out;
  size_t written = 0;  // of the clause, copied or replaced
  size_t placeholders = 0;
  for (size_t i = 0; i < split->items.size(); ++i) {
    for (const std::shared_ptr<QorParametro>& p : all) {
      if (p->ClausePiece().empty() || p->ClausePiece() != split->items[i]) continue;
      const auto [at, length] = split->spans[i];
      out.append(clause, written, at - written);
      out += params::PreparedPiece(p->Nombre(), params::Placeholder(dialect, ++placeholders));
      if (values) values->push_back(p->ClausePieceValue());
      written = at + length;
      break;
    }
  }
  out.append(clause, written);
  return out;
}

Text QorParametros::ClausulaPreparada() const { return Prepare(nullptr); }

std::vector<Variant> QorParametros::ValoresPreparados() const {
  std::vector<Variant> values;
  Prepare(&values);
  return values;
}

const ClassInfo& QorParametros::Info() {
  using S = QorParametros;
  static const ClassInfo info =
      ClassBuilder<S>("QorParametros", ids::kQorParametros, Instancing::Creatable)
          .Doc("Un conjunto de parámetros de filtro que mantiene su cláusula SQL, con modos de alta y edición.")
          .Get("LastError", [](S& s, CallArgs&) { return Variant(s.LastError); })
          .Let("LastError",
               [](S& s, CallArgs& a) {
                 s.LastError = a.Int32Arg(0);
                 return Variant();
               })
          .Doc("El número del último fallo registrado (1); el conjunto nunca lo borra.")
          .Get("ErrorDescrip", [](S& s, CallArgs&) { return Variant(s.ErrorDescrip); })
          .Let("ErrorDescrip",
               [](S& s, CallArgs& a) {
                 s.ErrorDescrip = a.TextArg(0);
                 return Variant();
               })
          .Doc("La descripción del último fallo registrado.")
          .Method("NewParam", {Arg("Nombre"), Opt("EsNuevo", Variant(true))},
                  [](S& s, CallArgs& a) {
                    bool is_new = true;
                    std::shared_ptr<QorParametro> p = s.NewParam(a.TextArg(0), is_new);
                    a.Write(1, Variant(is_new));
                    return Variant(p);
                  })
          .Doc(
              "El parámetro llamado Nombre (EsNuevo falso) o, si no existe, uno nuevo del conjunto sin añadir ni "
              "nombrar (EsNuevo verdadero).")
          .Method("Add",
                  {Arg("Nombre"), Opt("Tipo", Variant(Text())), Opt("Formato", Variant(Text())),
                   Opt("ValorPred", Variant(Text())), Opt("Origen", Variant(Text())), Opt("Valor", Variant(Text())),
                   Opt("Locked", Variant(false)), Opt("TAG", Variant(Text())), Opt("StrCampoLlave", Variant(Text()))},
                  [](S& s, CallArgs& a) {
                    return Variant(s.Add(a.TextArg(0), a.TextArg(1), a.TextArg(2), a[3], a.TextArg(4), a[5],
                                         a.BoolArg(6), a[7], a.TextArg(8)));
                  })
          .Doc(
              "Añade (o actualiza) el parámetro Nombre con los demás argumentos; un Valor no vacío se escribe en él y "
              "en la cláusula.")
          .Get("Item", {Arg("vntIndexKey")},
               [](S& s, CallArgs& a) {
                 std::shared_ptr<QorParametro> p = s.Item(a[0]);
                 return p ? Variant(p) : Nothing();
               })
          .Doc("El parámetro en una posición (número) o con un nombre (texto); Nothing si no existe, con LastError 1.")
          .Method("Remove", {Arg("vntIndexKey")},
                  [](S& s, CallArgs& a) {
                    s.Remove(a[0]);
                    return Variant();
                  })
          .Doc("Quita el parámetro del conjunto (su trozo queda en la cláusula); un fallo queda en LastError.")
          .Get("Count", [](S& s, CallArgs&) { return Variant(s.Count()); })
          .Doc("El número de parámetros.")
          .Get("NewEnum",
               [](S& s, CallArgs&) {
                 // Late-bound callers enumerate a collection of the parameters in position order.
                 auto items = std::make_shared<Collection>();
                 for (std::shared_ptr<QorParametro>& p : s.NewEnum()) items->Add(Variant(std::move(p)));
                 return Variant(items);
               })
          .Doc("Los parámetros en orden de posición, para recorrerlos.")
          .Method("Nuevo", [](S& s, CallArgs&) { return Variant(s.Nuevo()); })
          .Doc(
              "Desde la consulta: cada valor pasa a su predeterminado y el modo a 1 (alta); falso si no estaba en "
              "consulta.")
          .Method("Editar", [](S& s, CallArgs&) { return Variant(s.Editar()); })
          .Doc(
              "Desde la consulta: se guarda una copia de cada valor y el modo pasa a 2 (edición); falso si no estaba "
              "en consulta.")
          .Method("Guardar", [](S& s, CallArgs&) { return Variant(s.Guardar()); })
          .Doc("Desde el modo 1 o 2: se guarda una copia de cada valor y se vuelve a la consulta; falso en consulta.")
          .Method("Cancelar", [](S& s, CallArgs&) { return Variant(s.Cancelar()); })
          .Doc("Desde el modo 1 o 2: cada valor vuelve de su copia y se vuelve a la consulta; falso en consulta.")
          .Method("ModoEdit", [](S& s, CallArgs&) { return Variant(s.ModoEdit()); })
          .Doc("El modo: 0 consulta, 1 alta, 2 edición.")
          .Get("PrimerUso", [](S& s, CallArgs&) { return Variant(s.PrimerUso); })
          .Let("PrimerUso",
               [](S& s, CallArgs& a) {
                 s.PrimerUso = a.BoolArg(0);
                 return Variant();
               })
          .Doc("Campo libre para quien llama (verdadero al crear el conjunto); la biblioteca no lo lee.")
          .Get("CLAUSULA", [](S& s, CallArgs&) { return Variant(s.CLAUSULA()); })
          .Let("CLAUSULA",
               [](S& s, CallArgs& a) {
                 s.SetCLAUSULA(a.TextArg(0));
                 return Variant();
               })
          .Doc("La cláusula de filtro; texto vacío mientras el conjunto no tiene parámetros.")
          .Get("Dialecto", [](S& s, CallArgs&) { return Variant(s.Dialecto()); })
          .Let("Dialecto",
               [](S& s, CallArgs& a) {
                 s.SetDialecto(a.TextArg(0));
                 return Variant();
               })
          .Doc(
              "Cómo escriben los parámetros sus valores en la cláusula: vacío, \"SQLITE\" o \"POSTGRESQL\"; al "
              "cambiarlo se reescriben los trozos.")
          .Get("ClausulaPreparada", [](S& s, CallArgs&) { return Variant(s.ClausulaPreparada()); })
          .Doc(
              "La cláusula con cada valor de parámetro cambiado por un marcador (\"?\", o \"$1\", \"$2\"... en "
              "POSTGRESQL).")
          .Get("ValoresPreparados", [](S& s, CallArgs&) { return Variant::Array(s.ValoresPreparados()); })
          .Doc("Los valores de los marcadores de ClausulaPreparada, en su orden.")
          .Build();
  return info;
}

}  // namespace qor

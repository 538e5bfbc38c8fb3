#include "qor/config/QorDividirSeccion.h"

#include <unordered_map>

#include "qor/config/messages.h"
#include "qor/config/section_lines.h"
#include "qor/core/automation/Identifiers.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/core/value/ValueOps.h"

namespace qor {

namespace {

enum class StepOutcome { kDone, kSkipped, kStopped };

// Runs one step of loading; a failure asks the user whether loading goes on without the step.
template <class Step>
StepOutcome RunLoadStep(Step&& step) {
  try {
    step();
    return StepOutcome::kDone;
  } catch (const ErrorInfo& e) {
    Text message(config::kLoadErrorPrefix);
    message += NumberText(e.Number());
    message += u": ";
    message += e.Description();
    message += u"\r\n";
    message += config::kLoadErrorQuestion;
    const int answer =
        ShowPrompt(std::move(message), PromptButtons::YesNo, PromptIcon::None, Text(config::kLoadErrorTitle));
    return answer == answer::kYes ? StepOutcome::kSkipped : StepOutcome::kStopped;
  }
}

// The entries of one load in the order they end up in: a repeated key takes the later value
// and moves to the end. Kept apart from the collection so that a body whose lines repeat
// keys costs one hash look-up per line rather than a removal from the collection.
class EntryPlan {
 public:
  explicit EntryPlan(size_t lines) {
    entries_.reserve(lines);
    latest_.reserve(lines);
  }
  void Put(config::Entry entry) {
    auto [it, inserted] = latest_.try_emplace(UpperCase(entry.key), entries_.size());
    if (!inserted) {
      entries_[it->second].reset();
      it->second = entries_.size();
    }
    entries_.emplace_back(std::move(entry));
  }
  void MoveInto(Collection& collection) {
    // Each key is in the plan once, folded as the collection folds keys, so no Add can
    // meet a duplicate.
    for (std::optional<config::Entry>& e : entries_) {
      if (e) collection.Add(Variant(std::move(e->value)), std::move(e->key));
    }
  }

 private:
  std::vector<std::optional<config::Entry>> entries_;
  std::unordered_map<Text, size_t> latest_;  // upper-cased key -> its latest entry
};

}  // namespace

int16_t QorDividirSeccion::Count() const {
  if (!entries_) Raise(err::kObjectNotSet);
  return static_cast<int16_t>(entries_->Count());
}

void QorDividirSeccion::SetConfigSeccion(TextView text) {
  section_ = Text(text);
  const TextView body = section_;  // `text` may have been a view of the old section text
  const std::vector<config::LineSpan> lines = config::SplitLines(body);
  // The line count is 16-bit: past its range it keeps the value it had, no line at all.
  size_t line_count = 0;
  const StepOutcome counted = RunLoadStep([&] {
    if (lines.size() > config::kMaxCount) Raise(err::kOverflow);
    line_count = lines.size();
  });
  entries_ = std::make_shared<Collection>();
  if (counted == StepOutcome::kStopped) return;

  EntryPlan plan(line_count);
  for (size_t i = 0; i < line_count; ++i) {
    const TextView line = body.substr(lines[i].start, lines[i].length);
    const StepOutcome outcome = RunLoadStep([&] {
      // The part count is 16-bit too; a line past it is skipped when loading goes on.
      if (config::PartCount(line) > config::kMaxCount) Raise(err::kOverflow);
      // Key and value are trimmed on their own, which trims the line as well.
      std::optional<config::Entry> entry = config::ParseEntry(line);
      if (!entry) return;
      if (!entry->value.empty() && EqualsNoCase(entry->key, config::kColumnHeaderKey)) {
        SetColumnHeader(entry->value);
      }
      plan.Put(std::move(*entry));
    });
    if (outcome == StepOutcome::kStopped) break;
  }
  plan.MoveInto(*entries_);
}

void QorDividirSeccion::SetColumnHeader(const Text& header) {
  column_header_ = header;
  column_keys_.clear();
  for (const Text& name : config::SplitColumns(header)) column_keys_.push_back(UpperCase(Trim(name)));
}

Variant QorDividirSeccion::ValorClave(const Variant& Key, const Variant& ValDef) const {
  // Neutral result: a missing key or position gives the caller's default.
  if (!entries_) return Variant();
  try {
    const Variant& value = entries_->Item(Key);
    if (IsBlank(value)) return ValDef;
    return value;
  } catch (const ErrorInfo&) {
    return ValDef;
  }
}

Variant QorDividirSeccion::ValorCol(const Variant& Key, TextView NomCol, const Variant& ValDef) const {
  // Neutral result: every failure gives the caller's default.
  if (!entries_) return ValDef;
  try {
    const Text key = UpperCase(Trim(TextForm(Key)));
    if (!entries_->HasKey(key)) return ValDef;
    const Variant& value = entries_->Item(Variant(key));
    if (column_header_.empty() || IsBlank(value)) return ValDef;
    const std::vector<Text> columns = config::SplitColumns(value.TextRef());
    const Text wanted = UpperCase(Trim(NomCol));
    for (size_t c = 0; c < column_keys_.size(); ++c) {
      if (column_keys_[c] != wanted) continue;
      // A value with fewer columns lets a later name that reads the same match instead.
      if (c >= columns.size()) continue;
      Text column = Trim(columns[c]);
      return column.empty() ? ValDef : Variant(std::move(column));
    }
    return ValDef;
  } catch (const ErrorInfo&) {
    return ValDef;
  }
}

Text QorDividirSeccion::LeerVariable(TextView, TextView) const { return Text(); }

const ClassInfo& QorDividirSeccion::Info() {
  using C = QorDividirSeccion;
  static const ClassInfo info =
      ClassBuilder<C>("QorDividirSeccion", ids::kQorDividirSeccion, Instancing::Creatable)
          .Doc("Lee las entradas CLAVE=valor de una sección de configuración y las columnas de sus valores.")
          .Get("Count", [](C& o, CallArgs&) { return Variant(o.Count()); })
          .Doc("El número de entradas; error 91 antes de la primera carga.")
          .Get("ConfigSeccion", [](C& o, CallArgs&) { return Variant(o.ConfigSeccion()); })
          .Let("ConfigSeccion",
               [](C& o, CallArgs& a) {
                 o.SetConfigSeccion(a.TextArg(0));
                 return Variant();
               })
          .Doc(
              "El texto de la sección: al asignarlo se cargan sus entradas (y los nombres de columna de una línea "
              "DEFCMP).")
          .Method("ValorClave", {Arg("Key"), Opt("ValDef")}, [](C& o, CallArgs& a) { return o.ValorClave(a[0], a[1]); })
          .Doc(
              "El valor entero bajo una clave (sin distinguir mayúsculas) o en una posición; ValDef si falta o está en "
              "blanco.")
          .Method("ValorCol", {Arg("Key").ByVal(), Arg("NomCol"), Opt("ValDef")},
                  [](C& o, CallArgs& a) { return o.ValorCol(a[0], a.TextArg(1), a[2]); })
          .Doc("La columna NomCol del valor bajo la clave Key; ValDef si falta la clave, la columna o su texto.")
          .Method("LeerVariable", {Arg("Variable"), Opt("Seccion", Variant(Text()))},
                  [](C& o, CallArgs& a) { return Variant(o.LeerVariable(a.TextArg(0), a.TextArg(1))); })
          .Doc("No lee nada: devuelve siempre el texto vacío.")
          .Build();
  return info;
}

}  // namespace qor

// QorDividirSeccion: reader of one configuration section body of "key = value" lines, with
// values split into columns named by the DEFCMP entry. Loading puts any failure to the user,
// who decides whether it goes on; the lookups never fail (they give the caller's default),
// and Count raises 91 until a text has been loaded.
#pragma once

#include <memory>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/core/value/Collection.h"

namespace qor {

/// Reads the entries of one configuration section (KEY=value lines) and the columns of
/// their values.
class QOR_API QorDividirSeccion : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// Raised. The number of entries; error 91 before the first load.
  [[nodiscard]] int16_t Count() const;

  /// The section text last assigned.
  [[nodiscard]] const Text& ConfigSeccion() const { return section_; }
  /// Prompt and decide. Loads `text`: its entries replace the earlier ones; the column names
  /// change only when the text has a DEFCMP line with a value. A failure (error 6 for more
  /// than 32,767 lines or a line of 32,767 "=" signs) asks whether to go on: Yes skips the
  /// failing step (the line, or with the line count every line), No keeps what was loaded.
  void SetConfigSeccion(TextView text);

  /// Neutral result. The whole value under a key (a text, letter case ignored) or at a
  /// position (a number); `ValDef` when it is missing or blank; empty before the first load.
  [[nodiscard]] Variant ValorClave(const Variant& Key, const Variant& ValDef = Variant::Missing()) const;

  /// Neutral result. The column named `NomCol` of the value under the key given by the text
  /// form of `Key` (trimmed; names and keys compared in upper case); `ValDef` when the
  /// key, the column or its text is missing.
  [[nodiscard]] Variant ValorCol(const Variant& Key, TextView NomCol, const Variant& ValDef = Variant::Missing()) const;

  /// Reads nothing: the empty text whatever its arguments.
  [[nodiscard]] Text LeerVariable(TextView Variable, TextView Seccion = u"") const;

 private:
  void SetColumnHeader(const Text& header);

  Text section_;
  std::shared_ptr<Collection> entries_;  // none until the first load
  Text column_header_;
  std::vector<Text> column_keys_;  // the column names, trimmed and upper-cased for matching
};

}  // namespace qor

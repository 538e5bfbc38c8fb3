// StringBuilder: accumulates one text from pieces and lines.
#pragma once

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"

namespace qor {

/// Appends in amortised constant time per character: the text only ever grows.
class QOR_API StringBuilder : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// Appends `line`, with CR LF before it unless the text is empty.
  void AddLine(TextView line);
  /// Appends `valor` as it is.
  void Add(TextView valor) { text_.append(valor); }
  /// The text so far.
  const Text& Cadena() const { return text_; }
  /// The text so far, as a Variant.
  Variant Texto() const { return Variant(text_); }

 private:
  Text text_;
};

}  // namespace qor

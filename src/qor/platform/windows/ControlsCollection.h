// The controls of a form, by name (compared without regard to letter case). Errors are
// raised: 727 when the name is taken, 730 when no control has it, 711 for an unknown type.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"

namespace qor::platform {

class Form;

/// The controls of a form, by name (letter case ignored) and by position.
class QOR_API ControlsCollection : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  static constexpr int32_t kInvalidClassString = 711;  ///< Add: a type that is not known
  static constexpr int32_t kControlNotFound = 730;     ///< no control of that name

  /// Makes a control of a given type: `form` is its container, `name` its name.
  using Factory = std::function<ObjectPtr(const std::shared_ptr<Form>& form, const Text& name)>;
  /// Makes a type known to Add ("Qor.PictureBox" and "Qor.FileListBox" are built in). Case is ignored.
  static void RegisterType(Text type, Factory factory);

  /// The controls of `owner`, none at first.
  explicit ControlsCollection(std::weak_ptr<Form> owner) : owner_(std::move(owner)) {}

  /// Creates a control of `type` (e.g. "Qor.PictureBox") named `name` and adds it.
  ObjectPtr Add(TextView type, TextView name);
  /// Adds a control made elsewhere (a file-list box, say) under `name`.
  void AddExisting(TextView name, ObjectPtr control);
  /// Takes the control `name` out; error 730 when there is none.
  void Remove(TextView name);
  /// The control `name`; error 730 when there is none.
  ObjectPtr Item(TextView name) const;
  /// By position from 0; 9 when outside.
  ObjectPtr ItemAt(long index) const;
  /// Whether there is a control `name`.
  bool Contains(TextView name) const;
  /// The number of controls.
  long Count() const { return static_cast<long>(items_.size()); }

 private:
  size_t Find(TextView name) const;  // npos when absent
  [[noreturn]] static void RaiseNotFound(TextView name);

  std::weak_ptr<Form> owner_;
  std::vector<std::pair<Text, ObjectPtr>> items_;
};

}  // namespace qor::platform

/*
 * Keeps a form's controls as an ordered list of name and object pairs, and makes new ones through
 * one static table of factories. Add looks the type up in that table, calls its factory with the
 * owning form and appends the result, while AddExisting appends an object made elsewhere. Lookups
 * by name go through Find, a linear scan that stops at the first match, so both adding methods
 * refuse a taken name. The form is held weakly because the form itself owns the collection.
 */
#include "qor/platform/windows/ControlsCollection.h"

#include <map>

#include "qor/core/automation/Identifiers.h"
#include "qor/platform/fs/FileListBox.h"
#include "qor/platform/windows/Form.h"
#include "qor/platform/windows/PictureBox.h"

namespace qor::platform {

namespace {
constexpr ids::ClassIds kControlsIds{"{5CF56E6F-7E9E-4B2F-A5B3-81F44D795AD8}",
                                     "{8D444A8B-5DD3-42D9-8DA4-58DC37D3E3D6}"};

// Control types by folded name. Registration happens at start-up or in tests, on one thread.
std::map<Text, ControlsCollection::Factory>& Types() {
  // Built on the first call, so RegisterType can run during another file's static initialisation
  // and still find the built-in types in place.
  static std::map<Text, ControlsCollection::Factory> types = [] {
    std::map<Text, ControlsCollection::Factory> t;
    t[UpperCase(u"Qor.PictureBox")] = [](const std::shared_ptr<Form>& form, const Text& name) -> ObjectPtr {
      return std::make_shared<PictureBox>(form, name);
    };
    t[UpperCase(u"Qor.FileListBox")] = [](const std::shared_ptr<Form>&, const Text&) -> ObjectPtr {
      return std::make_shared<FileListBox>();
    };
    return t;
  }();
  return types;
}
}  // namespace

const ClassInfo& ControlsCollection::Info() {
  static const ClassInfo info =
      ClassBuilder<ControlsCollection>("Controls", kControlsIds, Instancing::Private)
          .Doc("Los controles de un formulario, por nombre (sin distinguir mayúsculas) y por posición.")
          .Method("Add", {Arg("ProgID"), Arg("Name")},
                  [](ControlsCollection& c, CallArgs& a) { return Variant(c.Add(a.TextArg(0), a.TextArg(1))); })
          .Doc(
              "Crea un control del tipo ProgID (\"Qor.PictureBox\", \"Qor.FileListBox\") llamado Name y lo añade; "
              "error "
              "711 si el tipo no existe.")
          .Method("Remove", {Arg("Name")},
                  [](ControlsCollection& c, CallArgs& a) {
                    c.Remove(a.TextArg(0));
                    return Variant();
                  })
          .Doc("Quita el control Name; error 730 si no hay ninguno.")
          .Get("Item", {Arg("Index")},
               [](ControlsCollection& c, CallArgs& a) {
                 // The argument's type picks the lookup: the text "0" is sought as a name, the
                 // number 0 as a position.
                 return a[0].IsText() ? Variant(c.Item(a.TextArg(0))) : Variant(c.ItemAt(a.Int32Arg(0)));
               })
          .Doc("El control con ese nombre (error 730 si no hay) o en una posición desde 0 (error 9 fuera de rango).")
          .Get("Count", [](ControlsCollection& c, CallArgs&) { return Variant(static_cast<int32_t>(c.Count())); })
          .Doc("El número de controles.")
          .Build();
  return info;
}

// A later registration under the same folded name replaces the earlier factory, built-in ones
// included.
void ControlsCollection::RegisterType(Text type, Factory factory) { Types()[UpperCase(type)] = std::move(factory); }

size_t ControlsCollection::Find(TextView name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (EqualsNoCase(items_[i].first, name)) return i;
  }
  return Text::npos;
}

void ControlsCollection::RaiseNotFound(TextView name) {
  Raise(kControlNotFound, u"No se encontró el control '" + Text(name) + u"'");
}

ObjectPtr ControlsCollection::Add(TextView type, TextView name) {
  // The name is checked before the type, so a taken name with an unknown type gives 727, not 711.
  // Nothing is appended until the factory returns, so one that throws leaves the list as it was.
  if (Find(name) != Text::npos) Raise(err::kControlExists);
  auto it = Types().find(UpperCase(type));
  if (it == Types().end()) Raise(kInvalidClassString, u"Cadena de clase no válida: " + Text(type));
  ObjectPtr control = it->second(owner_.lock(), Text(name));
  items_.emplace_back(Text(name), control);
  return control;
}

void ControlsCollection::AddExisting(TextView name, ObjectPtr control) {
  if (!control) Raise(err::kObjectNotSet);
  if (Find(name) != Text::npos) Raise(err::kControlExists);
  items_.emplace_back(Text(name), std::move(control));
}

void ControlsCollection::Remove(TextView name) {
  const size_t i = Find(name);
  if (i == Text::npos) RaiseNotFound(name);
  // Later controls move down one position: with three controls, removing position 0 turns 1 and 2
  // into 0 and 1.
  items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
}

ObjectPtr ControlsCollection::Item(TextView name) const {
  const size_t i = Find(name);
  if (i == Text::npos) RaiseNotFound(name);
  return items_[i].second;
}

ObjectPtr ControlsCollection::ItemAt(long index) const {
  // Must precede the cast to size_t, which would turn -1 into a huge index.
  if (index < 0 || index >= Count()) Raise(err::kSubscriptOutOfRange);
  return items_[static_cast<size_t>(index)].second;
}

bool ControlsCollection::Contains(TextView name) const { return Find(name) != Text::npos; }

}  // namespace qor::platform

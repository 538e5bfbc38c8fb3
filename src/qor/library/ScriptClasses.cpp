#include "qor/library/ScriptClasses.h"

#include "qor/core/automation/Registry.h"
#include "qor/platform/fs/FileListBox.h"
#include "qor/platform/windows/ControlsCollection.h"
#include "qor/platform/windows/Form.h"
#include "qor/platform/windows/PictureBox.h"

namespace qor {

namespace {

// A picture box that keeps the form it stands on (a box only refers to its form).
class StandalonePictureBox : public platform::PictureBox {
 public:
  explicit StandalonePictureBox(const platform::FormPtr& form) : PictureBox(form, u"Picture1"), form_(form) {}

 private:
  platform::FormPtr form_;
};

// A creatable class with the members of `of`, under the host's identifier.
ClassInfo HostClass(const ClassInfo& of, const char* progid, std::function<ObjectPtr()> factory) {
  ClassInfo c = of;
  c.progId = progid;
  c.instancing = Instancing::Creatable;
  c.factory = std::move(factory);
  return c;
}

}  // namespace

void RegisterScriptClasses() {
  static const ClassInfo form = HostClass(platform::Form::Info(), "QorBasicHost.Form",
                                          [] { return ObjectPtr(platform::Form::Create(u"Form1")); });
  static const ClassInfo box = HostClass(platform::PictureBox::Info(), "QorBasicHost.PictureBox", [] {
    return ObjectPtr(std::make_shared<StandalonePictureBox>(platform::Form::Create(u"Form1")));
  });
  static const ClassInfo list = HostClass(platform::FileListBox::Info(), "QorBasicHost.FileListBox",
                                          [] { return ObjectPtr(std::make_shared<platform::FileListBox>()); });
  Registry::Add(form);
  Registry::Add(box);
  Registry::Add(list);
}

}  // namespace qor

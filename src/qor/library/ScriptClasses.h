// Classes that scripts (the automation host, the Python module) add: the platform objects that
// the imaging and archive members take, which a program would get from its own windows. A
// script creates them under these identifiers:
//   QorBasicHost.Form         a form (its Controls.Add makes picture boxes and file lists)
//   QorBasicHost.PictureBox   a picture box on a form of its own
//   QorBasicHost.FileListBox  a file-list box (Path, Pattern, ListCount, List)
// Their members are the platform classes' own tables.
#pragma once

namespace qor {

/// Adds the three classes to the registry (repeating it adds nothing).
void RegisterScriptClasses();

}  // namespace qor

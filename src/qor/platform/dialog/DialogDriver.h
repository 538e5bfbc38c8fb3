// Who works an open-file dialog: a driver runs the session's user actions until the dialog
// ends. Each thread has one driver; without one set, a thread gets the desktop driver when
// there is a display ($DISPLAY or $WAYLAND_DISPLAY), else the terminal driver when its
// standard input and output are terminals, else a driver that cancels. The desktop driver
// itself falls back on the other two when its plug-in cannot show the dialog.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "qor/core/value/Text.h"
#include "qor/platform/dialog/DialogSession.h"

struct QorGtkDialogHost;  // the plug-in's interface (gtk_plugin_abi.h)

namespace qor::platform {

class DialogDriver {
 public:
  virtual ~DialogDriver() = default;
  /// Acts on the session; a session still open when this returns is cancelled.
  virtual void Run(DialogSession& session) = 0;
};

/// The calling thread's driver.
DialogDriver& CurrentDialogDriver();
/// Replaces the thread's driver; returns the previous one. Null restores the default.
std::shared_ptr<DialogDriver> SetDialogDriver(std::shared_ptr<DialogDriver> driver);

/// Installs a driver for the lifetime of a scope.
class ScopedDialogDriver {
 public:
  explicit ScopedDialogDriver(std::shared_ptr<DialogDriver> driver) : previous_(SetDialogDriver(std::move(driver))) {}
  ~ScopedDialogDriver() { SetDialogDriver(previous_); }
  ScopedDialogDriver(const ScopedDialogDriver&) = delete;
  ScopedDialogDriver& operator=(const ScopedDialogDriver&) = delete;

 private:
  std::shared_ptr<DialogDriver> previous_;
};

/// Cancels at once: the dialog of a program nobody is watching.
class CancellingDriver : public DialogDriver {
 public:
  void Run(DialogSession& session) override { session.Cancel(); }
};

/// A list of user actions, run in order (for tests and scripts).
///
/// **Example**:
///   auto driver = std::make_shared<ScriptedDriver>(std::vector<DialogAction>{
///       DialogAction::Select(u"casa.png"), DialogAction::Accept()});
class DialogAction {
 public:
  enum class Kind { kSelect, kOpenFolder, kTypeName, kSetType, kShareViolation, kHelp, kAccept, kCancel, kCheck };

  static DialogAction Select(Text name) { return DialogAction(Kind::kSelect, std::move(name)); }
  static DialogAction OpenFolder(Text name) { return DialogAction(Kind::kOpenFolder, std::move(name)); }
  static DialogAction TypeName(Text name) { return DialogAction(Kind::kTypeName, std::move(name)); }
  static DialogAction SetType(size_t index) { return DialogAction(Kind::kSetType, {}, index); }
  static DialogAction ShareViolation() { return DialogAction(Kind::kShareViolation); }
  static DialogAction Help() { return DialogAction(Kind::kHelp); }
  static DialogAction Accept() { return DialogAction(Kind::kAccept); }
  static DialogAction Cancel() { return DialogAction(Kind::kCancel); }
  /// Runs a function on the open session (to look at the dialog mid-way).
  static DialogAction Check(std::function<void(DialogSession&)> fn) {
    DialogAction a(Kind::kCheck);
    a.check = std::move(fn);
    return a;
  }

  explicit DialogAction(Kind k, Text t = {}, size_t i = 0) : kind(k), text(std::move(t)), index(i) {}

  Kind kind;
  Text text;
  size_t index = 0;
  std::function<void(DialogSession&)> check;
};

class ScriptedDriver : public DialogDriver {
 public:
  explicit ScriptedDriver(std::vector<DialogAction> actions) : actions_(std::move(actions)) {}
  void Run(DialogSession& session) override;
  /// Actions that did not take (an entry or folder not found), by position.
  const std::vector<size_t>& Missed() const { return missed_; }

 private:
  std::vector<DialogAction> actions_;
  std::vector<size_t> missed_;
};

/// The dialog on a terminal: the file list on the left, moved with the arrow keys, and the
/// windows the caller placed on the dialog (its preview box) drawn live on the right in
/// 24-bit colour, two pixels per cell with the upper half block.
class TerminalDriver : public DialogDriver {
 public:
  /// Reads keys from `input_fd`, draws on `output_fd`; both must be terminals.
  TerminalDriver(int input_fd, int output_fd) : in_(input_fd), out_(output_fd) {}
  /// True when both descriptors are terminals.
  static bool Usable(int input_fd, int output_fd);
  void Run(DialogSession& session) override;

 private:
  int in_;
  int out_;
};

/// The terminal driver when standard input and output are terminals, else one that cancels.
std::shared_ptr<DialogDriver> TextDialogDriver();

/// The dialog on a desktop: the toolkit's file chooser, shown by the plug-in qorbasic-gtk.so,
/// loaded at the first dialog from $QOR_GTK_PATH or the folders platform::HelperFolders
/// names (the build tree's folder in the build tree, else the installed lib/qorbasic). The chooser's own events become
/// the session's actions, and its preview widget shows the preview box after each of them. Without a display, or when
/// the plug-in cannot be loaded or started, it says why on standard error and hands the session to `fallback`.
class GtkDriver : public DialogDriver {
 public:
  /// Called after each event of the chooser, once the session has acted on it.
  using Observer = std::function<void(DialogSession&)>;

  explicit GtkDriver(std::shared_ptr<DialogDriver> fallback, Observer observer = {})
      : fallback_(std::move(fallback)), observer_(std::move(observer)) {}
  /// True when $DISPLAY or $WAYLAND_DISPLAY names a display.
  static bool DisplayPresent();
  void Run(DialogSession& session) override;

 private:
  // Shows the chooser through the plug-in's entry point; returns the plug-in's result code.
  int RunPlugin(int (*run)(const QorGtkDialogHost*), DialogSession& session);

  std::shared_ptr<DialogDriver> fallback_;
  Observer observer_;
};

}  // namespace qor::platform

// The modal call and the per-thread driver.
#include "qor/platform/dialog/OpenFileDialog.h"

#include <unistd.h>

#include "qor/platform/dialog/DialogDriver.h"
#include "qor/platform/dialog/DialogSession.h"

namespace qor::platform {

namespace {

thread_local std::shared_ptr<DialogDriver> t_driver;
thread_local uint32_t t_extended_error = fnerr::kNone;

// With a display present, the GTK driver is built around the text driver; without one, the text
// driver runs by itself.
std::shared_ptr<DialogDriver> DefaultDriver() {
  if (GtkDriver::DisplayPresent()) return std::make_shared<GtkDriver>(TextDialogDriver());
  return TextDialogDriver();
}

}  // namespace

// Both standard input and output must be usable for the terminal driver; otherwise the cancelling
// driver takes its place, so the result is never null.
std::shared_ptr<DialogDriver> TextDialogDriver() {
  if (TerminalDriver::Usable(STDIN_FILENO, STDOUT_FILENO)) {
    return std::make_shared<TerminalDriver>(STDIN_FILENO, STDOUT_FILENO);
  }
  return std::make_shared<CancellingDriver>();
}

// Builds the thread's driver on first use, and again after SetDialogDriver has stored null. The
// reference lasts only as long as something owns that driver.
DialogDriver& CurrentDialogDriver() {
  if (!t_driver) t_driver = DefaultDriver();
  return *t_driver;
}

std::shared_ptr<DialogDriver> SetDialogDriver(std::shared_ptr<DialogDriver> driver) {
  std::shared_ptr<DialogDriver> previous = std::move(t_driver);
  t_driver = std::move(driver);
  return previous;
}

bool GetOpenFileNameA(OpenFileName& record) {
  t_extended_error = fnerr::kNone;
  // A zero-sized buffer fails here, before the session opens any window or the hook hears
  // anything.
  if (record.nMaxFile == 0) {
    t_extended_error = fnerr::kBufferTooSmall;
    return false;
  }
  // The buffer is the caller's nMaxFile characters; a shorter text is padded with NULs.
  if (record.lpstrFile.size() < record.nMaxFile) record.lpstrFile.resize(record.nMaxFile, u'\0');

  DialogSession session(record);
  session.Start();
  // Keep the driver alive through the run even if the hook replaces it.
  CurrentDialogDriver();
  // This second owner is needed because a hook may call SetDialogDriver during Run, which would
  // otherwise destroy the driver while it is executing.
  std::shared_ptr<DialogDriver> driver = t_driver;
  if (!session.Finished()) driver->Run(session);
  // A driver may return without ending the dialog, so the session is told to cancel before its
  // outcome is read.
  session.Cancel();
  t_extended_error = session.ExtendedError();
  return session.Accepted();
}

uint32_t DialogExtendedError() { return t_extended_error; }

void ScriptedDriver::Run(DialogSession& session) {
  // Stops early once an action ends the dialog; the remaining actions are neither run nor recorded
  // as missed.
  for (size_t i = 0; i < actions_.size() && !session.Finished(); ++i) {
    const DialogAction& a = actions_[i];
    bool took = true;
    switch (a.kind) {
      case DialogAction::Kind::kSelect:
        took = session.Select(a.text);
        break;
      case DialogAction::Kind::kOpenFolder:
        took = session.OpenFolder(a.text);
        break;
      case DialogAction::Kind::kTypeName:
        session.TypeName(a.text);
        break;
      case DialogAction::Kind::kSetType:
        session.SetType(a.index);
        break;
      case DialogAction::Kind::kShareViolation:
        session.ShareViolation();
        break;
      case DialogAction::Kind::kHelp:
        session.Help();
        break;
      case DialogAction::Kind::kAccept:
        took = session.Accept();
        break;
      case DialogAction::Kind::kCancel:
        session.Cancel();
        break;
      case DialogAction::Kind::kCheck:
        if (a.check) a.check(session);
        break;
    }
    // Records the position in the script, not the action: if the third action is refused, 2 is
    // stored and the run continues.
    if (!took) missed_.push_back(i);
  }
}

}  // namespace qor::platform

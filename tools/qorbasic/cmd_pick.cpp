// `qorbasic pick [--filter png,jpg,...] [--multi] [--gui] [FOLDER]`: the image open dialog,
// in the terminal or, with --gui, as a desktop window. In the terminal the file list moves
// with the arrow keys and the preview box is drawn live beside it; on the desktop the
// chooser's preview shows the same box. The chosen path (with --multi, one path per line)
// is printed on standard output, so `f=$(qorbasic pick)` works: the dialog itself is drawn
// on the terminal or the display. --gui is the default when there is a display and
// standard input is not a terminal (the tool started from a desktop launcher, say).
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "Command.h"
#include "messages.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/imaging/dialog/filter_text.h"
#include "qor/platform/dialog/DialogDriver.h"
#include "qor/platform/dialog/filter_list.h"

namespace qor::tool {

namespace {

const std::map<std::string, enumFILTER>& FilterNames() {
  static const std::map<std::string, enumFILTER> names{
      {"png", enumFILTER::PNG},      {"jpg", enumFILTER::JPG},   {"jpeg", enumFILTER::JPG}, {"bmp", enumFILTER::BMP},
      {"gif", enumFILTER::GIF},      {"ico", enumFILTER::ICO},   {"emf", enumFILTER::EMF},  {"wmf", enumFILTER::WMF},
      {"img", enumFILTER::TODOSIMG}, {"all", enumFILTER::TODOS},
  };
  return names;
}

// Closes a descriptor the command opened.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

class PickCommand : public Command {
 public:
  const char* Name() const override { return "pick"; }
  const char* Summary() const override {
    return Tr("Choose image files in the terminal or a desktop dialog, with a live preview");
  }
  void Configure(CLI::App& sub) override {
    sub.add_option("folder", folder_, Tr("Folder to start in (default: the current one)"));
    sub.add_option(
        "--filter", filter_,
        Tr("File types, comma-separated: png, jpg, bmp, gif, ico, emf, wmf, img (all images), all (all files) "
           "(default png,jpg,bmp,gif,ico,img)"));
    sub.add_flag("--multi", multi_, Tr("Choose several files (Space marks, Enter accepts; default one file)"));
    sub.add_flag("--gui", gui_,
                 Tr("Open the desktop dialog (default with a display and no terminal on standard input)"));
  }

  int Run() override {
    const int32_t flags = ParseFilter();
    const bool gui = gui_ || (!::isatty(STDIN_FILENO) && platform::GtkDriver::DisplayPresent());
    Fd tty;
    std::shared_ptr<platform::DialogDriver> terminal = TerminalDialog(tty, gui);
    std::error_code ec;
    if (!folder_.empty() && !std::filesystem::is_directory(folder_, ec)) {
      Raise(err::kPathNotFound, StandardDescription(err::kPathNotFound) + u": " + FromUtf8(folder_));
    }

    // Preview failures would print over the dialog: they are kept quiet, the box stays blank.
    ScopedPrompt quiet(std::make_shared<ScriptedPrompt>());
    platform::ScopedDialogDriver driver(gui ? std::make_shared<platform::GtkDriver>(terminal) : terminal);
    platform::FormPtr form = platform::Form::Create(u"Pick");
    clsCDImage image;
    const Text folder = folder_.empty() ? Text() : FromUtf8(std::filesystem::absolute(folder_, ec).string());
    const Text result = image.ShowOpenFileDialog(form, flags, folder, u"Seleccionar archivo de imagen",
                                                 StartIndex(flags), std::nullopt, multi_);
    return Print(result);
  }

 private:
  // The terminal dialog, drawn where the keys come from so standard output stays free for
  // the result. Without a terminal: an error, or for the desktop dialog a fallback that
  // cancels.
  static std::shared_ptr<platform::DialogDriver> TerminalDialog(Fd& tty, bool gui) {
    if (!::isatty(STDIN_FILENO)) {
      if (gui) return std::make_shared<platform::CancellingDriver>();
      Raise(err::kDeviceIo,
            StandardDescription(err::kDeviceIo) + u": " +
                FromUtf8(Tr("standard input is not a terminal: qorbasic pick is used at an interactive terminal")));
    }
    tty.fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
    const int screen = tty.fd >= 0 ? tty.fd : STDERR_FILENO;
    if (!::isatty(screen)) {
      if (gui) return std::make_shared<platform::CancellingDriver>();
      Raise(err::kDeviceIo,
            StandardDescription(err::kDeviceIo) + u": " + FromUtf8(Tr("there is no terminal to draw the dialog on")));
    }
    return std::make_shared<platform::TerminalDriver>(STDIN_FILENO, screen);
  }

  int32_t ParseFilter() const {
    if (filter_.empty()) {
      return enumFILTER::PNG | enumFILTER::JPG | enumFILTER::BMP | enumFILTER::GIF | enumFILTER::ICO |
             enumFILTER::TODOSIMG;
    }
    int32_t flags = 0;
    std::stringstream in(filter_);
    for (std::string name; std::getline(in, name, ',');) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto it = FilterNames().find(name);
      if (it == FilterNames().end()) throw UsageError(Fmt(Tr("--filter: unknown type '%s'"), name.c_str()));
      flags = flags | it->second;
    }
    return flags;
  }

  // The combined image entry, when there is one, is shown first: it is the list's last.
  static int32_t StartIndex(int32_t flags) {
    if (!(flags & static_cast<int32_t>(enumFILTER::TODOSIMG)) || (flags & static_cast<int32_t>(enumFILTER::TODOS)))
      return 1;
    return static_cast<int32_t>(platform::ParseFilterText(dialog::BuildFilterText(flags) + u'\0').size());
  }

  int Print(Text result) const {
    if (!multi_) {
      if (result.empty()) return Cancelled();
      std::cout << ToUtf8(result) << '\n';
      return 0;
    }
    const std::vector<Text> paths = clsCDImage::getArrayFilesMultiSelect(result);
    if (paths.size() < 2) return Cancelled();
    for (size_t i = 1; i < paths.size(); ++i) std::cout << ToUtf8(paths[i]) << '\n';
    return 0;
  }

  static int Cancelled() {
    std::cerr << "qorbasic: " << Tr("selection cancelled") << '\n';
    return 1;
  }

  std::string folder_;
  std::string filter_;
  bool multi_ = false;
  bool gui_ = false;
};

QOR_TOOL_COMMAND(PickCommand);

}  // namespace qor::tool

/*
 * Shows a message prompt in a desktop window through a GTK plugin looked up at run time, and falls
 * back to the non-interactive prompt if that fails. The request is translated into the plugin's
 * plain C structure, and the button and icon helpers supply its codes. Each failure leaves its
 * reason in one text, which is printed to stderr before the fallback answers.
 */
#include <cstdio>
#include <string>

#include "qor/platform/dialog/DesktopPrompt.h"
#include "qor/platform/dialog/DialogDriver.h"
#include "qor/platform/dialog/gtk_plugin.h"
#include "qor/platform/dialog/gtk_plugin_abi.h"

namespace qor::platform {
namespace {

int ButtonsCode(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::YesNo:
      return QOR_GTK_BUTTONS_YES_NO;
    case PromptButtons::AbortRetryIgnore:
      return QOR_GTK_BUTTONS_ABORT_RETRY_IGNORE;
    case PromptButtons::Ok:
      // Ok shares the final return, which also catches a value outside the enumeration.
      break;
  }
  return QOR_GTK_BUTTONS_OK;
}

int IconCode(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::Error:
      return QOR_GTK_ICON_ERROR;
    case PromptIcon::Warning:
      return QOR_GTK_ICON_WARNING;
    case PromptIcon::Information:
      return QOR_GTK_ICON_INFORMATION;
    case PromptIcon::None:
      break;
  }
  return QOR_GTK_ICON_NONE;
}

}  // namespace

int DesktopPrompt::Show(const PromptRequest& r) {
  Text why = u"no hay pantalla ($DISPLAY y $WAYLAND_DISPLAY están vacías)";
  if (GtkDriver::DisplayPresent()) {
    if (auto show = reinterpret_cast<QorGtkShowMessageFunction>(GtkPluginSymbol(QOR_GTK_MESSAGE_ENTRY_POINT, &why))) {
      // title and text must stay alive until show returns, because the message holds bare pointers
      // into them.
      const std::string title = r.title ? ToUtf8(*r.title) : std::string("qorbasic");
      const std::string text = TerminalText(r.message);
      const int conservative = ConservativeAnswer(r.buttons);
      const QorGtkMessage message{QOR_GTK_ABI_VERSION, title.c_str(), text.c_str(), ButtonsCode(r.buttons),
                                  IconCode(r.icon),    conservative,  conservative};
      // Starts at the conservative answer, so a plugin that reports success without setting it
      // still yields that one.
      int answer = conservative;
      const int code = show(&message, &answer);
      if (code == QOR_GTK_DONE) return answer;
      why = code == QOR_GTK_NO_DISPLAY ? u"no se pudo abrir la pantalla" : u"el complemento no pudo mostrarlo";
    }
  }
  std::fprintf(stderr, "qorbasic: aviso de escritorio no disponible (%s)\n", ToUtf8(why).c_str());
  return NonInteractivePrompt().Show(r);
}

}  // namespace qor::platform

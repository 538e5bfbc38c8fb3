#include "qor/library/Startup.h"

#include <mutex>

#include "qor/core/runtime/Regional.h"
#include "qor/imaging/loaders/png_loader.h"
#include "qor/library/Classes.h"
#include "qor/library/Prompts.h"
#include "qor/platform/imagefiles/ico_reader.h"
#include "qor/platform/locale/LocaleSettings.h"

namespace qor {

void StartLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetProcessRegionalReader(&platform::ReadLocaleSettings);
    ChoosePrompt(PromptChoiceFromEnvironment().value_or(PromptChoice::None));
    platform::SetIconPngDecoder(&png::DecodePngIcon);
    RegisterLibraryClasses();
  });
}

namespace {
// Loading the shared library starts it; in a static link this runs only when the program
// references StartLibrary, which is why programs call it themselves.
[[gnu::constructor]] void StartOnLoad() { StartLibrary(); }
}  // namespace

}  // namespace qor

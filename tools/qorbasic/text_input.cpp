#include "text_input.h"

namespace qor::tool {

Text DecodeUtf8OrCodePage(std::string_view bytes) {
  std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  Text text = FromUtf8(view);
  // A replacement character the bytes did not spell out marks bytes that are no UTF-8.
  if (text.find(u'\uFFFD') != Text::npos && view.find("\xEF\xBF\xBD") == std::string_view::npos) {
    return FromCodePage(bytes);
  }
  return text;
}

}  // namespace qor::tool

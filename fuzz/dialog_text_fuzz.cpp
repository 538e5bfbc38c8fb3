// Fuzz target: the image dialog's texts that come from outside the library — a filter list
// as an open-file record may carry it, and a file buffer as a dialog returns it. The input's
// bytes are read as 16-bit characters; the first byte picks the routine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qor/imaging/dialog/CDImage.h"
#include "qor/platform/dialog/filter_list.h"
#include "utf16_input.h"

using qor::fuzz::AsText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  qor::Text text = AsText(data + 1, size - 1);
  if (data[0] & 1) {
    for (const qor::platform::FilterEntry& entry : qor::platform::ParseFilterText(text)) {
      if (entry.label.empty()) std::abort();  // an entry of blanks and ";" may match nothing
      (void)qor::platform::MatchesFilter(entry, u"foto.PNG");
      (void)qor::platform::MatchesFilter(entry, text.substr(0, 64));
    }
  } else {
    std::vector<qor::Text> paths = qor::clsCDImage::getArrayFilesMultiSelect(text);
    if (paths.empty()) std::abort();
    // Every path after the first is a file of the folder the first one names.
    for (size_t i = 1; i < paths.size(); ++i) {
      if (paths[i].compare(0, paths[0].size(), paths[0]) != 0) std::abort();
    }
    if (text.find(qor::Text(2, u'\0')) != qor::Text::npos) std::abort();  // no doubled NUL is left
  }
  return 0;
}

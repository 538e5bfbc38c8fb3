// What the library and the desktop dialog plug-in (qorbasic-gtk.so) exchange: plain C, so
// the plug-in needs none of the library's classes and the library none of the toolkit.
//
// The library fills a QorGtkDialogHost with the dialog's settings and callbacks into the
// running session, and calls the plug-in's one entry point. The plug-in shows the toolkit's
// file chooser, reports what the person does through the callbacks, and asks for the
// preview's pixels after each of them. Texts are UTF-8, paths absolute.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QOR_GTK_ABI_VERSION 1u

typedef struct QorGtkPreview {
  int32_t width;
  int32_t height;
  const uint8_t* rgb;  // width * height * 3 bytes, rows top to bottom, no padding
} QorGtkPreview;

typedef struct QorGtkDialogHost {
  uint32_t abi_version;
  void* session;  // handed back to every callback

  const char* title;
  const char* folder;
  const char* selected;  // a file to select at the start, or NULL
  int multi_select;
  size_t filter_count;
  const char* const* filter_labels;
  size_t filter_index;

  /// Non-zero when the leaf name `name` passes filter entry `filter`.
  int (*matches)(void* session, size_t filter, const char* name);
  void (*folder_changed)(void* session, const char* folder);
  /// The chooser's selection: `count` absolute paths (zero when nothing is selected).
  void (*selection_changed)(void* session, const char* const* paths, size_t count);
  void (*type_changed)(void* session, size_t filter);
  /// The person accepted `paths`; non-zero when the dialog has ended (zero: it stays open).
  int (*accept)(void* session, const char* const* paths, size_t count);
  void (*cancel)(void* session);
  /// Non-zero when the dialog has ended (a callback may end it).
  int (*finished)(void* session);
  /// The preview's pixels as they are now; non-zero when there is a preview to show. The
  /// pixels stay valid until the next callback.
  int (*preview)(void* session, QorGtkPreview* out);
} QorGtkDialogHost;

/// Result codes of the entry point.
#define QOR_GTK_DONE 0          // the dialog ran; the session holds the outcome
#define QOR_GTK_NO_DISPLAY 1    // the toolkit could not open the display: nothing was shown
#define QOR_GTK_BAD_VERSION 2   // the host speaks another version of this interface
#define QOR_GTK_OTHER_THREAD 3  // the toolkit already serves another thread of the process

/// The entry point, exported by the plug-in under this name.
#define QOR_GTK_ENTRY_POINT "QorGtkRunOpenDialog"
typedef int (*QorGtkRunOpenDialogFunction)(const QorGtkDialogHost* host);

/// A message box: the text, a title, the buttons and the icon, shown modal until a button is
/// pressed. The answer is the code of the button (1 OK, 3 Abort, 4 Retry, 5 Ignore, 6 Yes,
/// 7 No); closing the window gives `cancel_answer`, pressing Enter `default_answer`.
#define QOR_GTK_BUTTONS_OK 0
#define QOR_GTK_BUTTONS_YES_NO 1
#define QOR_GTK_BUTTONS_ABORT_RETRY_IGNORE 2
#define QOR_GTK_ICON_NONE 0
#define QOR_GTK_ICON_ERROR 1
#define QOR_GTK_ICON_WARNING 2
#define QOR_GTK_ICON_INFORMATION 3

typedef struct QorGtkMessage {
  uint32_t abi_version;
  const char* title;
  const char* text;
  int buttons;
  int icon;
  int default_answer;
  int cancel_answer;
} QorGtkMessage;

/// The message entry point: QOR_GTK_DONE with the answer in `*answer`, or a failure code.
#define QOR_GTK_MESSAGE_ENTRY_POINT "QorGtkShowMessage"
typedef int (*QorGtkShowMessageFunction)(const QorGtkMessage* message, int* answer);

#ifdef __cplusplus
}
#endif

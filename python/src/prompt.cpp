#include "prompt.h"

#include <memory>

#include "qor/core/runtime/UserPrompt.h"
#include "values.h"

namespace qor::python {

namespace {

// The handler set by set_prompt (None: the non-interactive prompt). Read and written under the GIL.
py::object* g_handler = nullptr;

// A handler's exception, kept while the library finishes the call with the conservative
// answer, then raised from the call (RaisePendingPromptError). Only touched under the GIL.
thread_local std::unique_ptr<py::error_already_set> t_pending;

/// Every thread's service: the Python handler when one is set, else the non-interactive prompt.
/// A handler that raises, or answers anything but an int, gives the conservative answer (the
/// library cannot carry a Python exception through its call) and the call raises it after.
class PythonPrompt : public UserPrompt {
 public:
  int Show(const PromptRequest& request) override {
    py::gil_scoped_acquire gil;
    if (!g_handler || g_handler->is_none()) return fallback_.Show(request);
    try {
      py::object title = request.title ? py::object(FromText(*request.title)) : py::object(py::none());
      py::object answer =
          (*g_handler)(FromText(request.message), title, ButtonsName(request.buttons), IconName(request.icon));
      return answer.cast<int>();
    } catch (py::error_already_set& e) {
      if (!t_pending) t_pending = std::make_unique<py::error_already_set>(std::move(e));
    } catch (const py::cast_error&) {
      if (!t_pending) {
        PyErr_SetString(PyExc_TypeError, "the prompt handler must answer an int (qorbasic.OK, YES, NO, ...)");
        t_pending = std::make_unique<py::error_already_set>();
      }
    }
    return ConservativeAnswer(request.buttons);
  }

 private:
  NonInteractivePrompt fallback_;
};

std::shared_ptr<UserPrompt> MakePrompt() { return std::make_shared<PythonPrompt>(); }

}  // namespace

void RaisePendingPromptError() {
  if (!t_pending) return;
  std::unique_ptr<py::error_already_set> e = std::move(t_pending);
  throw std::move(*e);
}

void InitPrompt(py::module_& m) {
  g_handler = new py::object(py::none());
  SetDefaultPromptFactory(&MakePrompt);
  SetPrompt(nullptr);  // this thread's service, made before, becomes the default again
  m.def(
      "set_prompt",
      [](py::object handler) {
        if (!handler.is_none() && !PyCallable_Check(handler.ptr()))
          throw py::type_error("the prompt handler must be callable or None");
        py::object previous = *g_handler;
        *g_handler = std::move(handler);
        return previous;
      },
      py::arg("handler"),
      "Sends the library's prompts to handler(message, title, buttons, icon) -> answer code.\n"
      "buttons is \"ok\", \"yesno\" or \"abortretryignore\"; icon \"none\", \"error\", \"warning\" or\n"
      "\"information\"; title is None for the default title. Answers: 1 OK, 3 Abort, 4 Retry,\n"
      "5 Ignore, 6 Yes, 7 No. None restores the default, which writes the message to stderr and\n"
      "gives the most conservative answer (OK, No, Abort). Returns the previous handler.");
  m.attr("OK") = answer::kOk;
  m.attr("ABORT") = answer::kAbort;
  m.attr("RETRY") = answer::kRetry;
  m.attr("IGNORE") = answer::kIgnore;
  m.attr("YES") = answer::kYes;
  m.attr("NO") = answer::kNo;
}

}  // namespace qor::python

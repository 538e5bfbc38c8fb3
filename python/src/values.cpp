/*
 * Converts values between Python and the library's Variant, in both directions. InitValues must
 * run first, since the conversions use the date API, the Decimal type and the marker objects it
 * sets up. ToVariant tests the Python type in a fixed order and hands the harder kinds to helpers,
 * while FromVariant switches on the Variant's kind. Both call themselves for nested lists under a
 * guard on recursion depth, and ToVariants and FromVariants apply them to whole argument lists.
 * Text crosses as UTF-16 through FromText and ToText.
 */
#include "values.h"

#include <datetime.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "objects.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/value/ValueOps.h"

namespace qor::python {

namespace {

// Imported once at module start (under the GIL, never released).
py::object* g_decimal = nullptr;  // decimal.Decimal
// The same object as the module attribute, and FromVariant returns it, so Python code can test for
// it with "is". The same holds for Null.
py::object* g_missing = nullptr;  // qorbasic.Missing
py::object* g_null = nullptr;     // qorbasic.Null

py::object* g_fromordinal = nullptr;  // datetime.date.fromordinal

constexpr int64_t kOrdinalOfDayZero = 693594;  // date(1899, 12, 30).toordinal()
constexpr int64_t kMillisecondsPerDay = 86400000;

// A date serial: whole days from 1899-12-30, the time of day as the fraction. Before that day
// the fraction counts away from zero, as the serial's sign says (-1.25 is 29 December, 06:00).
Variant DateFromPython(py::handle value) {
  PyObject* o = value.ptr();
  const std::optional<double> day =
      MakeDateSerial(PyDateTime_GET_YEAR(o), PyDateTime_GET_MONTH(o), PyDateTime_GET_DAY(o));
  if (!day) Raise(err::kOverflow);
  int64_t ms = 0;
  if (PyDateTime_Check(o)) {
    if (PyDateTime_DATE_GET_TZINFO(o) != Py_None) {
      Raise(err::kTypeMismatch, u"Una fecha con zona horaria no tiene fecha de serie");
    }
    const int64_t seconds =
        (PyDateTime_DATE_GET_HOUR(o) * 60 + PyDateTime_DATE_GET_MINUTE(o)) * 60 + PyDateTime_DATE_GET_SECOND(o);
    // Rounds microseconds to the nearest millisecond, then stops at the day's last one.
    // 23:59:59.999600 would round to 86400000 and is held at 86399999, so the date never moves to
    // the next day.
    ms = std::min(seconds * 1000 + (PyDateTime_DATE_GET_MICROSECOND(o) + 500) / 1000, kMillisecondsPerDay - 1);
  }
  const double fraction = static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay);
  // Day zero takes the plus branch, so times on 1899-12-30 are written as positive fractions.
  return Variant::Date(*day < 0 ? *day - fraction : *day + fraction);
}

// The serial's day and time to the millisecond (a serial holds about a microsecond near the
// present day and tens of microseconds in the year 9999, so milliseconds come back exactly).
py::object DateToPython(double serial) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(serial > -657435.0 && serial < 2958466.0)) Raise(err::kOverflow);  // years 100 to 9999
  double whole = std::trunc(serial);
  // The distance from the whole day is taken without its sign, since the time of day runs forward
  // on either side of day zero.
  int64_t ms = std::llround(std::fabs(serial - whole) * static_cast<double>(kMillisecondsPerDay));
  // Rounding can fill the day: 1.9999999999 gives 86400000 ms, which becomes day 2 at 00:00.
  // Negative serials carry away from zero, so -1.9999999999 becomes day -2.
  if (ms >= kMillisecondsPerDay) {
    ms -= kMillisecondsPerDay;
    whole += serial < 0 ? -1 : 1;
  }
  py::object date = (*g_fromordinal)(static_cast<int64_t>(whole) + kOrdinalOfDayZero);
  PyObject* d = date.ptr();
  // Splits the milliseconds into clock fields: 45296789 gives 12 h, 34 min, 56 s and 789000 µs.
  PyObject* dt = PyDateTime_FromDateAndTime(PyDateTime_GET_YEAR(d), PyDateTime_GET_MONTH(d), PyDateTime_GET_DAY(d),
                                            static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                                            static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000 * 1000));
  if (!dt) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(dt);
}

// Shifts by four decimal places and rounds to an integer: 1.00005 becomes 10000.5 and then 10000,
// while 1.00015 becomes 10001.5 and then 10002.
Variant CurrencyFromDecimal(py::handle value) {
  // Rounded to four places, halves to even, as the runtime rounds currency; the whole range of
  // 64-bit ten-thousandths, the smallest (-922337203685477.5808) included.
  py::object scaled = value.attr("scaleb")(4).attr("to_integral_value")(py::arg("rounding") = "ROUND_HALF_EVEN");
  // Infinities and quiet NaNs pass through the rounding unchanged. They are caught here because
  // the conversion to int would raise Python's own error instead.
  if (!scaled.attr("is_finite")().cast<bool>()) Raise(err::kOverflow);
  py::int_ n(scaled);
  int overflow = 0;
  // Out-of-range values are reported through the flag and not as an exception, so a result of -1
  // with the flag at 0 is a real -1.
  const long long v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
  if (overflow != 0) Raise(err::kOverflow);
  return Variant::Currency(v);
}

// Copies the raw memory whatever the item type or number of dimensions, so three 32-bit items
// become 12 bytes.
Variant BytesFrom(py::handle value) {
  Py_buffer view;
  if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) {
    // The Python error is dropped so that the library's error is the only one pending.
    PyErr_Clear();
    Raise(err::kTypeMismatch, u"Solo un búfer contiguo pasa como matriz de bytes");
  }
  const auto* p = static_cast<const uint8_t*>(view.buf);
  std::vector<uint8_t> bytes;
  // The copy can run out of memory, and the view has to be released on that path as well.
  try {
    bytes.assign(p, p + view.len);
  } catch (...) {
    PyBuffer_Release(&view);
    throw;
  }
  PyBuffer_Release(&view);
  return Variant::Bytes(std::move(bytes));
}

// Each level of a nested list costs a frame of C++: Python's own recursion limit bounds them
// (RecursionError), so a deep list, or one that holds itself, cannot overflow the stack.
struct NestingGuard {
  // If this throws, the destructor does not run, so entries and exits stay balanced.
  NestingGuard() {
    if (Py_EnterRecursiveCall(" while converting a nested list")) throw py::error_already_set();
  }
  ~NestingGuard() { Py_LeaveRecursiveCall(); }
  // A copy would leave the recursion level twice for one entry.
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// Integers that fit 32 bits stay integers; 2147483648 becomes the double 2147483648.0. Beyond 2^53
// low digits can be lost, as 9007199254740993 becomes 9007199254740992.
Variant IntFrom(py::handle value) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow == 0 && v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
  // Beyond 32 bits: a double, which a member wanting an integer refuses with error 6.
  const double d = PyLong_AsDouble(value.ptr());
  // -1.0 alone does not prove failure, so the error indicator decides. It is set when the integer
  // is too large even for a double.
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    Raise(err::kOverflow);
  }
  return Variant(d);
}

}  // namespace

// The order matters: the date macros read the API pointer imported first, and the marker objects
// can be cast only once their classes are registered.
void InitValues(py::module_& m) {
  PyDateTime_IMPORT;
  if (!PyDateTimeAPI) throw py::error_already_set();
  g_decimal = new py::object(py::module_::import("decimal").attr("Decimal"));
  g_fromordinal = new py::object(py::module_::import("datetime").attr("date").attr("fromordinal"));

  py::class_<NullType>(m, "NullType", "The type of qorbasic.Null, the database null.")
      .def("__repr__", [](const NullType&) { return "qorbasic.Null"; })
      .def("__bool__", [](const NullType&) { return false; });
  py::class_<NothingType>(m, "NothingType", "The type of qorbasic.Nothing, an object reference to no object.")
      .def("__repr__", [](const NothingType&) { return "qorbasic.Nothing"; })
      .def("__bool__", [](const NothingType&) { return false; });
  // The code wraps to 32 bits, so the unsigned and signed spellings meet: 4294967295 and -1 make
  // equal values.
  py::class_<ErrorValue>(m, "ErrorValue", "An error value held in a variable; qorbasic.Missing is the missing marker.")
      .def(py::init([](int64_t code) { return ErrorValue{static_cast<int32_t>(static_cast<uint32_t>(code))}; }),
           py::arg("code"))
      .def_property_readonly("code", [](const ErrorValue& e) { return e.code; })
      .def("__eq__",
           [](const ErrorValue& a, py::object b) {
             // The type test guards the cast, so comparing with anything else gives False instead
             // of an error.
             return py::isinstance<ErrorValue>(b) && b.cast<const ErrorValue&>().code == a.code;
           })
      .def("__hash__", [](const ErrorValue& e) { return py::hash(py::int_(e.code)); })
      .def("__repr__", [](const ErrorValue& e) {
        return e.code == kMissingCode ? std::string("qorbasic.Missing")
                                      : "qorbasic.ErrorValue(" + std::to_string(e.code) + ")";
      });
  g_null = new py::object(py::cast(NullType{}));
  g_missing = new py::object(py::cast(ErrorValue{kMissingCode}));
  m.attr("Null") = *g_null;
  m.attr("Nothing") = py::cast(NothingType{});
  m.attr("Missing") = *g_missing;
}

// The first matching test wins, so subclasses and types with several faces depend on the order.
// Types that match none raise a type mismatch naming the type.
Variant ToVariant(py::handle value) {
  PyObject* o = value.ptr();
  if (o == Py_None) return Variant();
  // Before the integer test, because Python's bool is a subclass of int.
  if (PyBool_Check(o)) return Variant(o == Py_True);
  if (PyLong_Check(o)) return IntFrom(value);
  if (PyFloat_Check(o)) return Variant(PyFloat_AS_DOUBLE(o));
  if (PyUnicode_Check(o)) return Variant(ToText(value));
  // Before the general buffer test at the end, because the wrapper type offers a buffer too and an
  // image must pass as an object, not as bytes.
  if (const ObjectPtr* object = WrappedObject(value)) return Variant(*object);
  if (PyBytes_Check(o) || PyByteArray_Check(o) || PyMemoryView_Check(o)) return BytesFrom(value);
  // Only real lists and tuples become arrays; other iterables are not expanded. An empty one gives
  // an empty array.
  if (PyList_Check(o) || PyTuple_Check(o)) {
    const NestingGuard nesting;
    py::sequence seq = py::reinterpret_borrow<py::sequence>(value);
    std::vector<Variant> items;
    items.reserve(seq.size());
    for (py::handle item : seq) items.push_back(ToVariant(item));
    return Variant::Array(std::move(items));
  }
  if (PyDate_Check(o)) return DateFromPython(value);  // datetime too
  if (PyObject_IsInstance(o, g_decimal->ptr()) == 1) return CurrencyFromDecimal(value);
  if (py::isinstance<NullType>(value)) return Variant::Null();
  if (py::isinstance<NothingType>(value)) return Nothing();
  // Covers Missing too, as it is an ErrorValue with its own code.
  if (py::isinstance<ErrorValue>(value)) return Variant::Error(value.cast<const ErrorValue&>().code);
  // Last resort for other buffer exporters, such as array.array or a contiguous NumPy array, whose
  // shape is lost.
  if (PyObject_CheckBuffer(o)) return BytesFrom(value);
  Raise(err::kTypeMismatch,
        u"Un valor de tipo " + ToText(py::str(value.get_type().attr("__name__"))) + u" no pasa a la biblioteca");
}

// Not an exact inverse of ToVariant: the three integer kinds all become int, which goes back as
// Int32 when it fits, and a Single goes back as a Double.
py::object FromVariant(const Variant& value) {
  switch (value.Kind()) {
    case VarKind::Empty:
      return py::none();
    case VarKind::Null:
      return *g_null;
    case VarKind::Int16:
    case VarKind::Int32:
    case VarKind::Byte:
      return py::int_(value.IntegerValue());
    case VarKind::Single:
    case VarKind::Double:
      return py::float_(value.FloatValue());
    case VarKind::Currency:
      // Exact, and it keeps four places: 12345 gives 1.2345 and 10000 gives 1.0000.
      return (*g_decimal)(value.CurrencyValue()).attr("scaleb")(-4);
    case VarKind::Date:
      return DateToPython(value.DateValue());
    case VarKind::Text:
      return FromText(value.TextRef());
    case VarKind::Object:
      // A null reference comes back as None and not as qorbasic.Nothing, and None passed in again
      // becomes Empty.
      return value.ObjectValue() ? WrapObject(value.ObjectValue()) : py::none();
    case VarKind::Error:
      if (value.IsMissing()) return *g_missing;
      return py::cast(ErrorValue{value.ErrorCode()});
    case VarKind::Boolean:
      return py::bool_(value.BoolValue());
    case VarKind::Array: {
      const VariantArray& a = value.ArrayRef();
      // Byte arrays keep their data in bytes and not in items, so they need their own branch.
      // Python gets an immutable copy.
      if (a.element == VarKind::Byte) {
        return py::bytes(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());
      }
      const NestingGuard nesting;
      py::list out(a.items.size());
      for (size_t i = 0; i < a.items.size(); ++i) out[i] = FromVariant(a.items[i]);
      return out;
    }
  }
  return py::none();
}

std::vector<Variant> ToVariants(const py::args& args, size_t skip) {
  std::vector<Variant> out;
  // The sizes are unsigned, so subtracting a larger skip would wrap to a huge reservation. In that
  // case the result is empty.
  out.reserve(args.size() > skip ? args.size() - skip : 0);
  for (size_t i = skip; i < args.size(); ++i) out.push_back(ToVariant(args[i]));
  return out;
}

py::list FromVariants(const std::vector<Variant>& values) {
  py::list out(values.size());
  for (size_t i = 0; i < values.size(); ++i) out[i] = FromVariant(values[i]);
  return out;
}

// Takes the length in 16-bit units, hence the doubling to bytes. With "surrogatepass" an unpaired
// surrogate survives instead of raising, and ToText lets it back through.
py::str FromText(TextView text) {
  int byteorder = -1;  // little-endian, no byte-order mark
  PyObject* s = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                      static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass", &byteorder);
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// The argument must be a str: the macros below read its storage without checking. Python keeps
// each string in the narrowest width that fits, so each width has its own copy.
Text ToText(py::handle str) {
  PyObject* o = str.ptr();
  const Py_ssize_t n = PyUnicode_GET_LENGTH(o);
  Text out;
  switch (PyUnicode_KIND(o)) {
    // These are Latin-1 characters, whose values equal their UTF-16 units.
    case PyUnicode_1BYTE_KIND: {
      const Py_UCS1* p = PyUnicode_1BYTE_DATA(o);
      out.assign(p, p + n);
      break;
    }
    case PyUnicode_2BYTE_KIND: {
      const Py_UCS2* p = PyUnicode_2BYTE_DATA(o);
      out.assign(p, p + n);
      break;
    }
    default: {
      const Py_UCS4* p = PyUnicode_4BYTE_DATA(o);
      // Leaves room for a few surrogate pairs; the text grows by itself when there are more.
      out.reserve(static_cast<size_t>(n) + 8);
      for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = p[i];
        if (c < 0x10000) {
          out.push_back(static_cast<char16_t>(c));
        } else {
          // Splits a character above 0xFFFF into a surrogate pair: U+1F600 leaves 0xF600, whose
          // upper part 0x3D gives 0xD83D and whose low ten bits 0x200 give 0xDE00.
          out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
          out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
      }
    }
  }
  return out;
}

}  // namespace qor::python

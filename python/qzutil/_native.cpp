// qzutil._native: whole trees of values to Python objects and back in one call, through
// the library's C++ API. A handle of the C interface, which the package holds as an int,
// is the value object itself (qzutil_c.h), so a tree crosses between the two without a
// copy. The rules are the package's (qzutil/__init__.py documents them); where one is the
// JSON component's (which integers JSON writes as integers, what reading an integer's
// digits makes), the JSON component decides.
#include <pybind11/pybind11.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qzutil/Anything.h"
#include "qzutil/Iteration.h"
#include "qzutil/Json.h"

namespace py = pybind11;

namespace {

// Strings that begin with this tag may stand for integers that the JSON component reads as text.
// Only such strings are offered to jsonInteger. Any other string is decoded as it is.
constexpr std::string_view kIntegerTag = "~integer:";
// This is 2^31. A whole double outside [-2^31, 2^31) may have come from a Python int too wide for
// the library's int, so it is checked against JSON's output. A whole double inside that range
// stays a float, because FromPython::integer turns every int in that range into an int value.
constexpr double kInt32End = 2147483648.0;

// The handle's integer is read back as the object's address. It must be a handle made by newHandle
// or by the C interface.
Anything valueOfHandle(std::uintptr_t handle) {
  return Anything(reinterpret_cast<refc_Anything*>(handle));
}

// takeHold adds the hold that the returned handle owns. This keeps the object alive after `value`
// and every other Anything on it are gone. The caller of new_handle owns that hold.
std::uintptr_t newHandle(const Anything& value) {
  refc_Anything* object = value.get();
  object->takeHold();
  return reinterpret_cast<std::uintptr_t>(object);
}

// The Python error is set first. pybind11 turns error_already_set back into that pending exception
// when it leaves the module.
[[noreturn]] void raise(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw py::error_already_set();
}

// The integer that JSON writes for `value`, or null when it writes something else.
// `text` is the caller's buffer, reused from call to call.
py::object jsonInteger(const Anything& value, std::string& text) {
  // appendJson appends, so the reused buffer must be emptied first.
  text.clear();
  qzutil::appendJson(text, value, qzutil::JsonLayout::kCompact);
  // This skips one leading minus sign. Empty text, or a lone "-", is no integer. For example,
  // "-12" passes the digit check and gives the int -12. "1e+20", or a quoted string, holds a
  // non-digit and gives null.
  size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (digits == text.size()) return py::object();
  for (size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return py::object();
  }
  // PyLong_FromString parses decimal digits of any length and returns a new reference, which is
  // taken over here.
  return py::reinterpret_steal<py::object>(PyLong_FromString(text.c_str(), nullptr, 10));
}

// One instance serves one call of python_of. Its key cache and JSON buffer are shared by every
// level of the recursive walk.
class ToPython {
 public:
  py::object convert(const Anything& value, int depth) {
    // Scalars are handled before the depth check, so the limit applies only to containers.
    switch (value->getType()) {
      case Anything::ANY_NULL:
        return py::none();
      case Anything::ANY_CHAR: {
        int number = value->asInt();
        // A char of 0 or 1 is given back as False or True. Any other char is given as its number;
        // 'c', for example, gives 99.
        if (number == 0 || number == 1) return py::bool_(number == 1);
        return py::int_(number);
      }
      case Anything::ANY_SHORT:
      case Anything::ANY_INT:
        return steal(PyLong_FromLong(value->asInt()));
      case Anything::ANY_FLOAT:
      case Anything::ANY_DOUBLE:
        return number(value);
      case Anything::ANY_STRING:
        return text(value);
      case Anything::ANY_MEMORY:
        return steal(PyBytes_FromStringAndSize(value->asCharPtr(), value->getSize()));
      case Anything::ANY_VOIDPTR:
        return steal(PyLong_FromVoidPtr(value->asVoidPtr()));
      default:
        break;
    }
    // The root has depth 0, and each container passes depth + 1 to its elements. A container at
    // depth kMaxDepth raises, so at most kMaxDepth levels of containers convert.
    if (depth >= Anything::kMaxDepth) raise(PyExc_RecursionError, "containers nested too deep");
    // Every type not handled above and not a sequence is walked as a map here.
    if (value->getType() == Anything::ANY_SEQUENCE) {
      auto elements = qzutil::elementsOf(value);
      // The list is made at its final size. Each slot is filled once, by index.
      py::object list = steal(PyList_New(static_cast<Py_ssize_t>(elements.size())));
      Py_ssize_t index = 0;
      for (const Anything& element : elements) {
        // PyList_SET_ITEM steals its reference, so release() hands ownership to the list. If a
        // later element throws, the partly filled list is dropped with its py::object.
        PyList_SET_ITEM(list.ptr(), index++, convert(element, depth + 1).release().ptr());
      }
      return list;
    }
    py::object dict = steal(PyDict_New());
    // PyDict_SetItem takes references of its own, so `element` and the cached key keep theirs.
    for (auto entry : qzutil::EntryRange<const Anything>(value)) {
      py::object element = convert(entry.value, depth + 1);
      if (PyDict_SetItem(dict.ptr(), key(entry.key).ptr(), element.ptr()) != 0) {
        throw py::error_already_set();
      }
    }
    return dict;
  }

 private:
  // A null result from the C API means a Python error is already set. Throwing error_already_set
  // carries that error out.
  static py::object steal(PyObject* object) {
    if (object == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
  }

  static py::object decoded(const char* text, size_t length) {
    // With "surrogateescape", bytes that are not valid UTF-8 become lone surrogates U+DC80 to
    // U+DCFF. FromPython::text encodes them back into the same bytes.
    return steal(PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(length), "surrogateescape"));
  }

  // For example, 3e9 is finite, whole and at least 2^31, so jsonInteger is asked. If JSON writes
  // it as "3000000000", the result is that int. 2.5, 7.0, infinities and NaN become floats.
  py::object number(const Anything& value) {
    double number = value->asDouble();
    if (std::isfinite(number) && std::floor(number) == number &&
        (number >= kInt32End || number < -kInt32End)) {
      py::object whole = jsonInteger(value, json);
      if (whole) return whole;
    }
    return steal(PyFloat_FromDouble(number));
  }

  py::object text(const Anything& value) {
    const char* text = value->asString();
    // getSize counts the string's closing zero byte here, so one is taken off.
    size_t length = static_cast<size_t>(value->getSize()) - 1;
    if (std::string_view(text, length).substr(0, kIntegerTag.size()) == kIntegerTag) {
      py::object whole = jsonInteger(value, json);
      if (whole) return whole;
    }
    return decoded(text, length);
  }

  // Keys repeat across the maps of a tree: each distinct spelling is decoded once. The
  // spellings stay in the tree, which is held for the whole conversion.
  py::object key(const char* text) {
    // The view points into the tree's own key storage, so no copy is made to look up the key.
    std::string_view spelling(text);
    py::object& known = keys[spelling];
    // A spelling seen for the first time finds a default, empty object, so it is decoded and
    // stored.
    if (!known) known = decoded(text, spelling.size());
    return known;
  }

  std::unordered_map<std::string_view, py::object> keys;
  std::string json;
};

// valueClass is the package's Value class. An instance of it already holds a handle, and its value
// is put into the tree as it is, without a copy.
class FromPython {
 public:
  explicit FromPython(py::handle valueClass) : valueClass(valueClass) {}

  Anything convert(py::handle object, int depth) {
    PyObject* raw = object.ptr();
    if (raw == Py_None) return Anything();
    // Bool must come before int, because Python's bool is a subclass of int and would otherwise
    // become 0 or 1.
    if (PyBool_Check(raw)) return Anything(raw == Py_True);
    if (PyLong_CheckExact(raw) || PyLong_Check(raw)) return integer(raw);
    if (PyFloat_Check(raw)) return Anything(PyFloat_AS_DOUBLE(raw));
    if (PyUnicode_Check(raw)) return Anything(text(raw, "a text"));
    if (PyBytes_Check(raw)) {
      // Both bytes and bytearray become memory blocks. Their size is narrowed to int.
      return Anything(PyBytes_AS_STRING(raw), static_cast<int>(PyBytes_GET_SIZE(raw)));
    }
    if (PyByteArray_Check(raw)) {
      return Anything(PyByteArray_AS_STRING(raw), static_cast<int>(PyByteArray_GET_SIZE(raw)));
    }
    if (PyObject_IsInstance(raw, valueClass.ptr()) == 1) {
      // The tree shares this subtree with the Value object instead of converting it again.
      return valueOfHandle(object.attr("_handle").cast<std::uintptr_t>());
    }
    // Check, not CheckExact, is used, so subclasses of list, tuple and dict count as well. Any
    // other type raises a TypeError that names it.
    bool isList = PyList_Check(raw), isTuple = PyTuple_Check(raw), isDict = PyDict_Check(raw);
    if (!isList && !isTuple && !isDict) {
      PyErr_Format(PyExc_TypeError, "no value stands for '%s'", Py_TYPE(raw)->tp_name);
      throw py::error_already_set();
    }
    // This depth check comes after the type check, so an unsupported object reports its type
    // first.
    if (depth >= Anything::kMaxDepth) raise(PyExc_RecursionError, "containers nested too deep");
    if (isDict) {
      AnyMap map(static_cast<int>(PyDict_Size(raw)));
      PyObject* key;
      PyObject* element;
      Py_ssize_t position = 0;
      // PyDict_Next gives borrowed references, in the dict's order.
      while (PyDict_Next(raw, &position, &key, &element)) {
        if (!PyUnicode_Check(key)) {
          PyErr_Format(PyExc_TypeError, "map keys must be str, not %s", Py_TYPE(key)->tp_name);
          throw py::error_already_set();
        }
        // The map's subscript finds an existing key whatever its case. Dict keys such as "a" and
        // "A" therefore leave one entry, holding the value that comes later in the dict. The right
        // side runs before text(key), so the key's view is used straight after it is made.
        map[text(key, "a key")] = convert(element, depth + 1);
      }
      return map;
    }
    // Lists and tuples take the same path. Only the macros for size and item differ.
    Py_ssize_t count = isList ? PyList_GET_SIZE(raw) : PyTuple_GET_SIZE(raw);
    AnySequence sequence(static_cast<int>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      sequence->append(convert(isList ? PyList_GET_ITEM(raw, i) : PyTuple_GET_ITEM(raw, i),
                               depth + 1));
    }
    return sequence;
  }

 private:
  // An int in [INT32_MIN, INT32_MAX] becomes an int value. Every other int goes through the JSON
  // reader, so that it matches what reading the same digits as JSON would make.
  static Anything integer(PyObject* raw) {
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(raw, &overflow);
    if (overflow == 0 && number >= INT32_MIN && number <= INT32_MAX) {
      return Anything(static_cast<int>(number));
    }
    // What JSON reading makes of the same digits: a double that holds it exactly, else
    // the text "~integer:<digits>".
    if (overflow == 0) {
      // 24 characters hold any long long, with its sign: at most 20. For example, 3000000000
      // becomes a double that holds it exactly. 2^63 - 1 cannot be held exactly, so it becomes the
      // tagged text.
      char digits[24];
      auto written = std::to_chars(digits, digits + sizeof digits, number);
      return qzutil::valueFromJson(std::string_view(digits, written.ptr - digits));
    }
    PyErr_Clear();
    // Past the range of long long, str() gives the full decimal digits; 10**30, for example, gives
    // 31 of them.
    py::str digits = py::str(raw);
    return qzutil::valueFromJson(digits.cast<std::string_view>());
  }

  // The view points into the str's cached UTF-8 or into `spare`. `spare` holds only the latest
  // encoding, so the view must be used before the next call.
  std::string_view text(PyObject* raw, const char* what) {
    Py_ssize_t length;
    // This fails for a str that holds lone surrogates, which have no UTF-8 form.
    const char* bytes = PyUnicode_AsUTF8AndSize(raw, &length);
    if (bytes == nullptr) {
      // Surrogates that stand for bytes that are not UTF-8 (as texts read out give them).
      PyErr_Clear();
      // This turns U+DC80 to U+DCFF back into the bytes that ToPython decoded them from. Any other
      // lone surrogate still fails and raises.
      spare = py::reinterpret_steal<py::object>(
          PyUnicode_AsEncodedString(raw, "utf-8", "surrogateescape"));
      if (!spare) throw py::error_already_set();
      bytes = PyBytes_AS_STRING(spare.ptr());
      length = PyBytes_GET_SIZE(spare.ptr());
    }
    std::string_view view(bytes, static_cast<size_t>(length));
    // "a\0b", for example, raises a ValueError, because the library's texts end at their first
    // zero byte.
    if (view.find('\0') != std::string_view::npos) {
      PyErr_Format(PyExc_ValueError, "%s holds a zero byte, which ends the library's texts",
                   what);
      throw py::error_already_set();
    }
    return view;
  }

  py::handle valueClass;
  py::object spare;
};

}  // namespace

PYBIND11_MODULE(_native, module) {
  module.doc() = "Whole trees of values to Python objects and back in one call.";
  // This exposes the depth limit that both conversions enforce, so the Python side can check
  // against it.
  module.attr("MAX_DEPTH") = Anything::kMaxDepth;
  module.def(
      "python_of",
      [](std::uintptr_t handle) { return ToPython().convert(valueOfHandle(handle), 0); },
      py::arg("handle"), "The Python objects standing for the value of a handle.");
  module.def(
      "new_handle",
      [](py::handle object) {
        // The package is imported on each call to find Value. Later imports come from Python's
        // module cache.
        py::handle valueClass = py::module_::import("qzutil").attr("Value");
        // The converted tree is held only until this call returns, apart from the hold that
        // newHandle adds for the caller.
        return newHandle(FromPython(valueClass).convert(object, 0));
      },
      py::arg("python"), "A new reference to the value standing for a Python object.");
}

"""qzutil for Python: values, their binary and text forms, JSON and logging, through the
library's C interface (qzutil/qzutil_c.h) with ctypes; nothing to build.

The libraries are looked up in the folder that QZUTIL_LIBRARY_DIR names, else where an
installation puts them relative to this file (installed as
<prefix>/lib/python3/dist-packages/qzutil.py: <prefix>/lib, or on Windows <prefix>/bin),
else by the system loader's own search.

    import qzutil
    order = qzutil.Value({"customer": "Ada", "items": ["tea"]})
    order["items"].append(qzutil.Value(12.5))
    data = order.to_binary()                  # the binary form, as bytes
    same = qzutil.Value.from_binary(data)[0]  # and back: (value, bytes used)
    print(same.to_json(compact=True))         # {"customer":"Ada","items":["tea",12.5]}
    with qzutil.Log("Python", "demo", "main") as log:
        log.info("done")

A Value owns one reference to a value of the library; values taken out of a container
share the container's element, so changes through either show in both (copy() makes an
independent one). Like the library's values, one value may be read from several threads
at once as long as none of them changes it; changing it needs a lock of the caller's.
"""
import ctypes
import os
import sys

__all__ = ["Value", "Log", "QzError", "DecodeError", "JsonError", "NULL", "CHAR", "INT",
           "SHORT", "FLOAT", "DOUBLE", "STRING", "POINTER", "MEMORY", "SEQUENCE", "MAP"]

NULL, CHAR, INT, SHORT, FLOAT, DOUBLE, STRING, POINTER, MEMORY = 1, 2, 3, 4, 5, 6, 7, 8, 9
SEQUENCE, MAP = 100, 101
_ERROR_SIZE = ctypes.c_size_t(-1).value
_JSON_MERGE_KEYS, _JSON_COMPACT = 1, 2
_LEVELS = {"error": 1, "warn": 2, "info": 3, "debug": 4, "debugall": 5}


class QzError(Exception):
    """A call of the library failed; the message is the library's reason."""


class DecodeError(QzError):
    """Bytes that are no binary record: offset is where the first fault lies."""

    def __init__(self, reason, offset):
        super().__init__("%s at offset %d" % (reason, offset))
        self.reason, self.offset = reason, offset


class JsonError(QzError):
    """JSON text that no value stands for, or the reverse: the JSON path and offset."""

    def __init__(self, message, path, offset):
        super().__init__(message)
        self.path, self.offset = path, offset


class _DecodeResult(ctypes.Structure):
    _fields_ = [("used", ctypes.c_size_t), ("error_offset", ctypes.c_size_t),
                ("reason", ctypes.c_char_p)]


class _JsonError(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_size_t), ("path", ctypes.c_char * 256),
                ("text", ctypes.c_char * 512)]


def _library_names():
    if sys.platform == "win32":
        return "QZUtil.dll", "QZUtilJson.dll"
    return "libqzutil.so.1", "libqzutil_json.so.1"


def _load():
    core_name, json_name = _library_names()
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [os.environ.get("QZUTIL_LIBRARY_DIR")]
    folders += [os.path.join(here, "..", ".."), os.path.join(here, "..", "..", "..", "bin")]
    for folder in folders:
        if folder and os.path.exists(os.path.join(folder, core_name)):
            if hasattr(os, "add_dll_directory"):  # the runtime DLLs lie beside the library
                os.add_dll_directory(os.path.abspath(folder))
            return (ctypes.CDLL(os.path.join(folder, core_name)),
                    ctypes.CDLL(os.path.join(folder, json_name)))
    return ctypes.CDLL(core_name), ctypes.CDLL(json_name)


_core, _json = _load()
_P = ctypes.c_void_p
_S = ctypes.c_size_t


def _declare(library, name, result, *arguments):
    function = getattr(library, name)
    function.restype, function.argtypes = result, list(arguments)
    return function


_c = type("_C", (), {})()
for _name, _result, _arguments in [
        ("qz_last_error", ctypes.c_char_p, ()),
        ("qz_null", _P, ()), ("qz_char", _P, (ctypes.c_char,)),
        ("qz_int", _P, (ctypes.c_int,)), ("qz_double", _P, (ctypes.c_double,)),
        ("qz_string", _P, (ctypes.c_char_p,)), ("qz_memory", _P, (ctypes.c_char_p, _S)),
        ("qz_sequence", _P, ()), ("qz_map", _P, ()), ("qz_ref", _P, (_P,)),
        ("qz_copy", _P, (_P,)), ("qz_release", None, (_P,)),
        ("qz_typeof", ctypes.c_int, (_P,)), ("qz_size", _S, (_P,)),
        ("qz_equal", ctypes.c_int, (_P, _P)),
        ("qz_as_int", ctypes.c_int, (_P,)), ("qz_as_double", ctypes.c_double, (_P,)),
        ("qz_to_int", ctypes.c_int, (_P, ctypes.POINTER(ctypes.c_int))),
        ("qz_to_double", ctypes.c_int, (_P, ctypes.POINTER(ctypes.c_double))),
        ("qz_text", _S, (_P, ctypes.c_char_p, _S)),
        ("qz_memory_bytes", _S, (_P, ctypes.c_char_p, _S)),
        ("qz_pointer_value", _P, (_P,)),
        ("qz_get", _P, (_P, ctypes.c_char_p)), ("qz_set", ctypes.c_int, (_P, ctypes.c_char_p, _P)),
        ("qz_remove", ctypes.c_int, (_P, ctypes.c_char_p)),
        ("qz_comment", _S, (_P, ctypes.c_char_p, ctypes.c_char_p, _S)),
        ("qz_set_comment", ctypes.c_int, (_P, ctypes.c_char_p, ctypes.c_char_p)),
        ("qz_get_at", _P, (_P, _S)), ("qz_set_at", ctypes.c_int, (_P, _S, _P)),
        ("qz_remove_at", ctypes.c_int, (_P, _S)),
        ("qz_append", ctypes.c_int, (_P, _P)), ("qz_insert_at", ctypes.c_int, (_P, _S, _P)),
        ("qz_map_first", _P, (_P,)), ("qz_map_next", _P, (_P, _P)),
        ("qz_entry_key", ctypes.c_char_p, (_P,)), ("qz_entry_value", _P, (_P,)),
        ("qz_text_form", _S, (_P, ctypes.c_char_p, _S)),
        ("qz_binary_size", _S, (_P,)), ("qz_binary_write", _S, (_P, ctypes.c_char_p, _S)),
        ("qz_binary_decode", _P, (ctypes.c_char_p, _S, ctypes.POINTER(_DecodeResult))),
        ("qz_log_enter", _P, (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p)),
        ("qz_log_leave", None, (_P,)),
        ("qz_log_write", ctypes.c_int, (_P, ctypes.c_int, ctypes.c_char_p))]:
    setattr(_c, _name, _declare(_core, _name, _result, *_arguments))
for _name, _result, _arguments in [
        ("qz_json_read", _P, (ctypes.c_char_p, _S, ctypes.c_int, ctypes.POINTER(_JsonError))),
        ("qz_json_write", _S, (_P, ctypes.c_int, ctypes.c_char_p, _S,
                               ctypes.POINTER(_JsonError)))]:
    setattr(_c, _name, _declare(_json, _name, _result, *_arguments))


def _failure():
    return QzError(_c.qz_last_error().decode("utf-8", "replace"))


def _checked(result, failed):
    if result == failed:
        raise _failure()
    return result


def _text(write):
    """A whole text from a C function writing into a buffer: measured, then written."""
    length = _checked(write(None, 0), _ERROR_SIZE)
    buffer = ctypes.create_string_buffer(length + 1)
    _checked(write(buffer, length + 1), _ERROR_SIZE)
    return buffer.raw[:length]


def _encode(text):
    return text.encode("utf-8") if isinstance(text, str) else bytes(text)


class Value:
    """A value of the library: null, a number, a string, bytes, a sequence or a map."""

    __slots__ = ("_handle",)

    def __init__(self, python=None):
        """The value standing for a Python object: None, bool (a char 0 or 1), int (an
        int within 32 bits, else a double that holds it exactly), float (a double), str,
        bytes (a memory block), list or tuple (a sequence), dict with str keys (a map)."""
        self._handle = None
        self._handle = _checked(self._make(python), None)

    @staticmethod
    def _make(python):
        if isinstance(python, Value):
            return _c.qz_ref(python._handle)
        if python is None:
            return _c.qz_null()
        if isinstance(python, bool):
            return _c.qz_char(b"\x01" if python else b"\x00")
        if isinstance(python, int):
            if -2 ** 31 <= python < 2 ** 31:
                return _c.qz_int(python)
            if int(float(python)) != python:
                raise OverflowError("%d is beyond a double's exact integers" % python)
            return _c.qz_double(float(python))
        if isinstance(python, float):
            return _c.qz_double(python)
        if isinstance(python, str):
            return _c.qz_string(_encode(python))
        if isinstance(python, (bytes, bytearray)):
            return _c.qz_memory(bytes(python), len(python))
        if isinstance(python, (list, tuple)):
            sequence = Value._adopt(_checked(_c.qz_sequence(), None))
            for element in python:
                sequence.append(element)
            return _c.qz_ref(sequence._handle)
        if isinstance(python, dict):
            container = Value._adopt(_checked(_c.qz_map(), None))
            for key, element in python.items():
                container[key] = element
            return _c.qz_ref(container._handle)
        raise TypeError("no value stands for %r" % type(python).__name__)

    @classmethod
    def _adopt(cls, handle):
        """A Value owning `handle`, a new reference."""
        value = cls.__new__(cls)
        value._handle = handle
        return value

    def __del__(self):
        if getattr(self, "_handle", None):
            _c.qz_release(self._handle)
            self._handle = None

    # ---- what it is --------------------------------------------------------------
    @property
    def type(self):
        """The type code: NULL, CHAR, INT, SHORT, FLOAT, DOUBLE, STRING, POINTER,
        MEMORY, SEQUENCE or MAP."""
        return _c.qz_typeof(self._handle)

    def __len__(self):
        return _c.qz_size(self._handle)

    def __eq__(self, other):
        if not isinstance(other, Value):
            other = Value(other)
        return _checked(_c.qz_equal(self._handle, other._handle), -1) == 1

    def __repr__(self):
        return "qzutil.Value(%r)" % (self.to_python(),)

    def copy(self):
        """An independent deep copy."""
        return Value._adopt(_checked(_c.qz_copy(self._handle), None))

    # ---- conversions -------------------------------------------------------------
    def __int__(self):
        return _c.qz_as_int(self._handle)

    def __float__(self):
        return _c.qz_as_double(self._handle)

    def __str__(self):
        return _text(lambda buffer, size: _c.qz_text(self._handle, buffer, size)).decode("utf-8")

    def to_int(self):
        """The value as an int when it converts exactly, else None."""
        result = ctypes.c_int()
        return result.value if _c.qz_to_int(self._handle, ctypes.byref(result)) == 0 else None

    def to_float(self):
        """The value as a float when it converts exactly, else None."""
        result = ctypes.c_double()
        return result.value if _c.qz_to_double(self._handle, ctypes.byref(result)) == 0 else None

    def to_python(self):
        """The Python object standing for the value (the reverse of Value(...); a char
        gives its number, a pointer its address)."""
        kind = self.type
        if kind == NULL:
            return None
        if kind in (CHAR, SHORT, INT):
            return int(self)
        if kind in (FLOAT, DOUBLE):
            return float(self)
        if kind == STRING:
            return str(self)
        if kind == MEMORY:
            return _text(lambda buffer, size: _c.qz_memory_bytes(self._handle, buffer, size))
        if kind == POINTER:
            return _c.qz_pointer_value(self._handle) or 0
        if kind == SEQUENCE:
            return [element.to_python() for element in self]
        return {key: element.to_python() for key, element in self.items()}

    # ---- containers --------------------------------------------------------------
    def _element(self, borrowed):
        return Value._adopt(_checked(_c.qz_ref(_checked(borrowed, None)), None))

    def __getitem__(self, position):
        """A map's element by key or a sequence's (or map's) by position; KeyError or
        IndexError when there is none."""
        if isinstance(position, str):
            borrowed = _c.qz_get(self._handle, _encode(position))
            if borrowed is None:
                raise KeyError(position)
        else:
            borrowed = _c.qz_get_at(self._handle, self._index(position))
            if borrowed is None:
                raise IndexError(position)
        return self._element(borrowed)

    def __setitem__(self, position, item):
        item = item if isinstance(item, Value) else Value(item)
        if isinstance(position, str):
            _checked(_c.qz_set(self._handle, _encode(position), item._handle), -1)
        else:
            _checked(_c.qz_set_at(self._handle, self._index(position), item._handle), -1)

    def __delitem__(self, position):
        if isinstance(position, str):
            _checked(_c.qz_remove(self._handle, _encode(position)), -1)
        else:
            _checked(_c.qz_remove_at(self._handle, self._index(position)), -1)

    def __contains__(self, key):
        return self.type == MAP and _c.qz_get(self._handle, _encode(key)) is not None

    def _index(self, position):
        position = position + len(self) if position < 0 else position
        if position < 0:
            raise IndexError(position)
        return position

    def append(self, item):
        """Adds item at the end of a sequence."""
        item = item if isinstance(item, Value) else Value(item)
        _checked(_c.qz_append(self._handle, item._handle), -1)

    def insert(self, index, item):
        item = item if isinstance(item, Value) else Value(item)
        _checked(_c.qz_insert_at(self._handle, self._index(index), item._handle), -1)

    def __iter__(self):
        """A sequence's elements, or a map's keys in key order."""
        if self.type == MAP:
            return iter([key for key, _ in self.items()])
        return (self[index] for index in range(len(self)))

    def items(self):
        """A map's (key, element) pairs in key order (keys compare without regard to
        ASCII case)."""
        pairs = []
        entry = _c.qz_map_first(self._handle)
        while entry:
            pairs.append((_c.qz_entry_key(entry).decode("utf-8"),
                          self._element(_c.qz_entry_value(entry))))
            entry = _c.qz_map_next(self._handle, entry)
        return pairs

    def comment(self, key):
        """The comment of a map's entry ("" for none)."""
        return _text(lambda buffer, size: _c.qz_comment(self._handle, _encode(key), buffer,
                                                        size)).decode("utf-8")

    def set_comment(self, key, text):
        _checked(_c.qz_set_comment(self._handle, _encode(key), _encode(text)), -1)

    # ---- the forms ---------------------------------------------------------------
    def text_form(self):
        """The indented text form, for people to read."""
        return _text(lambda buffer, size: _c.qz_text_form(self._handle, buffer,
                                                          size)).decode("utf-8")

    def to_binary(self):
        """The binary form, as bytes."""
        size = _checked(_c.qz_binary_size(self._handle), _ERROR_SIZE)
        buffer = ctypes.create_string_buffer(max(size, 1))
        _checked(_c.qz_binary_write(self._handle, buffer, size), _ERROR_SIZE)
        return buffer.raw[:size]

    @classmethod
    def from_binary(cls, data):
        """Decodes the record at the start of data: (value, bytes used). Raises
        DecodeError for bytes that are no record."""
        data = bytes(data)
        result = _DecodeResult()
        handle = _c.qz_binary_decode(data, len(data), ctypes.byref(result))
        if handle is None:
            raise DecodeError(result.reason.decode("utf-8"), result.error_offset)
        return cls._adopt(handle), result.used

    def to_json(self, compact=False):
        """The value as JSON text (indented by two spaces unless compact)."""
        error = _JsonError()
        flags = _JSON_COMPACT if compact else 0
        write = lambda buffer, size: _c.qz_json_write(self._handle, flags, buffer, size,
                                                      ctypes.byref(error))
        length = write(None, 0)
        if length == _ERROR_SIZE:
            raise JsonError(error.text.decode("utf-8", "replace"),
                            error.path.decode("utf-8", "replace"), error.offset)
        buffer = ctypes.create_string_buffer(length + 1)
        write(buffer, length + 1)
        return buffer.raw[:length].decode("utf-8")

    @classmethod
    def from_json(cls, text, merge_keys=False):
        """The value of one JSON document. Raises JsonError with the JSON path and the
        byte offset of the fault."""
        data = _encode(text)
        error = _JsonError()
        handle = _c.qz_json_read(data, len(data), _JSON_MERGE_KEYS if merge_keys else 0,
                                 ctypes.byref(error))
        if handle is None:
            raise JsonError(error.text.decode("utf-8", "replace"),
                            error.path.decode("utf-8", "replace"), error.offset)
        return cls._adopt(handle)


class Log:
    """A function's logging scope: "enter" when made, "leave" when closed (or at the end
    of a with block); lines at the five levels in between, as Log.qzi configures the
    component."""

    def __init__(self, component, module, function):
        self._handle = _checked(_c.qz_log_enter(_encode(component), _encode(module),
                                                _encode(function)), None)

    def write(self, level, message):
        """Writes message at a level: "error", "warn", "info", "debug" or "debugall"."""
        _checked(_c.qz_log_write(self._handle, _LEVELS[level], _encode(message)), -1)

    def error(self, message):
        self.write("error", message)

    def warn(self, message):
        self.write("warn", message)

    def info(self, message):
        self.write("info", message)

    def debug(self, message):
        self.write("debug", message)

    def close(self):
        if self._handle:
            _c.qz_log_leave(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

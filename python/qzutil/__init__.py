"""qzutil for Python: values, their binary and text forms, JSON and logging, over the
library's C interface (qzutil/qzutil_c.h).

The libraries are looked up in the folder that QZUTIL_LIBRARY_DIR names, in this
package's own folder, where an installation puts them relative to the package
(installed as <prefix>/lib/python3/dist-packages/qzutil: <prefix>/lib, or on Windows
<prefix>/bin), and last by the system loader's own search.

    import qzutil
    order = qzutil.Value({"customer": "Ada", "items": ["tea"]})
    order["items"].append(12.5)
    if "CUSTOMER" in order and order["items"]:  # keys ignore case; truth as Python's
        data = order.to_binary()                # the binary form, as bytes
    same = qzutil.Value.from_binary(data)[0]    # and back: (value, bytes used)
    print(same.to_json(compact=True))           # {"customer":"Ada","items":["tea",12.5]}
    with qzutil.Log("Python", "demo", "main") as log:
        log.info("%d items", len(order["items"]))

Whole trees convert in one call of a compiled extension (qzutil._native) where it was
built; without it, through ctypes, node by node. NATIVE tells which one this process
uses.

A Value owns one reference to a value of the library; values taken out of a container
share the container's element, so changes through either show in both (copy() makes an
independent one). Like the library's values, one value may be read from several threads
at once as long as none of them changes it; changing it needs a lock of the caller's.
"""
import ctypes
import logging
import re
from typing import Any, Callable, Iterator, List, Optional, Tuple, Union

from . import _clib
from ._version import __version__

__all__ = ["Value", "Log", "LogHandler", "QzError", "DecodeError", "JsonError",
           "set_config_file", "set_config_text", "set_component_settings",
           "set_file_problem_handler", "json_default", "NATIVE", "MAX_DEPTH", "__version__", "NULL",
           "CHAR", "INT", "SHORT", "FLOAT", "DOUBLE", "STRING", "POINTER", "MEMORY",
           "SEQUENCE", "MAP"]

NULL, CHAR, INT, SHORT, FLOAT, DOUBLE, STRING, POINTER, MEMORY = 1, 2, 3, 4, 5, 6, 7, 8, 9
SEQUENCE, MAP = 100, 101
# Containers nested deeper than this convert neither way (RecursionError), as the
# library encodes, prints and compares no deeper ones (Anything::kMaxDepth, which the
# extension takes itself).
MAX_DEPTH = 512
_LEVELS = {"error": 1, "warn": 2, "info": 3, "debug": 4, "debugall": 5}
_INTEGER_TEXT = re.compile(rb"-?[0-9]+\Z")
_INT32_LOW, _INT32_END = -2 ** 31, 2 ** 31

try:
    from . import _native
except ImportError:
    _native = None
NATIVE: bool = _native is not None
"""True when whole trees convert through the compiled extension, False for ctypes."""


class QzError(Exception):
    """A call of the library failed; the message is the library's reason."""


class DecodeError(QzError):
    """Bytes that are no binary record: offset is where the first fault lies."""

    def __init__(self, reason: str, offset: int) -> None:
        """The library's reason and the offset of the fault in the bytes."""
        super().__init__("%s at offset %d" % (reason, offset))
        self.reason, self.offset = reason, offset


class JsonError(QzError):
    """JSON text that no value stands for, or the reverse: the JSON path and offset."""

    def __init__(self, message: str, path: str, offset: int) -> None:
        """The library's message, the JSON path of the value at fault and the byte
        offset (reading) or the bytes of JSON before it (writing)."""
        super().__init__(message)
        self.path, self.offset = path, offset


def _failure() -> QzError:
    return QzError(_clib.qz_last_error().decode("utf-8", "replace"))


def _checked(result, failed):
    if result == failed:
        raise _failure()
    return result


def _text(write) -> bytes:
    """A whole text from a C function writing into a buffer: measured, then written."""
    length = _checked(write(None, 0), _clib.ERROR_SIZE)
    buffer = ctypes.create_string_buffer(length + 1)
    _checked(write(buffer, length + 1), _clib.ERROR_SIZE)
    return buffer.raw[:length]


def _decoded(text: bytes) -> str:
    # Bytes that are not UTF-8 come back as the surrogates that encode to them again.
    return text.decode("utf-8", "surrogateescape")


def _zero_free(text: bytes, what: str) -> bytes:
    if b"\0" in text:
        raise ValueError("%s holds a zero byte, which ends the library's texts" % what)
    return text


def _key(key) -> bytes:
    if not isinstance(key, str):
        raise TypeError("map keys must be str, not %s" % type(key).__name__)
    return _zero_free(key.encode("utf-8", "surrogateescape"), "the key %r" % key)


def _text_argument(text, what: str) -> bytes:
    """A text handed to the library: str, or bytes as they are."""
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    elif not isinstance(text, (bytes, bytearray)):
        raise TypeError("%s must be str or bytes, not %s" % (what, type(text).__name__))
    return _zero_free(bytes(text), what)


def _json_fault(fault: _clib.JsonFault) -> JsonError:
    return JsonError(fault.text.decode("utf-8", "replace"),
                     fault.path.decode("utf-8", "replace"), fault.offset)


def _read_json(data: bytes, flags: int) -> int:
    fault = _clib.JsonFault()
    handle = _clib.qz_json_read(data, len(data), flags, ctypes.byref(fault))
    if handle is None:
        raise _json_fault(fault)
    return handle


def _write_json(handle: int, flags: int) -> bytes:
    fault = _clib.JsonFault()
    write = lambda buffer, size: _clib.qz_json_write(handle, flags, buffer, size,
                                                     ctypes.byref(fault))
    length = write(None, 0)
    if length == _clib.ERROR_SIZE:
        raise _json_fault(fault)
    buffer = ctypes.create_string_buffer(length + 1)
    write(buffer, length + 1)
    return buffer.raw[:length]


def _json_integer(handle: int) -> Optional[int]:
    """The integer that JSON writes for the value, if it writes one: a whole double
    beyond 32 bits, or the text "~integer:<digits>" that reading a JSON integer beyond
    a double's exact ones makes."""
    text = _write_json(handle, _clib.JSON_COMPACT)
    return int(text) if _INTEGER_TEXT.match(text) else None


# ---- Python objects to values, node by node ------------------------------------------
def _handle_of_int(number: int) -> int:
    if _INT32_LOW <= number < _INT32_END:
        return _clib.qz_int(number)
    # What JSON reading makes of the same digits: a double that holds it exactly, else
    # the text "~integer:<digits>".
    return _read_json(str(number).encode("ascii"), 0)


def _new_handle(python, depth: int = 0) -> int:
    """A new reference to the value standing for a Python object."""
    if isinstance(python, Value):
        return _clib.qz_ref(python._handle)
    if python is None:
        return _clib.qz_null()
    if isinstance(python, bool):
        return _clib.qz_char(b"\x01" if python else b"\x00")
    if isinstance(python, int):
        return _handle_of_int(python)
    if isinstance(python, float):
        return _clib.qz_double(python)
    if isinstance(python, str):
        return _clib.qz_string(_zero_free(python.encode("utf-8", "surrogateescape"),
                                          "the text %r" % python[:60]))
    if isinstance(python, (bytes, bytearray)):
        return _clib.qz_memory(bytes(python), len(python))
    if depth >= MAX_DEPTH:
        raise RecursionError("containers nested deeper than %d" % MAX_DEPTH)
    if isinstance(python, (list, tuple)):
        sequence = Value._adopt(_checked(_clib.qz_sequence(), None))
        for element in python:
            _checked(_clib.qz_append_new(sequence._handle,
                                         _checked(_new_handle(element, depth + 1), None)), -1)
        return _clib.qz_ref(sequence._handle)
    if isinstance(python, dict):
        container = Value._adopt(_checked(_clib.qz_map(), None))
        for key, element in python.items():
            _checked(_clib.qz_set_new(container._handle, _key(key),
                                      _checked(_new_handle(element, depth + 1), None)), -1)
        return _clib.qz_ref(container._handle)
    raise TypeError("no value stands for %r" % type(python).__name__)


# ---- values to Python objects, node by node ------------------------------------------
def _python_of(handle: int, depth: int = 0):
    kind = _clib.qz_typeof(handle)
    if kind == NULL:
        return None
    if kind == CHAR:
        number = _clib.qz_as_int(handle)
        return bool(number) if number in (0, 1) else number
    if kind in (SHORT, INT):
        return _clib.qz_as_int(handle)
    if kind in (FLOAT, DOUBLE):
        number = _clib.qz_as_double(handle)
        if number.is_integer() and not _INT32_LOW <= number < _INT32_END:
            whole = _json_integer(handle)
            return number if whole is None else whole
        return number
    if kind == STRING:
        text = _text(lambda buffer, size: _clib.qz_text(handle, buffer, size))
        if text.startswith(b"~integer:"):
            number = _json_integer(handle)
            if number is not None:
                return number
        return _decoded(text)
    if kind == MEMORY:
        return _text(lambda buffer, size: _clib.qz_memory_bytes(handle, buffer, size))
    if kind == POINTER:
        return _clib.qz_pointer_value(handle) or 0
    if depth >= MAX_DEPTH:
        raise RecursionError("containers nested deeper than %d" % MAX_DEPTH)
    if kind == SEQUENCE:
        elements = []
        for index in range(_clib.qz_size(handle)):
            elements.append(_python_of(_clib.qz_get_at(handle, index), depth + 1))
        return elements
    entries = {}
    entry = _clib.qz_map_first(handle)
    while entry:
        entries[_decoded(_clib.qz_entry_key(entry))] = _python_of(
            _clib.qz_entry_value(entry), depth + 1)
        entry = _clib.qz_map_next(handle, entry)
    return entries


if _native is not None:
    _new_handle = _native.new_handle  # noqa: F811 (whole trees in one call)
    _python_of = _native.python_of  # noqa: F811


class Value:
    """A value of the library: null, a number, a string, bytes, a sequence or a map.

    It behaves as the Python object it stands for: truth by Python's rule (null, zero,
    empty text and empty containers are false), len (characters of a string, bytes of
    a memory block, elements, entries), in (a map's keys without regard to ASCII case,
    a sequence's elements, a string's substrings), iteration (a map's keys in key
    order, a sequence's elements), keys(), values(), items(), get(), and == against
    Python objects by their Python form (to_python()).
    """

    __slots__ = ("_handle",)
    __hash__ = None  # changeable, as dict and list

    def __init__(self, python: Any = None) -> None:
        """The value standing for a Python object: None (null), bool (the char 1 or 0,
        as JSON's true and false), int (an int within 32 bits, else what JSON reading
        makes of its digits: a double that holds it exactly or the text
        "~integer:<digits>"), float (a double), str (a string), bytes (a memory block),
        list or tuple (a sequence), dict with str keys (a map); a Value is shared.
        Texts and keys with a zero byte raise ValueError, other keys TypeError."""
        self._handle = None
        self._handle = _checked(_new_handle(python), None)

    @classmethod
    def _adopt(cls, handle: int) -> "Value":
        """A Value owning `handle`, a new reference."""
        value = cls.__new__(cls)
        value._handle = handle
        return value

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            _clib.qz_release(self._handle)
            self._handle = None

    # ---- what it is --------------------------------------------------------------
    @property
    def type(self) -> int:
        """The type code: NULL, CHAR, INT, SHORT, FLOAT, DOUBLE, STRING, POINTER,
        MEMORY, SEQUENCE or MAP."""
        return _clib.qz_typeof(self._handle)

    def __bool__(self) -> bool:
        """False for null, zero, the empty string, an empty memory block, a null pointer
        and empty containers, as Python's truth test; True otherwise."""
        kind = self.type
        if kind in (STRING,):
            return _clib.qz_size(self._handle) > 1
        if kind in (MEMORY, SEQUENCE, MAP):
            return _clib.qz_size(self._handle) > 0
        if kind == POINTER:
            return bool(_clib.qz_pointer_value(self._handle))
        if kind in (FLOAT, DOUBLE):
            return _clib.qz_as_double(self._handle) != 0.0
        return kind != NULL and _clib.qz_as_int(self._handle) != 0

    def __len__(self) -> int:
        """The characters of a string, the bytes of a memory block, the elements of a
        sequence, the entries of a map; TypeError for other values."""
        kind = self.type
        if kind == STRING:
            return len(str(self))
        if kind in (MEMORY, SEQUENCE, MAP):
            return _clib.qz_size(self._handle)
        raise TypeError("a value of type %d has no len()" % kind)

    def __eq__(self, other: object) -> bool:
        """Against a Value, the library's equality (same type and content, map keys
        without regard to case); against dict, list, tuple, str, bytes, int, float, bool
        and None, the Python form's; False for anything else."""
        if isinstance(other, Value):
            return _checked(_clib.qz_equal(self._handle, other._handle), -1) == 1
        if other is None or isinstance(other, (dict, list, tuple, str, bytes, int, float)):
            python = self.to_python()
            if isinstance(other, tuple) and isinstance(python, list):
                python = tuple(python)
            return python == other
        return NotImplemented

    def __repr__(self) -> str:
        """qzutil.Value(<the Python form>)."""
        return "qzutil.Value(%r)" % (self.to_python(),)

    def __str__(self) -> str:
        """A string's text, a container's content as its Python form shows it, a
        number's or null's text as the library writes it ("12", "2.500000000000000",
        "Null")."""
        if self.type in (SEQUENCE, MAP):
            return str(self.to_python())
        return _decoded(_text(lambda buffer, size: _clib.qz_text(self._handle, buffer, size)))

    def copy(self) -> "Value":
        """An independent deep copy."""
        return Value._adopt(_checked(_clib.qz_copy(self._handle), None))

    # ---- conversions -------------------------------------------------------------
    def __int__(self) -> int:
        """The library's conversion to int: never fails (a text is read as far as it is
        a number, containers give 0)."""
        return _clib.qz_as_int(self._handle)

    def __float__(self) -> float:
        """The library's conversion to double: never fails."""
        return _clib.qz_as_double(self._handle)

    def to_int(self) -> Optional[int]:
        """The value as an int when it converts exactly, else None."""
        result = ctypes.c_int()
        converted = _clib.qz_to_int(self._handle, ctypes.byref(result)) == 0
        return result.value if converted else None

    def to_float(self) -> Optional[float]:
        """The value as a float when it converts exactly, else None."""
        result = ctypes.c_double()
        converted = _clib.qz_to_double(self._handle, ctypes.byref(result)) == 0
        return result.value if converted else None

    def to_python(self) -> Any:
        """The plain Python objects standing for the value, the whole tree at once: the
        reverse of Value(...), and for numbers what json.loads makes of to_json(). The
        chars 0 and 1 give False and True, other chars their number; integers, and
        doubles that JSON writes as integers (whole numbers beyond 32 bits up to 2**53)
        and the texts "~integer:<digits>" give int; a pointer gives its address, a
        memory block bytes. Containers nested deeper than MAX_DEPTH raise
        RecursionError."""
        return _python_of(self._handle)

    # ---- containers --------------------------------------------------------------
    def _element(self, borrowed: Optional[int]) -> "Value":
        return Value._adopt(_checked(_clib.qz_ref(_checked(borrowed, None)), None))

    def _position(self, index, end_allowed: bool = False) -> int:
        """A position within the elements for a Python index (negative ones count from
        the end); IndexError outside them."""
        size = _clib.qz_size(self._handle)
        position = index.__index__()
        position = position + size if position < 0 else position
        if not 0 <= position < size + end_allowed:
            raise IndexError("index %d is out of range for %d elements" % (index, size))
        return position

    def __getitem__(self, position: Union[str, int]) -> "Value":
        """A map's element by key (KeyError when there is none) or a sequence's (or
        map's) element by position (IndexError outside them)."""
        if isinstance(position, str):
            borrowed = _clib.qz_get(self._handle, _key(position))
            if borrowed is None:
                raise KeyError(position)
            return self._element(borrowed)
        return self._element(_clib.qz_get_at(self._handle, self._position(position)))

    def __setitem__(self, position: Union[str, int], item: Any) -> None:
        """Sets a map's element by key (turning another value into a map, as the
        library does) or a sequence's by position."""
        item = item if isinstance(item, Value) else Value(item)
        if isinstance(position, str):
            _checked(_clib.qz_set(self._handle, _key(position), item._handle), -1)
        else:
            _checked(_clib.qz_set_at(self._handle, self._position(position), item._handle),
                     -1)

    def __delitem__(self, position: Union[str, int]) -> None:
        """Removes a map's entry by key or a container's element by position."""
        if isinstance(position, str):
            _checked(_clib.qz_remove(self._handle, _key(position)), -1)
        else:
            _checked(_clib.qz_remove_at(self._handle, self._position(position)), -1)

    def __contains__(self, item: Any) -> bool:
        """A map: whether it has the key, without regard to ASCII case. A sequence:
        whether an element equals item. A string or memory block: whether it holds
        item."""
        kind = self.type
        if kind == MAP:
            return isinstance(item, str) and _clib.qz_get(self._handle, _key(item)) is not None
        if kind == SEQUENCE:
            return any(element == item for element in self)
        if kind in (STRING, MEMORY):
            return item in self.to_python()
        raise TypeError("a value of type %d holds nothing to look for" % kind)

    def __iter__(self) -> Iterator[Any]:
        """A map's keys in key order, as a dict's; a sequence's elements."""
        kind = self.type
        if kind == MAP:
            return iter(self.keys())
        if kind == SEQUENCE:
            return (self[index] for index in range(len(self)))
        raise TypeError("a value of type %d is not iterable" % kind)

    def _entries(self) -> Iterator[Tuple[str, int]]:
        entry = _clib.qz_map_first(self._handle)
        while entry:
            yield _decoded(_clib.qz_entry_key(entry)), _clib.qz_entry_value(entry)
            entry = _clib.qz_map_next(self._handle, entry)

    def keys(self) -> List[str]:
        """A map's keys in key order (keys compare without regard to ASCII case)."""
        return [key for key, _ in self._entries()]

    def values(self) -> List["Value"]:
        """A map's elements in key order."""
        return [self._element(element) for _, element in self._entries()]

    def items(self) -> List[Tuple[str, "Value"]]:
        """A map's (key, element) pairs in key order."""
        return [(key, self._element(element)) for key, element in self._entries()]

    def get(self, key: str, default: Any = None) -> Any:
        """A map's element for key, or default when it has none."""
        borrowed = _clib.qz_get(self._handle, _key(key))
        return default if borrowed is None else self._element(borrowed)

    def append(self, item: Any) -> None:
        """Adds item at the end of a sequence."""
        item = item if isinstance(item, Value) else Value(item)
        _checked(_clib.qz_append(self._handle, item._handle), -1)

    def insert(self, index: int, item: Any) -> None:
        """Inserts item before the element at index of a sequence (at the end for
        len(self)); IndexError beyond."""
        item = item if isinstance(item, Value) else Value(item)
        _checked(_clib.qz_insert_at(self._handle, self._position(index, end_allowed=True),
                                    item._handle), -1)

    def comment(self, key: str) -> str:
        """The comment of a map's entry ("" for none)."""
        return _decoded(_text(lambda buffer, size: _clib.qz_comment(
            self._handle, _key(key), buffer, size)))

    def set_comment(self, key: str, text: str) -> None:
        """Sets the comment of a map's entry (QzError when there is no such entry)."""
        _checked(_clib.qz_set_comment(self._handle, _key(key),
                                      _text_argument(text, "a comment")), -1)

    # ---- the forms ---------------------------------------------------------------
    def text_form(self) -> str:
        """The indented text form, for people to read."""
        return _decoded(_text(lambda buffer, size: _clib.qz_text_form(self._handle, buffer,
                                                                      size)))

    def to_binary(self) -> bytes:
        """The binary form, as bytes."""
        size = _checked(_clib.qz_binary_size(self._handle), _clib.ERROR_SIZE)
        buffer = ctypes.create_string_buffer(max(size, 1))
        _checked(_clib.qz_binary_write(self._handle, buffer, size), _clib.ERROR_SIZE)
        return buffer.raw[:size]

    @classmethod
    def from_binary(cls, data: bytes) -> Tuple["Value", int]:
        """Decodes the record at the start of data: (value, bytes used). Raises
        DecodeError for bytes that are no record."""
        data = bytes(data)
        result = _clib.DecodeResult()
        handle = _clib.qz_binary_decode(data, len(data), ctypes.byref(result))
        if handle is None:
            raise DecodeError(result.reason.decode("utf-8"), result.error_offset)
        return cls._adopt(handle), result.used

    def to_json(self, compact: bool = False) -> str:
        """The value as JSON text (indented by two spaces unless compact)."""
        return _write_json(self._handle, _clib.JSON_COMPACT if compact else 0).decode("utf-8")

    @classmethod
    def from_json(cls, text: Union[str, bytes], merge_keys: bool = False) -> "Value":
        """The value of one JSON document. Raises JsonError with the JSON path and the
        byte offset of the fault."""
        data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
        return cls._adopt(_read_json(data, _clib.JSON_MERGE_KEYS if merge_keys else 0))


def json_default(python: Any) -> Any:
    """For json.dumps(..., default=qzutil.json_default): a Value as its plain Python
    objects (to_python()); TypeError for anything else, as json.dumps expects."""
    if isinstance(python, Value):
        return python.to_python()
    raise TypeError("Object of type %s is not JSON serializable" % type(python).__name__)


def set_config_file(path: Optional[Union[str, bytes]]) -> None:
    """Makes path the logging configuration file, ahead of the environment variable
    QZUTIL_LOG_CONFIG and the search for Log.qzi; None or "" hands the choice back to
    them. Components already configured take their settings from the new file at
    once."""
    _clib.qz_log_set_config_file(None if path is None else
                                 _text_argument(path, "the configuration file"))


def set_config_text(text: Optional[Union[str, bytes]]) -> None:
    """Makes text, the content of a Log.qzi held in memory, the logging configuration,
    ahead of set_config_file, QZUTIL_LOG_CONFIG and the search for Log.qzi; None hands
    the choice back to the files."""
    if text is None:
        _clib.qz_log_set_config_text(None, 0)
        return
    data = _text_argument(text, "the configuration text")
    _clib.qz_log_set_config_text(data, len(data))


_LOG_MODES = {"files": 0, "console": 1, "visualstudio": 2}


def set_component_settings(component: Union[str, bytes], *, level: int,
                           mode: str = "files",
                           log_file: Optional[Union[str, bytes]] = None,
                           error_file: Optional[Union[str, bytes]] = None,
                           export_file: Optional[Union[str, bytes]] = None,
                           export_scrambled: bool = True, max_size: int = 0,
                           rotate_daily: bool = False, keep: int = 5) -> None:
    """Gives component its logging settings from code, ahead of any configuration text
    or file, now and whatever configuration is chosen later: level 0 (nothing) to 5
    (everything); mode "files", "console" (standard output) or "visualstudio" (the
    debugger channel); the log file (None: none), the error file (None: the log file)
    and the export file (None: no export), whose records are scrambled unless
    export_scrambled is False; rotation at max_size bytes (0: no size limit) and at
    the first line of each UTC day if rotate_daily, keeping keep rotated files (0 to
    1000000). ValueError for settings the library refuses, KeyError for another mode."""
    def name(value, what):
        return None if value is None else _text_argument(value, what)
    if mode not in _LOG_MODES:
        raise KeyError(f"logging mode {mode!r}: one of {', '.join(_LOG_MODES)}")
    for number, what in ((level, "level"), (max_size, "max_size"), (keep, "keep")):
        if not isinstance(number, int) or isinstance(number, bool):
            raise TypeError(f"{what} must be int")
    if not 0 <= max_size < 2 ** 64:
        raise ValueError("max_size must be 0 to 2**64 - 1")
    if not (-2 ** 31 <= level < 2 ** 31 and -2 ** 31 <= keep < 2 ** 31):
        raise ValueError("a component's settings out of range")
    settings = _clib.LogSettings(level, _LOG_MODES[mode], name(log_file, "the log file"),
                                 name(error_file, "the error file"),
                                 name(export_file, "the export file"),
                                 int(bool(export_scrambled)), max_size,
                                 int(bool(rotate_daily)), keep)
    if _clib.qz_log_set_component(_text_argument(component, "the component"),
                                  ctypes.byref(settings)) == -1:
        raise ValueError(_failure().args[0])


# The handler installed, kept alive while the library may call it.
_file_problem_callback = None


def set_file_problem_handler(handler: Optional[Callable[[str, str], None]]) -> None:
    """Has handler(file, reason) called, instead of a line on standard error, for a log,
    error or export file that cannot be opened (its lines are lost), once per file per
    process, on the thread that logs. The handler must not log; an exception it raises
    is printed and otherwise ignored. None restores the line on standard error."""
    global _file_problem_callback
    if handler is None:
        _clib.qz_log_set_file_problem_handler(_clib.FileProblemFunc(), None)
        _file_problem_callback = None
        return
    if not callable(handler):
        raise TypeError("the file problem handler must be callable or None")

    def call(file, reason, _data):
        handler(file.decode("utf-8", "replace"), reason.decode("utf-8", "replace"))

    callback = _clib.FileProblemFunc(call)
    _clib.qz_log_set_file_problem_handler(callback, None)
    _file_problem_callback = callback


class Log:
    """A function's logging scope: "enter" when made, "leave" when closed (or at the end
    of a with block); lines at the five levels in between, as the logging configuration
    (Log.qzi) sets up the component. Texts are str or bytes."""

    def __init__(self, component: Union[str, bytes], module: Union[str, bytes],
                 function: Union[str, bytes]) -> None:
        """Writes the "enter" line of function in module for component."""
        self._handle = None
        names = [_text_argument(name, what) for name, what in
                 ((component, "the component"), (module, "the module"),
                  (function, "the function"))]
        self._handle = _checked(_clib.qz_log_enter(*names), None)

    def write(self, level: str, message: Union[str, bytes], *args: Any) -> None:
        """Writes message at a level: "error", "warn", "info", "debug" or "debugall";
        with args, message % args, as the logging module formats them."""
        if args:
            message = message % args
        _checked(_clib.qz_log_write(self._handle, _LEVELS[level],
                                    _text_argument(message, "the message")), -1)

    def error(self, message: Union[str, bytes], *args: Any) -> None:
        """Writes message % args at the level "error"."""
        self.write("error", message, *args)

    def warn(self, message: Union[str, bytes], *args: Any) -> None:
        """Writes message % args at the level "warn"."""
        self.write("warn", message, *args)

    def info(self, message: Union[str, bytes], *args: Any) -> None:
        """Writes message % args at the level "info"."""
        self.write("info", message, *args)

    def debug(self, message: Union[str, bytes], *args: Any) -> None:
        """Writes message % args at the level "debug"."""
        self.write("debug", message, *args)

    def debugall(self, message: Union[str, bytes], *args: Any) -> None:
        """Writes message % args at the level "debugall"."""
        self.write("debugall", message, *args)

    def close(self) -> None:
        """Writes the "leave" line; later calls do nothing."""
        if self._handle:
            _clib.qz_log_leave(self._handle)
            self._handle = None

    def __enter__(self) -> "Log":
        """The scope itself, for a with block."""
        return self

    def __exit__(self, *exception: Any) -> None:
        """Closes the scope at the end of the with block."""
        self.close()

    def __del__(self) -> None:
        self.close()


class LogHandler(logging.Handler):
    """Sends the records of Python's logging module to a component of the library's
    logging: CRITICAL and ERROR as errors, WARNING as warnings, INFO, DEBUG, and lower
    levels as debugall. Each line names the record's logger as its module and the
    record's function, formatted by the handler's formatter; each is a scope of its own,
    so at logLevel 5 its enter and leave lines come with it:

        logging.getLogger("app").addHandler(qzutil.LogHandler("Python"))
    """

    def __init__(self, component: Union[str, bytes], level: int = logging.NOTSET) -> None:
        """A handler for component (str or bytes)."""
        super().__init__(level)
        self.component = _text_argument(component, "the component")

    @staticmethod
    def library_level(levelno: int) -> int:
        """The library's level (1 error ... 5 debugall) for a level of the logging
        module."""
        for threshold, level in ((logging.ERROR, 1), (logging.WARNING, 2),
                                 (logging.INFO, 3), (logging.DEBUG, 4)):
            if levelno >= threshold:
                return level
        return 5

    def emit(self, record: logging.LogRecord) -> None:
        """Writes the formatted record as one line of the component."""
        try:
            written = _clib.qz_log_line(
                self.component, _text_argument(record.name, "the logger's name"),
                _text_argument(record.funcName or "", "the function"),
                self.library_level(record.levelno),
                _text_argument(self.format(record), "the message"))
            _checked(written, -1)
        except Exception:
            self.handleError(record)

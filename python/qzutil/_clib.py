"""The library's C interface (qzutil/qzutil_c.h) through ctypes: finding and loading the
libraries, and the declarations of the functions that the module calls."""
import ctypes
import os
import sys

ERROR_SIZE = ctypes.c_size_t(-1).value
JSON_MERGE_KEYS, JSON_COMPACT = 1, 2


class DecodeResult(ctypes.Structure):
    _fields_ = [("used", ctypes.c_size_t), ("error_offset", ctypes.c_size_t),
                ("reason", ctypes.c_char_p)]


class JsonFault(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_size_t), ("path", ctypes.c_char * 256),
                ("text", ctypes.c_char * 512)]


class LogSettings(ctypes.Structure):
    _fields_ = [("level", ctypes.c_int), ("mode", ctypes.c_int),
                ("log_file", ctypes.c_char_p), ("error_file", ctypes.c_char_p),
                ("export_file", ctypes.c_char_p), ("export_scrambled", ctypes.c_int),
                ("max_size", ctypes.c_ulonglong), ("rotate_daily", ctypes.c_int),
                ("keep", ctypes.c_int)]


FileProblemFunc = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p)


def _library_names():
    if sys.platform == "win32":
        return "QZUtil.dll", "QZUtilJson.dll"
    return "libqzutil.so.1", "libqzutil_json.so.1"


def _candidate_folders():
    """Where the libraries may lie, in the order they are looked for: the folder that
    QZUTIL_LIBRARY_DIR names, the package's own folder, and the library folder of the
    prefix the package is installed under (<prefix>/lib/python3/dist-packages/qzutil:
    <prefix>/lib, or on Windows <prefix>/bin)."""
    package = os.path.dirname(os.path.abspath(__file__))
    prefix_lib = os.path.join(package, "..", "..", "..")
    return [os.environ.get("QZUTIL_LIBRARY_DIR"), package, prefix_lib,
            os.path.join(prefix_lib, "..", "bin")]


def _load():
    """The core and JSON libraries and the folder they came from (None when the system
    loader found them)."""
    core_name, json_name = _library_names()
    for folder in _candidate_folders():
        if folder and os.path.exists(os.path.join(folder, core_name)):
            folder = os.path.abspath(folder)
            if hasattr(os, "add_dll_directory"):
                # The compiler's runtime DLLs lie beside QZUtil.dll; the handle is kept,
                # as closing it takes the folder out of the search again.
                global _dll_directory
                _dll_directory = os.add_dll_directory(folder)
            return (ctypes.CDLL(os.path.join(folder, core_name)),
                    ctypes.CDLL(os.path.join(folder, json_name)), folder)
    return ctypes.CDLL(core_name), ctypes.CDLL(json_name), None


core, json_library, folder = _load()
_P = ctypes.c_void_p
_S = ctypes.c_size_t
_TEXT = ctypes.c_char_p


def _declare(library, name, result, *arguments):
    function = getattr(library, name)
    function.restype, function.argtypes = result, list(arguments)
    globals()[name] = function


for _name, _result, _arguments in [
        ("qz_last_error", _TEXT, ()),
        ("qz_null", _P, ()), ("qz_char", _P, (ctypes.c_char,)),
        ("qz_int", _P, (ctypes.c_int,)), ("qz_double", _P, (ctypes.c_double,)),
        ("qz_string", _P, (_TEXT,)), ("qz_memory", _P, (_TEXT, _S)),
        ("qz_sequence", _P, ()), ("qz_map", _P, ()), ("qz_ref", _P, (_P,)),
        ("qz_copy", _P, (_P,)), ("qz_release", None, (_P,)),
        ("qz_typeof", ctypes.c_int, (_P,)), ("qz_size", _S, (_P,)),
        ("qz_equal", ctypes.c_int, (_P, _P)),
        ("qz_as_int", ctypes.c_int, (_P,)), ("qz_as_double", ctypes.c_double, (_P,)),
        ("qz_to_int", ctypes.c_int, (_P, ctypes.POINTER(ctypes.c_int))),
        ("qz_to_double", ctypes.c_int, (_P, ctypes.POINTER(ctypes.c_double))),
        ("qz_text", _S, (_P, _TEXT, _S)),
        ("qz_memory_bytes", _S, (_P, _TEXT, _S)),
        ("qz_pointer_value", _P, (_P,)),
        ("qz_get", _P, (_P, _TEXT)), ("qz_set", ctypes.c_int, (_P, _TEXT, _P)),
        ("qz_set_new", ctypes.c_int, (_P, _TEXT, _P)),
        ("qz_remove", ctypes.c_int, (_P, _TEXT)),
        ("qz_comment", _S, (_P, _TEXT, _TEXT, _S)),
        ("qz_set_comment", ctypes.c_int, (_P, _TEXT, _TEXT)),
        ("qz_get_at", _P, (_P, _S)), ("qz_set_at", ctypes.c_int, (_P, _S, _P)),
        ("qz_remove_at", ctypes.c_int, (_P, _S)),
        ("qz_append", ctypes.c_int, (_P, _P)), ("qz_append_new", ctypes.c_int, (_P, _P)),
        ("qz_insert_at", ctypes.c_int, (_P, _S, _P)),
        ("qz_map_first", _P, (_P,)), ("qz_map_next", _P, (_P, _P)),
        ("qz_entry_key", _TEXT, (_P,)), ("qz_entry_value", _P, (_P,)),
        ("qz_text_form", _S, (_P, _TEXT, _S)),
        ("qz_binary_size", _S, (_P,)), ("qz_binary_write", _S, (_P, _TEXT, _S)),
        ("qz_binary_decode", _P, (_TEXT, _S, ctypes.POINTER(DecodeResult))),
        ("qz_log_set_config_file", None, (_TEXT,)),
        ("qz_log_set_config_text", None, (_TEXT, _S)),
        ("qz_log_set_component", ctypes.c_int, (_TEXT, ctypes.POINTER(LogSettings))),
        ("qz_log_set_file_problem_handler", None, (FileProblemFunc, _P)),
        ("qz_log_enter", _P, (_TEXT, _TEXT, _TEXT)),
        ("qz_log_leave", None, (_P,)),
        ("qz_log_write", ctypes.c_int, (_P, ctypes.c_int, _TEXT)),
        ("qz_log_line", ctypes.c_int, (_TEXT, _TEXT, _TEXT, ctypes.c_int, _TEXT))]:
    _declare(core, _name, _result, *_arguments)
for _name, _result, _arguments in [
        ("qz_json_read", _P, (_TEXT, _S, ctypes.c_int, ctypes.POINTER(JsonFault))),
        ("qz_json_write", _S, (_P, ctypes.c_int, _TEXT, _S, ctypes.POINTER(JsonFault)))]:
    _declare(json_library, _name, _result, *_arguments)

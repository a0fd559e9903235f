"""Tests of the Python package over the C interface: python3 -m unittest test_qzutil, with
QZUTIL_LIBRARY_DIR naming the folder of the libraries when they are not installed and
QZUTIL_VERSION the library's version."""
import ctypes
import gc
import json
import logging
import os
import runpy
import sys
import tempfile
import unittest
from unittest import mock

import qzutil
from qzutil import Value


class ValuesTest(unittest.TestCase):
    def test_python_objects_come_back_as_they_went(self):
        cases = [None, 0, -2 ** 31, 2 ** 31 - 1, 2 ** 40, 2.5, -0.0, "", "Gr\u00fc\u00dfe",
                 b"\x00\xff", [], {}, [1, [2, [3]], {"a": None}],
                 {"customer": "Ada", "items": ["tea", 12.5]}]
        for python in cases:
            with self.subTest(python=python):
                self.assertEqual(Value(python).to_python(), python)

    def test_types_of_the_values(self):
        cases = [(None, qzutil.NULL), (True, qzutil.CHAR), (7, qzutil.INT),
                 (2 ** 40, qzutil.DOUBLE), (1.5, qzutil.DOUBLE), ("x", qzutil.STRING),
                 (2 ** 60 + 1, qzutil.STRING), (b"x", qzutil.MEMORY), ([1], qzutil.SEQUENCE),
                 ({"k": 1}, qzutil.MAP)]
        for python, kind in cases:
            with self.subTest(python=python):
                self.assertEqual(Value(python).type, kind)
        with self.assertRaises(TypeError):
            Value(object())

    def test_maps_ignore_case_keep_comments_and_order_keys(self):
        stock = Value({"tea": 12, "Coffee": 0, "cocoa": 3})
        self.assertEqual(int(stock["TEA"]), 12)
        self.assertIn("COCOA", stock)
        self.assertNotIn("milk", stock)
        with self.assertRaises(KeyError):
            stock["milk"]
        stock.set_comment("tea", "green")
        self.assertEqual(stock.comment("TEA"), "green")
        self.assertEqual(stock.comment("cocoa"), "")
        self.assertEqual(list(stock), ["cocoa", "Coffee", "tea"])
        del stock["coffee"]
        with self.assertRaises(qzutil.QzError):
            del stock["coffee"]
        self.assertEqual(stock.to_python(), {"cocoa": 3, "tea": 12})

    def test_elements_are_shared_and_copies_are_not(self):
        order = Value({"items": ["tea"]})
        items = order["items"]
        copy = order.copy()
        items.append("cake")
        items.insert(0, "water")
        self.assertEqual(order.to_python(), {"items": ["water", "tea", "cake"]})
        self.assertEqual(copy.to_python(), {"items": ["tea"]})
        self.assertNotEqual(order, copy)
        del items[-1]
        items[0] = 1
        self.assertEqual(order["items"].to_python(), [1, "tea"])
        with self.assertRaises(IndexError):
            items[2]

    def test_checked_conversions(self):
        cases = [("42", 42, 42.0), ("42 apples", None, None), ("abc", None, None),
                 (3e10, None, 3e10), (7, 7, 7.0), ({}, None, None)]
        for python, as_int, as_float in cases:
            with self.subTest(python=python):
                self.assertEqual(Value(python).to_int(), as_int)
                self.assertEqual(Value(python).to_float(), as_float)
        self.assertEqual(int(Value("42 apples")), 42)


class FormsTest(unittest.TestCase):
    def test_binary_form_round_trip_and_faults(self):
        value = Value({"sensor": "T1", "values": [20.5, 21.0], "raw": b"\x01\x02"})
        data = value.to_binary()
        back, used = Value.from_binary(data + b"rest")
        self.assertEqual(used, len(data))
        self.assertEqual(back, value)
        with self.assertRaises(qzutil.DecodeError) as raised:
            Value.from_binary(data[:-1])
        self.assertLessEqual(raised.exception.offset, len(data) - 1)
        self.assertTrue(raised.exception.reason)

    def test_json_both_ways_with_faults_located(self):
        value = Value.from_json('{"customer": "Ada", "items": ["tea"], "total": 12.5}')
        self.assertEqual(value.to_json(compact=True),
                         '{"customer":"Ada","items":["tea"],"total":12.5}')
        self.assertEqual(Value.from_json(value.to_json()), value)
        with self.assertRaises(qzutil.JsonError) as raised:
            Value.from_json('{"Name": 1, "name": 2}')
        self.assertEqual((raised.exception.path, raised.exception.offset), ("$.name", 12))
        merged = Value.from_json('{"Name": 1, "name": 2}', merge_keys=True)
        self.assertEqual(merged.to_python(), {"Name": 2})
        with self.assertRaises(qzutil.JsonError) as raised:
            Value({"~key": 1}).to_json()
        self.assertTrue(str(raised.exception))

    def test_text_form_names_the_entries(self):
        value = Value({"customer": "Ada"})
        value.set_comment("customer", "by phone")
        text = value.text_form()
        self.assertIn("customer", text)
        self.assertIn("by phone", text)
        self.assertEqual(str(Value(12)), "12")


class LogTest(unittest.TestCase):
    def test_lines_reach_the_configured_file(self):
        with tempfile.TemporaryDirectory() as folder:
            log_file = os.path.join(folder, "python.log")
            with open(os.path.join(folder, "Log.qzi"), "w") as config:
                config.write("[Python]\nlogFileName = %s\nlogLevel = 5\nlogMode = file\n" % log_file)
            os.environ["PATH"] = folder + os.pathsep + os.environ.get("PATH", "")
            with qzutil.Log("Python", "tests", "log") as log:
                log.warn("retrying")
                with self.assertRaises(KeyError):
                    log.write("loud", "no such level")
            with open(log_file) as lines:
                content = lines.read()
            self.assertIn("WARN ", content)
            self.assertIn("Python/tests, log: retrying", content)
            self.assertIn("leave", content)


class ProtocolsTest(unittest.TestCase):
    def test_truth_as_python_tells_it(self):
        cases = [(None, False), (0, False), (5, True), (-1, True), (0.0, False), (0.75, True),
                 (False, False), (True, True), ("", False), ("0", True), (b"", False),
                 (b"\x00", True), ([], False), ([0], True), ({}, False), ({"a": 0}, True)]
        for python, truth in cases:
            with self.subTest(python=python):
                self.assertIs(bool(Value(python)), truth)
        for text, truth in [("0", False), ("0.75", True), ("-0", False), ("null", False)]:
            with self.subTest(json=text):
                self.assertIs(bool(Value.from_json(text)), truth)

    def test_length_counts_characters_bytes_elements_and_entries(self):
        cases = [("abc", 3), ("", 0), ("Gr\u00fc\u00dfe", 5), (b"\x00\x01", 2),
                 ([1, [2, 3]], 2), ({"a": 1, "b": 2}, 2)]
        for python, length in cases:
            with self.subTest(python=python):
                self.assertEqual(len(Value(python)), length)
        for python in [None, 5, 2.5, True]:
            with self.subTest(python=python), self.assertRaises(TypeError):
                len(Value(python))

    def test_membership(self):
        cases = [(9000, [1, 2, 9000], True), (9001, [1, 2, 9000], False),
                 ("x", ["x", None], True), (None, ["x", None], True), ([1], [[1]], True),
                 ("TEA", {"tea": 1}, True), ("milk", {"tea": 1}, False),
                 (1, {"tea": 1}, False), ("bc", "abc", True), ("cb", "abc", False),
                 (b"\x01", b"\x00\x01", True)]
        for item, container, expected in cases:
            with self.subTest(item=item, container=container):
                self.assertIs(item in Value(container), expected)
        with self.assertRaises(TypeError):
            5 in Value(7)

    def test_a_map_reads_as_a_dict(self):
        stock = Value({"tea": 12, "Coffee": 0})
        self.assertEqual(list(stock), ["Coffee", "tea"])
        self.assertEqual(stock.keys(), ["Coffee", "tea"])
        self.assertEqual([value.to_python() for value in stock.values()], [0, 12])
        self.assertEqual([(key, value.to_python()) for key, value in stock.items()],
                         [("Coffee", 0), ("tea", 12)])
        self.assertEqual(stock.get("TEA"), 12)
        self.assertIsNone(stock.get("milk"))
        self.assertEqual(stock.get("milk", "none"), "none")
        with self.assertRaises(KeyError):
            stock["milk"]
        self.assertEqual([element.to_python() for element in Value([1, "a"])], [1, "a"])
        with self.assertRaises(TypeError):
            iter(Value(3))

    def test_equality_against_python_objects_and_anything_else(self):
        cases = [({"a": [1, 2.5]}, {"a": [1, 2.5]}, True), ({"a": 1}, {"a": 2}, False),
                 ([1, "x"], [1, "x"], True), ([1, "x"], (1, "x"), True), ("tea", "tea", True),
                 ("tea", "Tea", False), (7, 7, True), (7, 7.0, True), (7, 8, False),
                 (2.5, 2.5, True), (True, True, True), (False, None, False), (None, None, True),
                 (b"\x00", b"\x00", True), (7, object(), False), ({}, object(), False),
                 (None, object(), False), (1, 1j, False)]
        for python, other, expected in cases:
            with self.subTest(python=python, other=other):
                self.assertIs(Value(python) == other, expected)
                self.assertIs(Value(python) != other, not expected)

    def test_bools_stay_bools_and_other_chars_are_numbers(self):
        for python in [True, False]:
            with self.subTest(python=python):
                self.assertIs(Value(python).to_python(), python)
                self.assertEqual(Value(python), Value.from_json(json.dumps(python)))
                self.assertIs(Value.from_json(json.dumps(python)).to_python(), python)
        char = Value.from_binary(Value(True).to_binary()[:-1] + b"\x41")[0]
        self.assertEqual((char.type, char.to_python()), (qzutil.CHAR, 65))

    def test_str_of_containers_shows_their_content(self):
        self.assertEqual(str(Value({"a": [1, "x"]})), "{'a': [1, 'x']}")
        self.assertEqual(str(Value([None, 2.5])), "[None, 2.5]")
        self.assertEqual(str(Value("tea")), "tea")

    def test_json_dumps_takes_values(self):
        order = Value({"customer": "Ada", "items": ["tea", 12.5], "paid": True})
        plain = {"order": order, "count": 1}
        self.assertEqual(json.loads(json.dumps(plain, default=qzutil.json_default)),
                         {"order": json.loads(order.to_json()), "count": 1})
        with self.assertRaises(TypeError):
            json.dumps(object(), default=qzutil.json_default)


class FaultsTest(unittest.TestCase):
    def test_zero_bytes_in_texts_and_keys_are_refused(self):
        for python in ["a\0b", {"a\0x": 1, "a\0y": 2}, ["ok", "\0"]]:
            with self.subTest(python=python), self.assertRaises(ValueError):
                Value(python)
        stock = Value({"tea": 1})
        for attempt in [lambda: stock["tea\0x"], lambda: stock.__setitem__("a\0", 1),
                        lambda: stock.set_comment("tea", "a\0b")]:
            with self.assertRaises(ValueError):
                attempt()
        self.assertEqual(stock.to_python(), {"tea": 1})

    def test_map_keys_must_be_text(self):
        with self.assertRaisesRegex(TypeError, "map keys must be str"):
            Value({1: "x"})

    def test_indices_outside_the_elements_raise_index_error(self):
        for index in [3, -4, 2 ** 32, 2 ** 64, 2 ** 64 + 1, -2 ** 64]:
            sequence = Value([1, 2, 3])
            with self.subTest(index=index):
                with self.assertRaises(IndexError):
                    sequence[index]
                with self.assertRaises(IndexError):
                    sequence[index] = 99
                with self.assertRaises(IndexError):
                    del sequence[index]
                self.assertEqual(sequence.to_python(), [1, 2, 3])
        sequence = Value([1])
        sequence.insert(1, 2)
        sequence[-1] = 3
        self.assertEqual(sequence.to_python(), [1, 3])
        with self.assertRaises(IndexError):
            sequence.insert(2 ** 64, 4)
        with self.assertRaises(KeyError):
            sequence["0"]

    def test_log_texts_are_str_or_bytes(self):
        for names in [(777, "m", "f"), ("c", None, "f"), ("c", "m", 1.5)]:
            with self.subTest(names=names), self.assertRaises(TypeError):
                qzutil.Log(*names)
        with qzutil.Log(b"Python", "tests", "types") as log:
            for message in [12345, None, ["x"]]:
                with self.subTest(message=message), self.assertRaises(TypeError):
                    log.info(message)

    def test_a_failed_log_leaves_nothing_for_the_collector_to_report(self):
        reported = []
        previous, sys.unraisablehook = sys.unraisablehook, reported.append
        try:
            with self.assertRaises(TypeError):
                qzutil.Log(None, "m", "f")
            gc.collect()
        finally:
            sys.unraisablehook = previous
        self.assertEqual(reported, [])


class ExactIntegersTest(unittest.TestCase):
    def test_integers_make_the_trip_exactly(self):
        cases = [505874924095815681, -505874924095815681, 2 ** 53 + 1, 2 ** 63 - 1, -2 ** 63,
                 2 ** 64 - 1, 10 ** 30, 2 ** 31, -2 ** 31 - 1, 2 ** 40, 1378224000000]
        for number in cases:
            with self.subTest(number=number):
                value = Value(number)
                back = value.to_python()
                self.assertEqual((type(back), back), (int, number))
                self.assertEqual(value.to_json(), str(number))
                self.assertEqual(Value.from_json(str(number)), value)
                self.assertEqual(Value.from_json(str(number)).to_python(), number)

    def test_a_tweet_makes_the_trip_python_value_python(self):
        tweet = json.loads('{"id": 505874924095815681, "id_str": "505874924095815681", '
                           '"user": {"id": 1186275104, "followers": 2147483648}, '
                           '"in_reply_to_status_id": null, "retweet_count": 0, '
                           '"ids": [505874919020699648, 1.5, 9007199254740993]}')
        back = Value(tweet).to_python()
        self.assertEqual(back, tweet)
        self.assertEqual(json.dumps(back, sort_keys=True), json.dumps(tweet, sort_keys=True))
        self.assertEqual(Value.from_json(json.dumps(tweet)).to_python(), tweet)

    def test_only_integer_syntax_is_an_integer(self):
        for text in ["~integer:12", "~integer:x", "~integer:9007199254740993 ", "~integer:"]:
            with self.subTest(text=text):
                self.assertEqual(Value(text).to_python(), text)
        self.assertEqual(Value(1e300).to_python(), 1e300)


class LoggingTest(unittest.TestCase):
    def configure(self, level=4):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        log_file = os.path.join(folder.name, "lines.log")
        config = os.path.join(folder.name, "handler.qzi")
        with open(config, "w") as settings:
            settings.write("[PyHandler]\nlogFileName = %s\nlogLevel = %d\nlogMode = file\n"
                           % (log_file, level))
        qzutil.set_config_file(config)
        self.addCleanup(qzutil.set_config_file, None)
        return log_file

    @staticmethod
    def lines(log_file):
        with open(log_file) as lines:
            return lines.read().splitlines()

    def test_level_methods_format_percent_arguments(self):
        log_file = self.configure()
        with qzutil.Log("PyHandler", "tests", "percent") as log:
            log.info("%d items of %s", 3, "tea")
            log.warn("100% sure")
            log.debugall("not written at level %d", 4)
        lines = self.lines(log_file)
        self.assertTrue(any(line.endswith("PyHandler/tests, percent: 3 items of tea")
                            and line.startswith("INFO ") for line in lines), lines)
        self.assertTrue(any(line.endswith(": 100% sure") for line in lines), lines)
        self.assertFalse(any("not written" in line for line in lines), lines)

    def test_handler_maps_the_levels_of_the_logging_module(self):
        log_file = self.configure()
        logger = logging.getLogger("qzutil.tests")
        logger.propagate = False
        logger.setLevel(logging.DEBUG - 5)
        handler = qzutil.LogHandler("PyHandler")
        logger.addHandler(handler)
        self.addCleanup(logger.removeHandler, handler)
        logger.critical("on fire")
        logger.error("failed %s", "twice")
        logger.warning("slow")
        logger.info("ready")
        logger.debug("detail")
        logger.log(logging.DEBUG - 5, "finest")
        tags = [(line.split(" ")[0], line.split(": ", 2)[-1]) for line in self.lines(log_file)]
        self.assertEqual(tags, [("ERROR", "on fire"), ("ERROR", "failed twice"),
                                ("WARN", "slow"), ("INFO", "ready"), ("DEBUG", "detail")])
        self.assertIn("PyHandler/qzutil.tests, test_handler_maps_the_levels_of_the_logging_"
                      "module: on fire", self.lines(log_file)[0])

    def test_the_configuration_file_from_code_wins(self):
        log_file = self.configure(level=1)
        with qzutil.Log("PyHandler", "tests", "config") as log:
            log.warn("filtered")
            log.error("kept")
        self.assertEqual([line.split(": ", 2)[-1] for line in self.lines(log_file)], ["kept"])


class ConfigurationFromCodeTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    @staticmethod
    def messages(log_file):
        with open(log_file) as lines:
            return [line.split(": ", 2)[-1] for line in lines.read().splitlines()]

    def test_component_settings_outrank_the_text_which_outranks_the_files(self):
        texted, coded, passed_over = (os.path.join(self.folder, name)
                                      for name in ("texted.log", "coded.log", "passed.log"))
        qzutil.set_config_text("[PyText]\nlogFileName = %s\nlogLevel = 2\n"
                               "[PyCoded]\nlogFileName = %s\nlogLevel = 1\n"
                               % (texted, passed_over))
        self.addCleanup(qzutil.set_config_text, None)
        qzutil.set_component_settings("PyCoded", level=3, log_file=coded)
        with qzutil.Log("PyText", "tests", "text") as log:
            log.warn("from the text")
            log.info("below the text's level")
        with qzutil.Log("PyCoded", "tests", "code") as log:
            log.info("from code")
        self.assertEqual(self.messages(texted), ["from the text"])
        self.assertEqual(self.messages(coded), ["from code"])
        self.assertFalse(os.path.exists(passed_over))

    def test_settings_the_library_refuses(self):
        for arguments in ({"level": 6}, {"level": 3, "keep": 1000001},
                          {"level": 3, "log_file": "x" * 2048}, {"level": 2 ** 40}):
            with self.subTest(arguments=arguments), self.assertRaises(ValueError):
                qzutil.set_component_settings("PyRefused", **arguments)
        with self.assertRaises(KeyError):
            qzutil.set_component_settings("PyRefused", level=3, mode="printer")
        with self.assertRaises(TypeError):
            qzutil.set_component_settings("PyRefused", level="3")

    def test_a_file_that_cannot_be_opened_is_told_to_the_handler_once(self):
        problems = []
        qzutil.set_file_problem_handler(lambda file, reason: problems.append((file, reason)))
        self.addCleanup(qzutil.set_file_problem_handler, None)
        missing = os.path.join(self.folder, "no-such-folder", "lines.log")
        qzutil.set_component_settings("PyUnopenable", level=3, log_file=missing)
        with qzutil.Log("PyUnopenable", "tests", "lost") as log:
            log.info("first")
            log.info("second")
        self.assertEqual([file for file, _ in problems], [missing])
        self.assertTrue(problems[0][1])
        self.assertFalse(os.path.exists(os.path.dirname(missing)))


class PackageTest(unittest.TestCase):
    def test_the_expected_conversion_path(self):
        self.assertIs(qzutil.NATIVE, os.environ["QZUTIL_EXPECT_NATIVE"] == "1")

    def test_windows_loads_the_dlls_with_their_folder_on_the_dll_path(self):
        # What runs on Windows, seen from here: the folder goes to os.add_dll_directory
        # (the runtime DLLs lie beside QZUtil.dll) before the DLLs are loaded from it.
        with tempfile.TemporaryDirectory() as folder:
            open(os.path.join(folder, "QZUtil.dll"), "wb").close()
            calls = []
            fake_dll = lambda path: calls.append(("load", path)) or mock.MagicMock()
            with mock.patch.object(sys, "platform", "win32"), \
                    mock.patch.object(os, "add_dll_directory", create=True,
                                      new=lambda path: calls.append(("add", path))), \
                    mock.patch.object(ctypes, "CDLL", fake_dll), \
                    mock.patch.dict(os.environ, {"QZUTIL_LIBRARY_DIR": folder}):
                runpy.run_path(qzutil._clib.__file__, run_name="windows_clib")
        self.assertEqual(calls, [("add", folder), ("load", os.path.join(folder, "QZUtil.dll")),
                                 ("load", os.path.join(folder, "QZUtilJson.dll"))])

    def test_nesting_is_bounded_both_ways(self):
        def nested(depth):
            tree = []
            for _ in range(depth):
                tree = [tree]
            return tree
        deepest = nested(qzutil.MAX_DEPTH - 1)  # MAX_DEPTH containers
        self.assertEqual(Value(deepest).to_python(), deepest)
        with self.assertRaises(RecursionError):
            Value(nested(qzutil.MAX_DEPTH))
        cycle = []
        cycle.append(cycle)
        with self.assertRaises(RecursionError):
            Value(cycle)
        deep = Value([])
        for _ in range(qzutil.MAX_DEPTH):
            deep = Value([deep])
        with self.assertRaises(RecursionError):
            deep.to_python()

    def test_version_is_the_library_s(self):
        self.assertEqual(qzutil.__version__, os.environ["QZUTIL_VERSION"])

    def test_every_public_name_is_documented(self):
        undocumented = []
        for name in qzutil.__all__:
            item = getattr(qzutil, name)
            if isinstance(item, type) or callable(item):
                members = [(name, item)] + [("%s.%s" % (name, member), getattr(item, member))
                                            for member in vars(item) if not member.startswith("_")
                                            or member in ("__init__", "__len__", "__bool__",
                                                          "__contains__", "__iter__",
                                                          "__getitem__", "__eq__")]
                undocumented += [label for label, member in members
                                 if callable(member) and not getattr(member, "__doc__", None)]
        self.assertEqual(undocumented, [])
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(qzutil.__file__),
                                                    "py.typed")))


if __name__ == "__main__":
    unittest.main()

"""Tests of the Python module over the C interface: python3 -m unittest test_qzutil, with
QZUTIL_LIBRARY_DIR naming the folder of the libraries when they are not installed."""
import os
import tempfile
import unittest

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
                 (b"x", qzutil.MEMORY), ([1], qzutil.SEQUENCE), ({"k": 1}, qzutil.MAP)]
        for python, kind in cases:
            with self.subTest(python=python):
                self.assertEqual(Value(python).type, kind)
        with self.assertRaises(OverflowError):
            Value(2 ** 60 + 1)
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


if __name__ == "__main__":
    unittest.main()

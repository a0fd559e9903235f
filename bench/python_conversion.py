"""Whole-tree conversion of the Python package against the standard library's json: for
each document, the time of Value.to_python() over json.loads of the same text, and of
Value(obj) over json.dumps(obj), where obj is what json.loads made. Prints which path
converts (the compiled extension or ctypes), then one line per document.

    QZUTIL_LIBRARY_DIR=build/linux/lib PYTHONPATH=build/linux/python \\
        /usr/bin/python3 bench/python_conversion.py [CORPUS_DIR]

CORPUS_DIR holds canada.json, citm_catalog.json and twitter.json (default: the
shared corpus beside the repository, ../shared/corpus/json)."""
import gc
import json
import os
import sys
import time

import qzutil

DOCUMENTS = ["canada", "citm_catalog", "twitter"]
REPEATS = 15


def best_seconds(call, number):
    """The fastest of REPEATS rounds of `number` calls in CPU time (other processes on a
    shared machine take none of it), per call: making alone (what the
    calls make is kept until the time is taken), and making and freeing. The collector
    is off while a round runs."""
    making, making_and_freeing = [], []
    gc.disable()
    try:
        for _ in range(REPEATS):
            start = time.process_time()
            made = [call() for _ in range(number)]
            made_at = time.process_time()
            del made
            making.append(made_at - start)
            making_and_freeing.append(time.process_time() - start)
    finally:
        gc.enable()
    return min(making) / number, min(making_and_freeing) / number


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "..", "shared", "corpus", "json")
    print("path: %s; Python %s" % ("compiled extension" if qzutil.NATIVE else "ctypes",
                                   sys.version.split()[0]))
    print("ratios of making alone, and in brackets of making and freeing what was made")
    print("%-14s %10s %10s %16s %10s %10s %16s" % (
        "document", "json.loads", "to_python", "ratio", "json.dumps", "Value(obj)", "ratio"))
    for name in DOCUMENTS:
        with open(os.path.join(corpus, name + ".json"), encoding="utf-8") as document:
            text = document.read()
        plain = json.loads(text)
        value = qzutil.Value.from_json(text)
        number = 3 if qzutil.NATIVE else 1
        loads = best_seconds(lambda: json.loads(text), number)
        to_python = best_seconds(value.to_python, number)
        dumps = best_seconds(lambda: json.dumps(plain), number)
        from_python = best_seconds(lambda: qzutil.Value(plain), number)
        print("%-14s %8.2fms %8.2fms %6.2fx (%5.2fx) %8.2fms %8.2fms %6.2fx (%5.2fx)" % (
            name, loads[0] * 1e3, to_python[0] * 1e3, to_python[0] / loads[0],
            to_python[1] / loads[1], dumps[0] * 1e3, from_python[0] * 1e3,
            from_python[0] / dumps[0], from_python[1] / dumps[1]))


if __name__ == "__main__":
    main()

"""Runs every ```python block of the README (the first argument) in a temporary working
directory of its own, so that the README's Python keeps up with the package."""
import os
import re
import sys
import tempfile

with open(sys.argv[1], encoding="utf-8") as readme:
    blocks = re.findall(r"^```python\n(.*?)^```", readme.read(), re.S | re.M)
if not blocks:
    sys.exit("no Python block in %s" % sys.argv[1])
for number, block in enumerate(blocks, 1):
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)
        exec(compile(block, "README Python block %d" % number, "exec"), {})
        os.chdir("/")
print("%d passed, 0 failed" % len(blocks))

#!/usr/bin/env python3
"""Runs check_includes.py over small made-up trees: each case writes a few
files, an exceptions list, and says whether the check must pass and what it
must print."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

# (name, files {path: text}, exceptions, passes, words the output must hold)
CASES = [
    ("layers kept",
     {"store/Store.h": '#include "devices/Disk.h"\n', "devices/Disk.h": ""},
     "", True, ["follows the layer order"]),
    ("include against the layers",
     {"devices/Disk.cpp": '#include "store/Store.h"\n', "store/Store.h": ""},
     "", False, ["layer order: devices/Disk.cpp includes store/Store.h"]),
    ("widgets below the windows",
     {"store/Store.cpp": "#include <QWidget>\n"},
     "", False, ["store/Store.cpp includes QWidget"]),
    ("folder cycle on one layer",
     {"fs/a/A.cpp": '#include "fs/b/B.h"\n', "fs/b/B.h": "",
      "fs/b/B.cpp": '#include "fs/a/A.h"\n', "fs/a/A.h": ""},
     "", False, ["folder cycle: fs/a<->fs/b"]),
    ("file cycle through the sources",
     {"store/A.h": "", "store/A.cpp": '#include "store/B.h"\n',
      "store/B.h": "", "store/B.cpp": '#include "store/A.h"\n'},
     "", False, ["file cycle: store/A<->store/B"]),
    ("file cycle through three headers",
     {"store/A.h": '#include "store/B.h"\n', "store/B.h": '#include "store/C.h"\n',
      "store/C.h": '#include "store/A.h"\n'},
     "", False, ["file cycle: store/A<->store/B<->store/C"]),
    ("a header and its source are no cycle",
     {"store/A.h": "", "store/A.cpp": '#include "store/A.h"\n#include "store/B.h"\n', "store/B.h": ""},
     "", True, []),
    ("listed file cycle",
     {"store/A.cpp": '#include "store/B.h"\n', "store/B.cpp": '#include "store/A.h"\n',
      "store/A.h": "", "store/B.h": ""},
     "cycle store/A<->store/B files\n", True, ["1 known exceptions"]),
    ("part of a listed cycle left",
     {"store/A.cpp": '#include "store/B.h"\n', "store/B.cpp": '#include "store/A.h"\n',
      "store/A.h": "", "store/B.h": "", "store/C.h": ""},
     "cycle store/A<->store/B<->store/C files\n", True, []),
    ("a file joins a listed cycle",
     {"store/A.cpp": '#include "store/B.h"\n', "store/B.cpp": '#include "store/C.h"\n',
      "store/C.cpp": '#include "store/A.h"\n', "store/A.h": "", "store/B.h": "", "store/C.h": ""},
     "cycle store/A<->store/B files\n", False, ["file cycle: store/A<->store/B<->store/C",
                                                "remove from the exceptions: cycle store/A<->store/B files"]),
    ("listed cycle broken",
     {"store/A.cpp": '#include "store/B.h"\n', "store/A.h": "", "store/B.h": ""},
     "cycle store/A<->store/B files\n", False, ["remove from the exceptions: cycle store/A<->store/B files"]),
    ("listed include no longer made",
     {"store/Store.h": ""},
     "include devices/Disk.cpp store/Store.h\n", False, ["remove from the exceptions: include"]),
]


def run(files, exceptions):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        listed = os.path.join(root, "exceptions.txt")
        with open(listed, "w", encoding="utf-8") as f:
            f.write(exceptions)
        done = subprocess.run([sys.executable, CHECK, root, "--exceptions", listed],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout + done.stderr


def main():
    failed = 0
    for name, files, exceptions, passes, words in CASES:
        status, out = run(files, exceptions)
        wrong = [w for w in words if w not in out]
        if (status == 0) != passes or wrong:
            failed += 1
            print(f"FAIL {name}: status {status}, missing {wrong}\n{out}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases pass")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

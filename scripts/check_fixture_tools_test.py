#!/usr/bin/env python3
"""Runs check_fixture_tools.py over small made-up trees: each case writes a
deps.sh and a few test files (and programs in bin/, put on PATH), and says
whether the check must pass and what it must print."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_fixture_tools.py")
DEPS = "pkgs=(\n  coreutils python3\n)\n"

# (name, files {path: text}, passes, words the output must hold, words it must not)
CASES = [
    ("base tools only",
     {"tests/fixtures/a/make.sh": "set -e\nout=$1\nmkdir -p \"$out\"\ntruncate -s 1M \"$out/a.img\"\n"},
     True, ["each installed"], []),
    ("a tool in a quoted substitution, missing",
     {"tests/fixtures/a/make.sh": "wipe \"$img\" \"$(printf 'IPE1' | kv-no-such-hex -p)\"\n"
                                  "wipe() { :; }\n"},
     False, ["kv-no-such-hex is not installed", "tests/fixtures/a/make.sh"], ["wipe"]),
    ("a tool of a Python fixture",
     {"tests/fixtures/b/damage.py": "import subprocess\nsubprocess.run([\"kv-no-such-mkfs\", \"-F\", \"32\"])\n"},
     False, ["kv-no-such-mkfs is not installed"], []),
    ("a tool in a here-document's Python",
     {"tests/fixtures/c/make.sh": "python3 - \"$1\" <<'EOF'\nimport subprocess\n"
                                  "subprocess.check_output([\"kv-no-such-find\", \"-n\"])\nEOF\n"},
     False, ["kv-no-such-find is not installed"], []),
    ("a tool a test starts by name",
     {"tests/x/XTest.cpp": "QProcess::execute(QStringLiteral(\"kv-no-such-losetup\"), {});\n"},
     False, ["kv-no-such-losetup is not installed", "tests/x/XTest.cpp"], []),
    ("words that are no commands",
     {"tests/fixtures/d/make.sh": "case $k in\nfat16|fat32) n=1 ;;\nexfat) n=2 ;;\nesac\n"
                                  "case $k in ntfs) n=3 ;; esac\n"
                                  "echo \"usage: make.sh OUT fat16|fat32\" >&2  # kv-not-this | kv-nor-this\n"
                                  "truncate -s ${mib}M \"$out\"\nfor k in $(seq 1 3); do echo $((k * 2)); done\n"},
     True, ["each installed"], ["fat16", "fat32", "exfat", "ntfs", "kv-not"]),
    ("a tool of the base system",
     {"tests/fixtures/e/make.sh": "dpkg-query -W\n"},
     True, ["each installed"], []),
    ("a tool on PATH that no package installs",
     {"tests/fixtures/f/make.sh": "kv-stray-tool -x\n", "bin/kv-stray-tool": "#!/bin/sh\n"},
     False, ["kv-stray-tool", "belongs to no package"], []),
]


def run_case(name, files, passes, must, must_not):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "scripts"))
        with open(os.path.join(root, "scripts", "deps.sh"), "w") as f:
            f.write(DEPS)
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
            if path.startswith("bin/"):
                os.chmod(full, 0o755)
        env = dict(os.environ, PATH=os.path.join(root, "bin") + ":" + os.environ.get("PATH", ""))
        r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, env=env)
        out = r.stdout + r.stderr
        bad = []
        if (r.returncode == 0) != passes:
            bad.append(f"exit {r.returncode}")
        bad += [f"missing {w!r}" for w in must if w not in out]
        bad += [f"holds {w!r}" for w in must_not if w in out]
        if bad:
            print(f"FAIL {name}: {', '.join(bad)}\n{out}")
            return False
        print(f"ok   {name}")
        return True


def main():
    results = [run_case(*c) for c in CASES]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that every external command the tests and their fixtures call is
installed by scripts/deps.sh or comes with a base Debian system.

Reads the commands from the shell and Python scripts under tests/ (the
fixtures above all; the Python in the shell's here-documents too) and the
programs the test sources start by name. Each must be found on PATH, and the package that owns
it must be one scripts/deps.sh names, one those depend on, or one of
priority required or important. Prints each command that fails, by name, and
exits 1; 0 when all hold.

  check_fixture_tools.py ROOT            checks the tree at ROOT
  check_fixture_tools.py --list ROOT     prints the commands found, one a line
"""
import os
import re
import shutil
import subprocess
import sys

BUILTINS = set("""
. : [ [[ ]] alias bg bind break builtin caller case cd command compgen complete continue declare dirs disown do done
echo elif else enable esac eval exec exit export false fc fg fi for function getopts hash help history if in jobs kill
let local logout mapfile popd printf pushd pwd read readarray readonly return select set shift shopt source suspend
test then time times trap true type typeset ulimit umask unalias unset until wait while { } ! coproc
""".split())
# Words that start a command and pass it on: the command is the next word.
PREFIXES = {"command", "exec", "env", "nice", "nohup", "sudo", "timeout", "xargs", "taskset", "setsid", "stdbuf"}
NAME = re.compile(r"^[A-Za-z_./][\w.+/-]*$")


def split_script(text):
    """The code of a shell script, with quoted text dropped (except command
    substitutions inside double quotes, which are code again) and arithmetic
    and ${...} taken as plain words; and the here-documents' bodies apart."""
    out, bodies, stack, pending, i = [], [], ["code"], [], 0
    while i < len(text):
        c, state = text[i], stack[-1]
        if state == "single":
            if c == "'":
                stack.pop()
            i += 1
            continue
        if c == "\\":
            if state != "double":
                out.append(" " if text[i + 1:i + 2] == "\n" else "x")
            i += 2
            continue
        if text.startswith("$((", i):
            depth, i = 0, i + 1
            while i < len(text):
                depth += {"(": 1, ")": -1}.get(text[i], 0)
                i += 1
                if depth == 0:
                    break
            out.append("@N")
            continue
        if text.startswith("${", i):
            j = text.find("}", i)
            i = len(text) if j < 0 else j + 1
            out.append("@V")
            continue
        if text.startswith("$(", i):
            stack.append("subst")
            out.append(" ; ")
            i += 2
            continue
        if state == "double":
            if c == '"':
                stack.pop()
            i += 1
            continue
        if c == "'":
            stack.append("single")
            out.append("@Q")
        elif c == '"':
            stack.append("double")
            out.append("@Q")
        elif c == "`":
            out.append(" ; ")
        elif c == ")" and state == "subst":
            stack.pop()
            out.append(" ; ")
        elif c == "#" and (i == 0 or text[i - 1] in " \t;\n"):
            j = text.find("\n", i)
            i = len(text) if j < 0 else j
            continue
        elif text.startswith("<<", i) and not text.startswith("<<<", i):
            m = re.match(r"<<-?\s*(['\"]?)(\w+)\1", text[i:])
            if m:
                pending.append(m.group(2))
                out.append(" ")
                i += m.end()
                continue
            out.append(c)
        elif c == "\n" and pending:
            out.append("\n")
            i += 1
            for word in pending:
                body = []
                while i < len(text):
                    j = text.find("\n", i)
                    j = len(text) if j < 0 else j
                    line, i = text[i:j], j + 1
                    if line.strip() == word:
                        break
                    body.append(line)
                bodies.append("\n".join(body))
            pending = []
            continue
        else:
            out.append(c)
        i += 1
    return "".join(out), bodies


def shell_commands(text, functions):
    """Commands in command position in a shell script, without its functions."""
    code, bodies = split_script(text)
    found = set()
    for body in bodies:
        found |= python_commands(body)
    # A case pattern ("a|b)") starts a command of its own.
    code = re.sub(r"\bcase\b.*?\bin\b", " ;; ", code)
    code = re.sub(r"(?m)(^|;;)\s*[^()\n;]*\)", " ; ", code)
    seps = r"\|\||&&|[;|&()\n]|(?<![^\s;]){(?=\s)|(?<=\s)}|\bthen\b|\bdo\b|\belse\b|\bif\b|\bwhile\b|\buntil\b"
    for part in re.split(seps, code):
        words = [w for w in part.split() if not re.match(r"^\d*[<>]", w)]
        while words and (re.match(r"^\w+=", words[0]) or words[0] in PREFIXES or words[0] == "!"
                         or re.match(r"^-", words[0]) or words[0].isdigit()):
            words.pop(0)
        if not words:
            continue
        w = words[0]
        if w in BUILTINS or w in functions or not NAME.match(w):
            continue
        found.add(w)
    return found


def python_commands(text):
    calls = re.findall(r"(?:run|call|check_call|check_output|Popen)\(\s*\[\s*[\"']([\w.+/-]+)[\"']", text)
    calls += re.findall(r"\brun(?:_to)?\(\s*\[\s*[\"']([\w.+/-]+)[\"']", text)
    return set(calls)


def cpp_commands(text):
    pat = r"(?:execute|start|startDetached|Spawn|Exec|RunInUtc)\(\s*(?:QStringLiteral\()?\"([\w.+/-]+)\""
    return set(re.findall(pat, text))


def commands(root):
    found, functions = {}, set()
    # Functions, of the script or of one it sources, are no commands.
    for top, _, files in os.walk(os.path.join(root, "tests")):
        for name in files:
            if name.endswith(".sh"):
                text = open(os.path.join(top, name), encoding="utf-8").read()
                functions |= set(re.findall(r"^\s*(?:function\s+)?([\w.-]+)\s*\(\)", text, re.M))
    for top, _, files in os.walk(os.path.join(root, "tests")):
        for name in files:
            path = os.path.join(top, name)
            rel = os.path.relpath(path, root)
            try:
                text = open(path, encoding="utf-8").read()
            except (UnicodeDecodeError, OSError):
                continue
            if name.endswith(".sh"):
                got = shell_commands(text, functions)
            elif name.endswith(".py"):
                got = python_commands(text)
            elif name.endswith((".cpp", ".h")):
                got = cpp_commands(text)
            else:
                continue
            for c in got:
                # The fixtures' own scripts, called by their path, are not tools.
                if "/" in c and not c.startswith("/"):
                    continue
                found.setdefault(c, set()).add(rel)
    return found


def deps_packages(root):
    text = open(os.path.join(root, "scripts", "deps.sh"), encoding="utf-8").read()
    m = re.search(r"pkgs=\((.*?)\)", text, re.S)
    return set(re.sub(r"#.*", "", m.group(1)).split()) if m else set()


def installed():
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${Status}\t${Priority}\t${Essential}\t"
                          "${Depends}, ${Pre-Depends}\t${Provides}\n"],
                         capture_output=True, text=True, check=True).stdout
    pkgs, provides = {}, {}
    for line in out.splitlines():
        name, status, prio, essential, depends, prov = (line.split("\t") + [""] * 6)[:6]
        if not status.endswith("installed") or "not-installed" in status or "config-files" in status:
            continue
        alts = []
        for group in depends.split(","):
            names = [re.sub(r"[\s(:].*", "", a.strip()) for a in group.split("|")]
            alts.append([n for n in names if n])
        pkgs[name] = (prio, essential == "yes", alts)
        for p in prov.split(","):
            p = re.sub(r"[\s(:].*", "", p.strip())
            if p:
                provides.setdefault(p, set()).add(name)
    return pkgs, provides


def closure(start, pkgs, provides):
    seen, todo = set(), list(start)
    while todo:
        p = todo.pop()
        for real in ({p} if p in pkgs else set()) | provides.get(p, set()):
            if real in seen:
                continue
            seen.add(real)
            for group in pkgs[real][2]:
                todo.extend(group)
    return seen


def owners(paths):
    """The package that owns each path, looked up in one dpkg call; usr-merged
    and alternative names are tried too."""
    cands = {}
    for path in paths:
        names = {path, os.path.realpath(path)}
        for c in list(names):
            for a, b in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/")):
                if c.startswith(a):
                    names.add(b + c[len(a):])
                elif c.startswith(b):
                    names.add(a + c[len(b):])
        cands[path] = names
    everything = sorted(set().union(*cands.values())) if cands else []
    r = subprocess.run(["dpkg-query", "-S"] + everything, capture_output=True, text=True)
    owned = {}
    for line in r.stdout.splitlines():
        pkg, _, file = line.partition(": ")
        if not pkg.startswith("diversion"):
            owned[file.strip()] = pkg.split(",")[0].split(":")[0].strip()
    return {p: next((owned[c] for c in sorted(n) if c in owned), None) for p, n in cands.items()}


def main(argv):
    if len(argv) == 3 and argv[1] == "--list":
        for c in sorted(commands(argv[2])):
            print(c)
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    found = commands(root)
    pkgs, provides = installed()
    ours = closure(deps_packages(root), pkgs, provides)
    # The system's own folders first: a copy in /usr/local or a virtualenv is not what a fresh machine has.
    path = "/usr/sbin:/usr/bin:/sbin:/bin:" + os.environ.get("PATH", "")
    exes = {}
    bad = 0
    for cmd in sorted(found):
        exe = cmd if cmd.startswith("/") and os.access(cmd, os.X_OK) else shutil.which(cmd, path=path)
        if exe:
            exes[cmd] = exe
        else:
            print(f"check_fixture_tools: {cmd} is not installed; called by {', '.join(sorted(found[cmd]))}; "
                  "scripts/deps.sh must install it")
            bad = 1
    owner = owners(exes.values())
    for cmd, exe in sorted(exes.items()):
        where = ", ".join(sorted(found[cmd]))
        pkg = owner[exe]
        if pkg is None:
            print(f"check_fixture_tools: {cmd} ({exe}) belongs to no package; called by {where}")
            bad = 1
        elif pkg not in ours and pkgs.get(pkg, ("", False))[0] not in ("required", "important") \
                and not pkgs.get(pkg, ("", False))[1]:
            print(f"check_fixture_tools: {cmd} comes from {pkg}, which scripts/deps.sh does not install; "
                  f"called by {where}")
            bad = 1
    if not bad:
        print(f"check_fixture_tools: {len(found)} commands, each installed by scripts/deps.sh or the base system")
    return bad


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Lists signals declared in our headers that no connect() names.

A signal counts as reached when any .cpp/.h outside build/ names it as
&Class::Name or SIGNAL(Name( inside a connect(...) call, or forwards it by
connecting another signal to it. Signals of Designer forms are not ours."""
import os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 else "."
skip = {"build", ".git", "tests", "fuzz", "bench"}
decl = {}  # (class, name) -> header
texts = {}
for d, dirs, files in os.walk(root):
    dirs[:] = [x for x in dirs if x not in skip and not x.startswith("build")]
    for f in files:
        if f.endswith((".h", ".cpp")):
            p = os.path.join(d, f)
            texts[p] = open(p, encoding="utf-8", errors="replace").read()
for p, t in texts.items():
    if not p.endswith(".h"):
        continue
    for s in re.finditer(r"\bsignals:\s*(.*?)(?=\n\s*(?:public|protected|private)\b|\n\};)", t, re.S):
        # the nearest Q_OBJECT class opened before the section
        owners = list(re.finditer(r"\bclass\s+(\w+)[^;{]*\{\s*Q_OBJECT", t[: s.start()]))
        cls = owners[-1].group(1) if owners else "?"
        for n in re.finditer(r"^\s*void\s+(\w+)\s*\(", s.group(1), re.M):
            decl[(cls, n.group(1))] = p
# connect( ... ) calls, with their arguments up to the matching parenthesis
calls = []
for t in texts.values():
    for m in re.finditer(r"\bconnect\s*\(", t):
        depth, i = 1, m.end()
        while i < len(t) and depth:
            depth += {"(": 1, ")": -1}.get(t[i], 0)
            i += 1
        calls.append(t[m.end():i])
allcalls = "\n".join(calls)
dead = []
for (cls, name), p in sorted(decl.items()):
    if re.search(r"&\w+::%s\b" % name, allcalls) or re.search(r"SIGNAL\(\s*%s\s*\(" % name, allcalls):
        continue
    dead.append((p, cls, name))
for p, cls, name in dead:
    print(f"{p}\t{cls}::{name}")
print(f"{len(dead)} of {len(decl)} declared signals reach no slot", file=sys.stderr)

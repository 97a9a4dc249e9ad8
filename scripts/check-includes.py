#!/usr/bin/env python3
"""Fails when a source file includes across a boundary the design forbids.

Every folder of the program is a layer (README, "Design"). The tool's code
(app, engine, discovery, platform, base) reaches the operating system only
through the OS surface (os/os.h); the two backends behind it (os/sim, the
simulated PC, and os/win32, real Windows) know nothing of the tool above
the bottom layer (base), of the views or of each other; the views draw the
dialog model and know nothing of the engine, discovery or platform, nor of
the simulator. The entries choose a
backend and a view, so they may include both: that, and what else is forced,
is the short allow-list below. Tests, benchmarks and tools are not checked.

  scripts/check-includes.py [source folder]      (default: this repository)
"""
import fnmatch
import pathlib
import re
import sys

# The layer of a file: the first folder prefix that matches.
LAYERS = [
    ("os/sim/", "sim"),
    ("os/win32/", "win32"),
    ("os/", "surface"),
    ("views/", "views"),
    ("app/", "app"),
    ("engine/", "engine"),
    ("discovery/", "discovery"),
    ("platform/", "platform"),
    ("base/", "base"),
]
TOOL = {"app", "engine", "discovery", "platform", "base"}
BACKENDS = {"surface", "sim", "win32"}

# (what is forbidden, the layers it applies to, the layers they must not include)
RULES = [
    ("the tool's code into a backend", BACKENDS, TOOL - {"base"} | {"views"}),
    ("the bottom layer into the surface (the surface is below it)", {"surface"}, {"base"}),
    ("the simulator into the tool", TOOL, {"sim"}),
    ("a backend's insides into the tool (it talks through os/os.h)", TOOL, {"win32"}),
    ("a view into the tool (the dialog model does not know its views)", TOOL, {"views"}),
    ("one backend into the other", {"sim"}, {"win32"}),
    ("one backend into the other", {"win32"}, {"sim"}),
    ("the engine, discovery or platform into the views", {"views"}, {"engine", "discovery", "platform"}),
    ("the simulator into the views (the entry hands them the clock's pace)", {"views"}, {"sim"}),
    ("the tool into the bottom layer (it depends on nothing but the OS surface)", {"base"},
     TOOL - {"base"} | {"views"}),
]

# (file pattern, included file pattern, why it is forced)
ALLOWED = [
    ("app/main.cpp", "os/sim/*", "the Linux entry: the simulated PC is its only backend"),
    ("app/main.cpp", "views/terminal/*", "the Linux entry chooses the terminal view"),
    ("app/main_windows*.cpp", "os/win32/*", "the Windows entries start the Windows process"),
    ("app/main_windows*.cpp", "views/win32/*", "the Windows entries choose the window view"),
    ("app/main_windows_simulated.cpp", "os/sim/*", "the tests' Windows program runs on the simulated PC"),
    ("views/terminal/terminal_ui.h", "os/sim/machine.h",
     "the terminal answers the simulated PC's message boxes (Linux has no other backend)"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    return next((layer for prefix, layer in LAYERS if path.startswith(prefix)), None)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
    used = set()
    faults = []
    for top in sorted({prefix.split("/")[0] for prefix, _ in LAYERS}):
        for file in sorted((root / top).rglob("*")):
            source = file.relative_to(root).as_posix()
            if file.suffix not in (".h", ".cpp") or layer_of(source) is None:
                continue
            for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                for why, froms, tos in RULES:
                    if layer_of(source) in froms and layer_of(included) in tos:
                        allowance = next((a for a in ALLOWED if fnmatch.fnmatch(source, a[0])
                                          and fnmatch.fnmatch(included, a[1])), None)
                        if allowance:
                            used.add(allowance)
                        else:
                            faults.append(f"{source}:{number}: includes {included}: {why}")
    for allowance in ALLOWED:
        if allowance not in used:
            faults.append(f"allow-list entry no longer needed: {allowance[0]} -> {allowance[1]}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-includes: {len(faults)} include(s) across a forbidden boundary", file=sys.stderr)
        return 1
    print("check-includes: every include keeps to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Compiles sources as a Windows build would, with the MinGW-w64 cross compiler, syntax only.

  compile_check.py --source-dir S --build-dir B --scope win|all [--part K/N] [--jobs N] [FILE...]

Scope "win" checks every _win.cpp under src/ and tools/; scope "all" checks every .cpp there with
each _unix.cpp replaced by its _win.cpp twin (a _unix.cpp without one is left out, as on Windows);
"--part K/N" takes every Nth of those files from the Kth on, so CTest can spread them.
The file list comes from the source tree at run time, so files added since are checked too. The
flags come from the Linux configure's compile_commands.json: a _win.cpp takes its twin's, a file
the configure does not know takes a neighbour's. Without the cross compiler the check is skipped
(exit 77).

/usr/include itself is never on the path, so glibc's headers cannot stand in for a missing Windows
header: Boost, nlohmann json and OpenSSL come through a folder of links in the build directory.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import shlex
import shutil
import subprocess
import sys
import time

compilerName = "x86_64-w64-mingw32-g++-posix"
skipReturnCode = 77
# What Qt's CMake package adds for every Windows target.
windowsDefines = ["-DUNICODE", "-D_UNICODE", "-DWIN32", "-DWIN64"]
# Errors shown per failing file; the rest is counted.
maxErrorLinesPerFile = 40
linkedHeaderFolders = ["boost", "nlohmann", "openssl"]
linkedHeaderFiles = ["xxhash.h", "qrencode.h"]


def linkOnce(link: pathlib.Path, to: pathlib.Path, isDir: bool) -> None:
    """Makes the link unless another share running at the same time has just made it."""
    try:
        link.symlink_to(to, target_is_directory=isDir)
    except FileExistsError:
        pass


def linkFolder(buildDir: pathlib.Path) -> pathlib.Path:
    """A folder holding only the header folders the sources need from /usr/include."""
    folder = buildDir / "windows-check-include"
    folder.mkdir(parents=True, exist_ok=True)
    roots = [pathlib.Path("/usr/include")]
    # OpenSSL keeps its configuration headers in the multiarch folder.
    roots += sorted(p for p in pathlib.Path("/usr/include").glob("*-linux-gnu") if p.is_dir())
    for name in linkedHeaderFolders:
        sources = [root / name for root in roots if (root / name).is_dir()]
        target = folder / name
        if len(sources) == 1:
            if not target.is_symlink():
                if target.exists() and not target.is_symlink():
                    shutil.rmtree(target)
                linkOnce(target, sources[0], True)
            continue
        # Several roots: a real folder of links to every file of each.
        if target.is_symlink():
            target.unlink()
        target.mkdir(exist_ok=True)
        for source in sources:
            for entry in source.iterdir():
                link = target / entry.name
                if not link.is_symlink() and not link.exists():
                    linkOnce(link, entry, False)
    for name in linkedHeaderFiles:
        source = pathlib.Path("/usr/include") / name
        link = folder / name
        if source.is_file() and not link.is_symlink():
            linkOnce(link, source, False)
    return folder


def loadCommands(buildDir: pathlib.Path) -> dict:
    """Each source file's compile arguments; a file built by the product and a test takes the product's."""
    path = buildDir / "compile_commands.json"
    entries = json.loads(path.read_text())
    commands = {}
    for entry in entries:
        file = str(pathlib.Path(entry["directory"], entry["file"]).resolve())
        args = entry.get("arguments") or shlex.split(entry["command"])
        output = entry.get("output", "")
        if not output and "-o" in args:
            output = args[args.index("-o") + 1]
        fromTests = output.startswith("tests/") or "/tests/" in output
        if file in commands and fromTests:
            continue
        commands[file] = args
    return commands


def windowsFlags(args: list) -> list:
    """The include folders, defines and language flags of a Linux compile, without Linux-only paths."""
    kept = []
    i = 1  # args[0] is the compiler
    while i < len(args):
        arg = args[i]
        if arg in ("-I", "-isystem", "-iquote") and i + 1 < len(args):
            path, flag = args[i + 1], arg
            i += 2
        elif arg.startswith("-isystem") or arg.startswith("-I"):
            flag = "-isystem" if arg.startswith("-isystem") else "-I"
            path = arg[len(flag):]
            i += 1
        else:
            if arg.startswith(("-D", "-U", "-std=", "-W", "-fcoroutines")):
                kept.append(arg)
            i += 1
            continue
        normalized = os.path.normpath(path)
        if normalized == "/usr/include" or "/mkspecs/" in normalized + "/":
            continue
        kept += [flag, path]
    return kept


def flagsFor(source: pathlib.Path, commands: dict):
    """The compile arguments for source: its own, its _unix twin's, or those of the nearest neighbour."""
    own = commands.get(str(source))
    if own:
        return own
    if source.name.endswith("_win.cpp"):
        twin = source.with_name(source.name[: -len("_win.cpp")] + "_unix.cpp")
        if str(twin) in commands:
            return commands[str(twin)]
    for folder in [source.parent, *source.parent.parents]:
        neighbours = sorted(f for f in commands if pathlib.Path(f).parent == folder)
        if neighbours:
            return commands[neighbours[0]]
    return None


def sourcesToCheck(sourceDir: pathlib.Path, scope: str) -> list:
    found = []
    for top in ("src", "tools"):
        found += sorted((sourceDir / top).rglob("*.cpp"))
    found = [f.resolve() for f in found]
    if scope == "win":
        return [f for f in found if f.name.endswith("_win.cpp")]
    return [f for f in found if not f.name.endswith("_unix.cpp")]


def compileOne(compiler: str, source: pathlib.Path, flags: list, extraInclude: pathlib.Path):
    command = [compiler, "-std=c++20", "-fcoroutines", "-fsyntax-only", *windowsDefines, *flags,
               "-isystem", str(extraInclude), str(source)]
    result = subprocess.run(command, capture_output=True, text=True)
    return source, result.returncode, result.stdout + result.stderr


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True, type=pathlib.Path)
    parser.add_argument("--build-dir", required=True, type=pathlib.Path)
    parser.add_argument("--scope", choices=["win", "all"], default="win")
    parser.add_argument("--part", default="1/1", help="K/N: the Kth of N equal shares of the files")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--compiler", default=compilerName)
    parser.add_argument("files", nargs="*", type=pathlib.Path, help="check only these (default: the scope)")
    options = parser.parse_args()

    compiler = shutil.which(options.compiler)
    if not compiler:
        print(f"[harness-skip] {options.compiler} is not installed (scripts/setup installs it)")
        return skipReturnCode
    sourceDir = options.source_dir.resolve()
    buildDir = options.build_dir.resolve()
    commands = loadCommands(buildDir)
    extraInclude = linkFolder(buildDir)
    sources = [f.resolve() for f in options.files] or sourcesToCheck(sourceDir, options.scope)
    part, parts = (int(n) for n in options.part.split("/"))
    if not 1 <= part <= parts:
        parser.error("--part must be K/N with 1 <= K <= N")
    sources = sources[part - 1 :: parts]

    jobs, unknown = [], []
    for source in sources:
        flags = flagsFor(source, commands)
        if flags is None:
            unknown.append(source)
        else:
            jobs.append((source, windowsFlags(flags)))
    for source in unknown:
        print(f"no compile flags known for {source.relative_to(sourceDir)}: configure again")

    started = time.monotonic()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        running = [pool.submit(compileOne, compiler, s, f, extraInclude) for s, f in jobs]
        for future in concurrent.futures.as_completed(running):
            source, code, output = future.result()
            name = source.relative_to(sourceDir) if source.is_relative_to(sourceDir) else source
            if code == 0:
                if output.strip():
                    print(f"--- {name} (warnings)\n{output.rstrip()}")
                continue
            failed.append(name)
            lines = output.rstrip().splitlines()
            print(f"--- {name} FAILED")
            print("\n".join(lines[:maxErrorLinesPerFile]))
            if len(lines) > maxErrorLinesPerFile:
                print(f"... {len(lines) - maxErrorLinesPerFile} more lines")
    seconds = time.monotonic() - started
    print(f"windows compile check ({options.scope}, part {options.part}): {len(jobs)} files, {len(failed)} failed, {seconds:.0f} s")
    for name in sorted(failed):
        print(f"  failed: {name}")
    return 1 if failed or unknown else 0


if __name__ == "__main__":
    sys.exit(main())

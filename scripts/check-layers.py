#!/usr/bin/env python3
"""Checks that the build keeps the layers.

Reads the targets the configuration wrote (quorvex-targets.txt: each target's folder, sources
and the libraries it links) and fails when
  - a file includes a header of a library that its target does not use (link directly, or
    through a library's PUBLIC dependencies),
  - a library's header that other targets include pulls in a header of a library it links
    only PRIVATE (its users would compile against what they do not link),
  - a library links one of a higher layer, the core links Qt, the caller-ID library links
    anything of ours, or a production target links the simulators or test code,
  - a file includes a Qt header while its target uses no Qt library,
  - the program (given with --program) carries a simulator's symbol.

Layers, lowest first (a library may use only its own layer and those below):
  platform, callerid (alone) < link, i18n core < audio < engine < transfer
  < controls, i18n forms < widgets < settings, ui < program < tests, bench
"""
import argparse
import os
import re
import subprocess
import sys

# Rank of each production folder; the i18n folder's Qt part is a layer of its own.
FOLDER_RANKS = {
    "platform": 0,
    "callerid": 0,
    "link": 1,
    "i18n": 1,
    "audio": 2,
    "engine": 3,
    "transfer": 4,
    "controls": 5,
    "widgets": 6,
    "settings": 7,
    "ui": 7,
    "program": 8,
}
TARGET_RANKS = {"quorvex_i18n_forms": 5}
CORE_RANK = 4  # platform .. transfer and the i18n core: the standard library only
TEST_FOLDERS = ("tests", "bench")
TEST_RANK = 9
SIM_FOLDER = "link/sim"  # built for the tests and the benchmarks only
ALONE_FOLDERS = ("callerid",)  # needs nothing of ours
LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
HEADER_SUFFIXES = (".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z]|^Qt[A-Za-z]*/")
SIM_SYMBOL = re.compile(r"\bT?Sim[A-Z]\w*")


class Target:
    def __init__(self, name, kind, folder):
        self.Name = name
        self.Kind = kind
        self.Folder = folder  # relative to the source root
        self.Sources = []
        self.Links = []  # what it links itself (PUBLIC and PRIVATE)
        self.Interface = []  # what its users get (PUBLIC and INTERFACE)
        self.LinkOnly = []  # what its users link without using (PRIVATE of a static library)


def ReadTargets(path, root):
    targets = {}
    current = None
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "target":
                folder = os.path.relpath(fields[3], root)
                current = targets[fields[1]] = Target(fields[1], fields[2], folder)
            elif fields[0] == "source":
                source = fields[1]
                if not os.path.isabs(source):
                    source = os.path.join(root, current.Folder, source)
                current.Sources.append(os.path.relpath(os.path.normpath(source), root))
            elif fields[0] == "link":
                current.Links += LinkItems(fields[1])
            elif fields[0] == "interface":
                for item in LinkItems(fields[1]):
                    if item.startswith("$<LINK_ONLY:"):
                        current.LinkOnly.append(item[len("$<LINK_ONLY:") : -1])
                    else:
                        current.Interface.append(item)
    return targets


def LinkItems(value):
    # "::@(dir)" marks where a target_link_libraries call came from another folder.
    return [item for item in value.split(";") if item and not item.startswith("::@")]


def IsTestFolder(folder):
    return folder.split(os.sep)[0] in TEST_FOLDERS


def IsSimFolder(folder):
    return folder == SIM_FOLDER or folder.startswith(SIM_FOLDER + os.sep)


def Rank(target):
    if target.Name in TARGET_RANKS:
        return TARGET_RANKS[target.Name]
    if IsTestFolder(target.Folder):
        return TEST_RANK
    return FOLDER_RANKS.get(target.Folder.split(os.sep)[0], TEST_RANK)


def IsProduction(target):
    return not IsTestFolder(target.Folder) and not IsSimFolder(target.Folder)


class Layers:
    def __init__(self, root, targets):
        self.Root = root
        self.Targets = targets
        self.Problems = []
        self.Provides = {name: self.ProvidedFiles(t) for name, t in targets.items()}
        self.Owners = self.HeaderOwners()
        self.IncludeCache = {}
        self.PublicHeaders = {}  # header -> the libraries whose users include it

    # A target's own files: its sources and the header beside each compiled source.
    def ProvidedFiles(self, target):
        files = set(target.Sources)
        for source in target.Sources:
            stem, suffix = os.path.splitext(source)
            if suffix not in HEADER_SUFFIXES:
                for header in HEADER_SUFFIXES:
                    if os.path.exists(os.path.join(self.Root, stem + header)):
                        files.add(stem + header)
        return files

    # The libraries each header belongs to: those that provide it, else the one library of
    # its folder.
    def HeaderOwners(self):
        owners = {}
        for name, target in self.Targets.items():
            if target.Kind in LIBRARY_TYPES:
                for path in self.Provides[name]:
                    if path.endswith(HEADER_SUFFIXES):
                        owners.setdefault(path, set()).add(name)
        by_folder = {}
        for name, target in self.Targets.items():
            if target.Kind in LIBRARY_TYPES and target.Sources:
                by_folder.setdefault(target.Folder, set()).add(name)
        for folder, names in by_folder.items():
            for entry in os.listdir(os.path.join(self.Root, folder)):
                path = os.path.normpath(os.path.join(folder, entry))
                if not path.endswith(HEADER_SUFFIXES) or path in owners:
                    continue
                if len(names) == 1:
                    owners[path] = set(names)
                else:
                    self.Problems.append(
                        f"{path}: a header of a folder with several libraries "
                        f"({', '.join(sorted(names))}) belongs to none: list it in the "
                        "sources of the one it belongs to")
        return owners

    def Closure(self, names, follow):
        seen = set()
        stack = list(names)
        while stack:
            name = stack.pop()
            if name in seen:
                continue
            seen.add(name)
            if name in self.Targets:
                stack += follow(self.Targets[name])
        return seen

    # What a target may include: itself, what it links, and what those pass on to users.
    def Usage(self, target):
        used = {target.Name}
        for name in target.Links + target.Interface:
            used |= self.Closure([name], lambda t: t.Interface)
        return used

    # What the target's users may include through it.
    def InterfaceUsage(self, target):
        return self.Closure([target.Name], lambda t: t.Interface)

    # Everything that ends up linked.
    def Linked(self, target):
        return self.Closure(target.Links + target.Interface, lambda t: t.Interface + t.LinkOnly)

    def Includes(self, path):
        if path not in self.IncludeCache:
            found = []
            with open(os.path.join(self.Root, path), encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if match:
                        found.append((number, match.group(1), match.group(2)))
            self.IncludeCache[path] = found
        return self.IncludeCache[path]

    def Resolve(self, including, name):
        for base in (os.path.dirname(including), ""):
            candidate = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(os.path.join(self.Root, candidate)):
                return candidate
        return None  # a system, library or generated header

    def CheckTarget(self, target):
        used = self.Usage(target)
        uses_qt = any(name.startswith("Qt6::") for name in used)
        production = IsProduction(target)
        own = self.Provides[target.Name]
        pending = [path for path in target.Sources if path.endswith(SOURCE_SUFFIXES)]
        seen = set(pending)
        while pending:
            path = pending.pop()
            if not os.path.isfile(os.path.join(self.Root, path)):
                continue
            for number, bracket, name in self.Includes(path):
                where = f"{path}:{number}"
                if bracket == "<":
                    if QT_HEADER.match(name) and not uses_qt:
                        self.Problems.append(
                            f"{where}: {target.Name} includes <{name}> but uses no Qt library")
                    continue
                header = self.Resolve(path, name)
                if header is None:
                    continue
                owners = self.Owners.get(header, set()) - {target.Name}
                if header in own or not owners:
                    if production and IsTestFolder(header):
                        self.Problems.append(f"{where}: {target.Name} includes test code {name}")
                    elif header not in seen:
                        seen.add(header)
                        pending.append(header)
                    continue
                for owner in owners:
                    self.PublicHeaders.setdefault(header, set()).add(owner)
                if not owners & used:
                    self.Problems.append(
                        f"{where}: {name} belongs to {' or '.join(sorted(owners))}, which "
                        f"{target.Name} does not link")
                elif min(Rank(self.Targets[o]) for o in owners) > Rank(target):
                    self.Problems.append(
                        f"{where}: {target.Name} includes {name} of a layer above its own")

    # A header that users include may only include what its library passes on (PUBLIC).
    def CheckPublicHeaders(self):
        pending = list(self.PublicHeaders.items())
        while pending:
            header, libraries = pending.pop()
            for library in libraries:
                passed_on = self.InterfaceUsage(self.Targets[library])
                for number, bracket, name in self.Includes(header):
                    included = self.Resolve(header, name) if bracket == '"' else None
                    if included is None:
                        continue
                    owners = self.Owners.get(included, set())
                    if library in owners:
                        if library not in self.PublicHeaders.setdefault(included, set()):
                            self.PublicHeaders[included].add(library)
                            pending.append((included, {library}))
                    elif owners and not owners & passed_on and \
                            owners & self.Usage(self.Targets[library]):
                        self.Problems.append(
                            f"{header}:{number}: {library}'s users include this header, which "
                            f"includes {name} of {' or '.join(sorted(owners))}: link it PUBLIC")

    def CheckLinks(self, target):
        if not IsProduction(target):
            return
        top = target.Folder.split(os.sep)[0]
        if top not in FOLDER_RANKS and target.Name not in TARGET_RANKS:
            self.Problems.append(f"{target.Name}: the folder {top} has no layer in scripts/check-layers.py")
        rank = Rank(target)
        for name in sorted(self.Linked(target)):
            other = self.Targets.get(name)
            if name.startswith("Qt6::") and rank <= CORE_RANK:
                self.Problems.append(f"{target.Name} is core code but links {name}")
            if other is None or other is target:
                continue
            if not IsProduction(other):
                self.Problems.append(f"{target.Name} links {name}, which is for the tests only")
            elif target.Folder.split(os.sep)[0] in ALONE_FOLDERS and \
                    other.Folder.split(os.sep)[0] not in ALONE_FOLDERS:
                self.Problems.append(f"{target.Name} must need nothing of ours but links {name}")
            elif Rank(other) > rank:
                self.Problems.append(f"{target.Name} links {name}, a library of a layer above")

    def Run(self):
        for target in self.Targets.values():
            self.CheckTarget(target)
            self.CheckLinks(target)
        self.CheckPublicHeaders()


def CheckProgramSymbols(program):
    if not program or not os.path.exists(program):
        return []
    symbols = subprocess.run(["nm", "-C", "--defined-only", program], check=True,
                             capture_output=True, text=True).stdout
    found = sorted({m.group(0) for m in SIM_SYMBOL.finditer(symbols)})
    return [f"{program} carries the simulators' {', '.join(found[:5])}"] if found else []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("targets", help="quorvex-targets.txt of a configured build folder")
    parser.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    parser.add_argument("--program", help="the built program, checked for simulator symbols")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.source_dir)
    layers = Layers(root, ReadTargets(arguments.targets, root))
    layers.Run()
    problems = sorted(set(layers.Problems)) + CheckProgramSymbols(arguments.program)
    for problem in problems:
        print(problem)
    checked = sum(1 for t in layers.Targets.values() if t.Sources)
    print(f"{len(problems)} layer problem(s) in {checked} targets")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Builds TOOLS/age-linux, the reference age command-line tool, from Debian's Go packages alone.

GOPATH mode over /usr/share/gocode with the network shut off: whatever is not packaged cannot slip
in. CGO is off, so the result is one static executable that runs on any x86-64 Linux. The licence
texts of the tool, of every Go package compiled into it and of Go's standard library go beside it.
"""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

COMMAND = "filippo.io/age/cmd/age"
GO_SOURCES = "/usr/share/gocode"
AGE_PACKAGE = "golang-filippo-age-dev"


class BuildError(Exception):
    pass


def run(argv, env=None):
    result = subprocess.run(argv, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        raise BuildError(f"{' '.join(argv)}: {(result.stderr or result.stdout).strip()}")
    return result.stdout


def go_environment(work):
    """Only what the build needs: caches inside the build folder, no module fetching, no user settings."""
    return {
        "PATH": "/usr/lib/go/bin:/usr/bin:/bin",
        "HOME": str(work / "home"),
        "GOCACHE": str(work / "cache"),
        "GOPATH": f"{GO_SOURCES}:{work / 'gopath'}",
        "GO111MODULE": "off",
        "GOPROXY": "off",
        "GOFLAGS": "",
        "GOENV": "off",
        "CGO_ENABLED": "0",
        "GOOS": "linux",
        "GOARCH": "amd64",
        "LC_ALL": "C",
    }


def package_version(package):
    return run(["dpkg-query", "-W", "-f", "${Version}", package]).strip()


def owner(path):
    """The Debian package that installed a folder of Go sources (or the Go toolchain's own)."""
    line = run(["dpkg-query", "-S", path]).splitlines()[0]
    return line.split(":")[0].split(",")[0].strip()


def licence_packages(env):
    """Every package whose Go code ends up in the tool: the tool's dependencies and Go itself."""
    listing = run(["go", "list", "-deps", "-f", "{{if not .Standard}}{{.Dir}}{{end}}", COMMAND], env=env)
    packages = {owner(folder) for folder in listing.split() if folder}
    goroot = run(["go", "env", "GOROOT"], env=env).strip()
    packages.add(owner(os.path.realpath(os.path.join(goroot, "src", "fmt"))))
    return sorted(packages)


def build(output, work):
    env = go_environment(work)
    for folder in ("home", "cache", "gopath"):
        (work / folder).mkdir(parents=True, exist_ok=True)
    # The packaged sources carry no module data, so the version is stamped from the package's own.
    version = "v" + package_version(AGE_PACKAGE).split("-")[0]
    temporary = output.with_name(output.name + ".tmp")
    run(["go", "build", "-trimpath", "-ldflags", f"-s -w -X main.Version={version}", "-o", str(temporary),
         COMMAND], env=env)
    with open(temporary, "rb") as f:
        if f.read(4) != b"\x7fELF":
            raise BuildError(f"{temporary} is not an executable")
    temporary.chmod(0o755)
    temporary.replace(output)
    return licence_packages(env)


def copy_licences(packages, folder):
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for package in packages:
        source = Path("/usr/share/doc") / package / "copyright"
        if not source.is_file():
            raise BuildError(f"{source} is missing: the licence of {package} cannot be shipped")
        shutil.copyfile(source, folder / f"{package}.txt")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--output", required=True, help="the tool to write")
    parser.add_argument("--work", required=True, help="a folder for Go's caches")
    parser.add_argument("--licenses", required=True, help="the folder for the licence texts")
    args = parser.parse_args()
    try:
        output = Path(args.output)
        output.parent.mkdir(parents=True, exist_ok=True)
        packages = build(output, Path(args.work).resolve())
        copy_licences(packages, Path(args.licenses))
    except BuildError as err:
        print(f"build_age: {err}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()

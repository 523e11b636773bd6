#!/usr/bin/env bash
# `pip install --no-build-isolation .` from the checkout, offline (no index):
# setuptools drives the CMake build, and the module it installs gives the
# program's tree. The checkout is copied first, as pip builds in the source
# folder.
# Usage: pip_install_test.sh PYTHON REPOSITORY PROGRAM
set -euo pipefail
python=$1 repo=$(realpath "$2") program=$(realpath "$3")
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
work=$(mktemp -d /tmp/dendrix-pip.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/source"
tar -C "$repo" --exclude=./build --exclude=./bench/work --exclude=./.git -cf - . |
  tar -C "$work/source" -xf -
"$python" -m venv --system-site-packages "$work/venv"
(cd "$work/source" &&
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} PIP_NO_INDEX=1 \
    "$work/venv/bin/python" -m pip install --quiet --no-build-isolation .) >"$work/pip.log" 2>&1 ||
  fail "pip install did not build the module: $(tail -20 "$work/pip.log")"
cd "$work"
tree=$("$work/venv/bin/python" -c '
import dendrix
print(dendrix.__file__)
names, D = dendrix.read("'"$repo"'/examples/primates_9.phy")
print(dendrix.tree(D, names, spr=True), end="")')
case "$(echo "$tree" | head -1)" in
  "$work"/venv/*) ;;
  *) fail "the module imported is not the installed one: $(echo "$tree" | head -1)" ;;
esac
"$program" -i "$repo/examples/primates_9.phy" -s --quiet -o "$work/tree.txt" -I "$work/stat.txt"
[ "$(echo "$tree" | tail -n +2)" = "$(head -1 "$work/tree.txt")" ] ||
  fail "the installed module's tree is not the program's"
echo "PASSED: pip install --no-build-isolation . built and installed the module"

#!/usr/bin/env bash
# `make install` into a temporary PREFIX: the binary lands in PREFIX/bin and
# runs from there, the Python module (when built) where the interpreter finds
# the prefix's modules; the Makefile passes PREFIX (default /usr/local) to the
# installation of the release build.
# Usage: install_test.sh BUILD_DIRECTORY REPOSITORY
set -euo pipefail
build=$(realpath "$1") repo=$(realpath "$2")
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
prefix=$(mktemp -d /tmp/dendrix-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

# What the rule runs, with a PREFIX given and without one.
make -s -n -C "$repo" install PREFIX="$prefix/given" | grep -q -- "--install build/release --prefix \"$prefix/given\"" ||
  fail "make install does not install into the PREFIX given"
make -s -n -C "$repo" install | grep -q -- '--prefix "/usr/local"' || fail "make install's default PREFIX is not /usr/local"

# The installation itself, from this build: the binary, and the Python
# module when the build has one, where the interpreter finds the prefix's
# modules.
module=
[ -d "$build/python" ] && module=$(find "$build/python" -maxdepth 1 -name 'dendrix*.so' | head -1)
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/dendrix" ] || fail "no executable $prefix/bin/dendrix"
expected=1
if [ -n "$module" ]; then
  expected=2
  site=$(/usr/bin/python3 "$repo/python/install_dir.py" "$prefix")
  installed="$site/$(basename "$module")"
  [ -f "$installed" ] || fail "no module $installed"
  tree=$(cd /tmp && PYTHONPATH="$site" /usr/bin/python3 -c '
import dendrix, sys
assert dendrix.__file__ == sys.argv[1], dendrix.__file__
names, D = dendrix.read(sys.argv[2])
print(dendrix.tree(D, names), end="")' "$installed" "$repo/examples/primates_9.phy") ||
    fail "the installed module does not run"
  "$prefix/bin/dendrix" -i "$repo/examples/primates_9.phy" -o "$prefix/tree.txt" -I "$prefix/stat.txt" --quiet
  [ "$tree" = "$(head -1 "$prefix/tree.txt")" ] || fail "the installed module's tree is not the binary's"
  rm "$prefix/tree.txt" "$prefix/stat.txt"
  # Under /usr/local, Debian's interpreter finds it without PYTHONPATH; DESTDIR
  # stages the same files below its folder.
  [ "$(/usr/bin/python3 "$repo/python/install_dir.py" /usr/local)" = \
    "/usr/local/lib/python3.$(/usr/bin/python3 -c 'import sys; print(sys.version_info[1])')/dist-packages" ] ||
    fail "the module would not be found under /usr/local"
  DESTDIR="$prefix/staged" cmake --install "$build" --prefix /usr/local >/dev/null
  [ -f "$prefix/staged$(/usr/bin/python3 "$repo/python/install_dir.py" /usr/local)/$(basename "$module")" ] ||
    fail "DESTDIR does not stage the module"
  rm -rf "$prefix/staged"
fi
[ "$(find "$prefix" -type f | wc -l)" -eq "$expected" ] ||
  fail "more than the binary and the module were installed: $(find "$prefix" -type f)"
version=$("$prefix/bin/dendrix" --version) || fail "the installed binary does not run"
[ "$version" = "$("$build/dendrix" --version)" ] || fail "the installed binary is not this build's"
echo "PASSED: installed into a temporary PREFIX"

#!/usr/bin/env bash
# `make install` into a temporary PREFIX: the binary lands in PREFIX/bin and
# runs from there; the Makefile passes PREFIX (default /usr/local) to the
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

# The installation itself, from this build.
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/dendrix" ] || fail "no executable $prefix/bin/dendrix"
[ "$(find "$prefix" -type f | wc -l)" -eq 1 ] || fail "more than the binary was installed: $(find "$prefix" -type f)"
version=$("$prefix/bin/dendrix" --version) || fail "the installed binary does not run"
[ "$version" = "$("$build/dendrix" --version)" ] || fail "the installed binary is not this build's"
echo "PASSED: installed into a temporary PREFIX"

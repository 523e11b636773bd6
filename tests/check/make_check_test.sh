#!/usr/bin/env bash
# make check refuses a C++ file that does not follow .clang-format, naming
# the violation, and passes the same file once formatted: the check .ci/run
# runs before the tests. Skipped (77) where clang-format is not installed.
set -u
repo=$1
command -v clang-format >/dev/null || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/misformatted.cpp
printf 'int  main( ){return 0;}\n' >"$file"
if out=$(make -s -C "$repo" check-format CHECK_FILES="$file" 2>&1); then
  echo "make check-format passed a misformatted file"
  exit 1
fi
if ! grep -q 'clang-format-violations' <<<"$out"; then
  echo "make check-format failed for another reason:"
  echo "$out"
  exit 1
fi
clang-format --style=file:"$repo/.clang-format" -i "$file"
if ! out=$(make -s -C "$repo" check-format CHECK_FILES="$file" 2>&1); then
  echo "make check-format refused a formatted file:"
  echo "$out"
  exit 1
fi

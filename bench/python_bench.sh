#!/usr/bin/env bash
# The Python module's dendrix.tree (default run, method "nj", and plain NJ)
# beside skbio.tree.nj and Biopython's DistanceTreeConstructor().nj: seconds
# and normalised Robinson-Foulds distance to the true tree, on the JC69
# distances of sequences evolved along random Yule trees (tools/python_bench.py).
#   bench/python_bench.sh [SIZES...]      default sizes: 200 500 1000 2000
# SITES (1000), LIMIT (600: seconds a call is given), SEED (1).
set -eu
source "$(dirname "$0")/lib.sh"
compgen -G "$root/build/release/python/dendrix*.so" >/dev/null || build_release
/usr/bin/python3 -c 'import skbio' 2>/dev/null || { echo "missing peer: skbio (apt-get install python3-skbio)"; exit 1; }
/usr/bin/python3 -c 'import Bio.Phylo' 2>/dev/null || { echo "missing peer: Bio.Phylo (apt-get install python3-biopython)"; exit 1; }
PYTHONPATH="$root/build/release/python" exec /usr/bin/python3 "$tools/python_bench.py" "$@"

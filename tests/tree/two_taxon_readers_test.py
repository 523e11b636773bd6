"""A two-taxon tree as DendroPy and Bio.Phylo read it: two leaves, and the
distance between them that of the matrix.

Run by CTest: python3 two_taxon_readers_test.py DENDRIX_BINARY. Exits 77
(skipped) where either library is missing.
"""
import io
import os
import subprocess
import sys
import tempfile

try:
    import dendropy
    from Bio import Phylo
except ImportError:
    sys.exit(77)


def main(binary):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "m.phy"), "w") as matrix:
            matrix.write("2\nalpha 0 0.5\nbeta 0.5 0\n")
        subprocess.run([binary, "-i", "m.phy", "-o", "t.nwk", "-I", "/dev/null", "--quiet"],
                       cwd=folder, check=True)
        with open(os.path.join(folder, "t.nwk")) as tree_file:
            text = tree_file.read().strip()
    tree = dendropy.Tree.get(data=text, schema="newick")
    leaves = sorted(leaf.taxon.label for leaf in tree.leaf_nodes())
    assert leaves == ["alpha", "beta"], (text, leaves)
    distances = tree.phylogenetic_distance_matrix()
    taxa = {leaf.taxon.label: leaf.taxon for leaf in tree.leaf_nodes()}
    assert abs(distances(taxa["alpha"], taxa["beta"]) - 0.5) < 1e-9, text
    phylo = Phylo.read(io.StringIO(text), "newick")
    assert sorted(t.name for t in phylo.get_terminals()) == ["alpha", "beta"], text
    assert abs(phylo.distance("alpha", "beta") - 0.5) < 1e-9, text
    print("two-taxon tree read as two leaves:", text)


if __name__ == "__main__":
    main(sys.argv[1])

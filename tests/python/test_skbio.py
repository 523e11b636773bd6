"""scikit-bio's DistanceMatrix as the matrix of dendrix.tree (its ids as the
names), where scikit-bio is installed; the module itself never imports it."""
import subprocess

import numpy as np
import pytest

import dendrix
from conftest import PYTHON, data


def test_a_distance_matrix_of_skbio_is_read_with_its_ids():
    skbio = pytest.importorskip("skbio")
    names, D = dendrix.read(data("goldens/matrix_30_noisy.phy"))
    D = (D + D.T) / 2  # a DistanceMatrix is symmetric
    matrix = skbio.DistanceMatrix(D, names)
    for settings in [{}, {"method": "nj", "nni": "none", "lengths": "none"}, {"spr": True}]:
        assert dendrix.tree(matrix, **settings) == dendrix.tree(D, names, **settings)
    # Given names replace the ids.
    renamed = ["x%d" % i for i in range(len(names))]
    assert dendrix.tree(matrix, renamed) == dendrix.tree(D, renamed)
    # skbio reads the tree back, with every taxon (an underscore in Newick
    # stands for a blank).
    tree = skbio.TreeNode.read([dendrix.tree(matrix)])
    assert sorted(tip.name for tip in tree.tips()) == sorted(n.replace("_", " ") for n in names)


def test_the_module_imports_no_skbio():
    code = "import sys, dendrix; dendrix.tree([[0, 1], [1, 0]], ['a', 'b']); " \
           "print('skbio' in sys.modules)"
    done = subprocess.run([PYTHON, "-c", code], capture_output=True, text=True, check=True)
    assert done.stdout == "False\n"

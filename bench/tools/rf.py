#!/usr/bin/env python3
"""Robinson-Foulds distance between two unrooted trees: rf.py TRUE TREE -> 'RF normalisedRF'."""
import sys
from newick import splits


def first_tree(path):
    with open(path) as f:
        text = f.read()
    start = text.index('(')
    return ''.join(text[start:text.index(';', start) + 1].split())


a, la = splits(first_tree(sys.argv[1]))
b, lb = splits(first_tree(sys.argv[2]))
if la != lb:
    sys.exit('leaf sets differ')
rf = len(a ^ b)
print(rf, round(rf / (2 * (len(la) - 3)), 4))

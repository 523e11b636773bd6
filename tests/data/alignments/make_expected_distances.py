#!/usr/bin/env python3
"""Closed-form K2P, F84 and TN93 distances (with and without gamma) of an
alignment, computed independently of the program, for the distance tests.

Usage: make_expected_distances.py dna_9_888_primates.phy > dna_9_888_primates.closed_forms
Output: one line per model and shape: model alpha d01 d02 ... (pairs i<j in row order).
"""
import math
import sys


def read_phylip(path):
    with open(path) as f:
        tokens = f.read().split()
    n, length = int(tokens[0]), int(tokens[1])
    seqs, pos = [], 2
    for _ in range(n):
        name = tokens[pos]
        pos += 1
        s = ""
        while len(s) < length:
            s += tokens[pos].upper()
            pos += 1
        seqs.append((name, s))
    return seqs


def pair_counts(a, b):
    ts_r = ts_y = tv = compared = 0
    for x, y in zip(a, b):
        if x not in "ACGT" or y not in "ACGT":
            continue
        compared += 1
        if x == y:
            continue
        if {x, y} == {"A", "G"}:
            ts_r += 1
        elif {x, y} == {"C", "T"}:
            ts_y += 1
        else:
            tv += 1
    return ts_r / compared, ts_y / compared, tv / compared


def k2p(P1, P2, Q, pi, alpha):
    P = P1 + P2
    w1, w2 = 1 - 2 * P - Q, 1 - 2 * Q
    if alpha == 0:
        return -0.5 * math.log(w1) - 0.25 * math.log(w2)
    return alpha * (0.5 * w1 ** (-1 / alpha) + 0.25 * w2 ** (-1 / alpha) - 0.75)


def f84(P1, P2, Q, pi, alpha):
    a, c, g, t = pi
    r, y = a + g, c + t
    A = a * g / r + c * t / y
    B = a * g + c * t
    C = r * y
    P = P1 + P2
    u = 1 - P / (2 * A) - (A - B) * Q / (2 * A * C)
    v = 1 - Q / (2 * C)
    if alpha == 0:
        return -2 * A * math.log(u) - 2 * (B + C - A) * math.log(v)
    return 2 * alpha * (A * u ** (-1 / alpha) + (B + C - A) * v ** (-1 / alpha) - B - C)


def tn93(P1, P2, Q, pi, alpha):
    a, c, g, t = pi
    r, y = a + g, c + t
    k1, k2 = a * g / r, c * t / y
    w1 = 1 - r * P1 / (2 * a * g) - Q / (2 * r)
    w2 = 1 - y * P2 / (2 * c * t) - Q / (2 * y)
    w3 = 1 - Q / (2 * r * y)
    L = r * y - y * a * g / r - r * c * t / y
    if alpha == 0:
        return -2 * k1 * math.log(w1) - 2 * k2 * math.log(w2) - 2 * L * math.log(w3)
    return 2 * alpha * (k1 * w1 ** (-1 / alpha) + k2 * w2 ** (-1 / alpha) + L * w3 ** (-1 / alpha)
                        - r * y - a * g - c * t)


def main():
    seqs = [s for _, s in read_phylip(sys.argv[1])]
    counts = [sum(s.count(b) for s in seqs) for b in "ACGT"]
    total = sum(counts)
    # The models take the pooled base frequencies, each raised by 1e-6.
    pi = [c / total + 0.000001 for c in counts]
    for name, model in (("K2P", k2p), ("F84", f84), ("TN93", tn93)):
        for alpha in (0.0, 0.5, 2.0):
            values = []
            for i in range(len(seqs)):
                for j in range(i + 1, len(seqs)):
                    values.append(model(*pair_counts(seqs[i], seqs[j]), pi, alpha))
            print(name, alpha, " ".join("%.15g" % v for v in values))


main()

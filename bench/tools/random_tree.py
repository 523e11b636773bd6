#!/usr/bin/env python3
"""A random Yule tree on N taxa with realistic branch lengths: random_tree.py N SEED [MEAN_LENGTH]."""
import random
import sys

n, seed = int(sys.argv[1]), int(sys.argv[2])
mean = float(sys.argv[3]) if len(sys.argv) > 3 else 0.05
rng = random.Random(seed)
# Yule process: split a random tip until there are n tips.
children = {0: []}
tips = [0]
count = 1
while len(tips) < n:
    v = tips.pop(rng.randrange(len(tips)))
    for _ in range(2):
        children[v].append(count)
        children[count] = []
        tips.append(count)
        count += 1
names = {}
for k, v in enumerate(sorted(tips)):
    names[v] = f"T{k}"


def text(v):
    # Iterative writer: deep trees would exceed Python's recursion limit.
    result = {}
    order = []
    st = [v]
    while st:
        x = st.pop()
        order.append(x)
        st.extend(children[x])
    for x in reversed(order):
        if not children[x]:
            result[x] = names[x]
        else:
            parts = [f"{result[c]}:{rng.expovariate(1 / mean):.6f}" for c in children[x]]
            result[x] = "(" + ",".join(parts) + ")"
    return result[v]


print(text(0) + ";")

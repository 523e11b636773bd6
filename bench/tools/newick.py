"""Minimal Newick parsing and split extraction for the benchmarks."""


def _length(text, i):
    """Reads the ':length' that may stand at text[i]; returns (length, index after it)."""
    if i < len(text) and text[i] == ':':
        j = i + 1
        while j < len(text) and text[j] not in ',()':
            j += 1
        return float(text[i + 1:j] or 0), j
    return 0.0, i


def parse(text):
    """Returns (children, names, lengths) arrays of a tree; node 0 is the outermost list."""
    text = text.strip().rstrip(';')
    children, names, lengths = [[]], [''], [0.0]
    # The outermost '(' opens node 0.
    assert text[0] == '('
    stack, i = [0], 1
    while i < len(text):
        c = text[i]
        if c == '(':
            node = len(children)
            children.append([]); names.append(''); lengths.append(0.0)
            children[stack[-1]].append(node)
            stack.append(node)
            i += 1
        elif c == ',':
            i += 1
        elif c == ')':
            node = stack.pop()
            i += 1
            j = i
            while j < len(text) and text[j] not in ',():;':
                j += 1
            names[node] = text[i:j].strip()
            lengths[node], i = _length(text, j)
        else:
            j = i
            while j < len(text) and text[j] not in ',():':
                j += 1
            node = len(children)
            children.append([]); names.append(text[i:j].strip()); lengths.append(0.0)
            children[stack[-1]].append(node)
            lengths[node], i = _length(text, j)
    return children, names, lengths


def splits(text):
    """The non-trivial bipartitions of a tree, as frozensets of the side without the first leaf name."""
    children, names, _ = parse(text)
    order, stack = [], [0]
    while stack:
        v = stack.pop()
        order.append(v)
        stack.extend(children[v])
    below = {}
    for v in reversed(order):
        if not children[v]:
            below[v] = frozenset([names[v]])
        else:
            s = frozenset()
            for c in children[v]:
                s |= below[c]
            below[v] = s
    leaves = below[0]
    first = min(leaves)
    result = set()
    for v, s in below.items():
        if 2 <= len(s) <= len(leaves) - 2:
            result.add(s if first not in s else leaves - s)
    return result, leaves

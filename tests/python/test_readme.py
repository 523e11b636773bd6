"""The README's Python example runs as it stands, from the repository's root,
and prints the tree the program writes for the same data and options."""
import os
import subprocess

from conftest import PYTHON, ROOT, run_program


def test_the_readme_example_prints_the_program_s_tree(workdir):
    text = (ROOT / "README.md").read_text()
    start = text.index("```python\n", text.index("## Python")) + len("```python\n")
    example = text[start:text.index("```", start)]
    assert len(example.splitlines()) == 5
    done = subprocess.run([PYTHON, "-c", example], cwd=ROOT, capture_output=True, text=True,
                          env=dict(os.environ), timeout=300)
    assert done.returncode == 0, done.stderr
    run = run_program(ROOT / "examples" / "primates_9_mtdna.phy", ["--dna=F84", "-s", "--quiet"],
                      workdir)
    assert run.tree.decode() == done.stdout + "\n"

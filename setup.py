"""Builds the Python module with the project's CMake build (release, no
tests) and places it where setuptools puts extension modules. Run by
`pip install --no-build-isolation .`; CMAKE_BUILD_PARALLEL_LEVEL sets the
jobs (default 4)."""
import os
import pathlib
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        source = pathlib.Path(__file__).resolve().parent
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            ["cmake", "-S", str(source), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DDENDRIX_TESTS=OFF", "-DDENDRIX_PYTHON=ON",
             "-DPython3_EXECUTABLE=" + sys.executable],
            check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "dendrix_python", "-j", jobs],
                       check=True)
        built = next((build / "python").glob("dendrix*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(ext_modules=[CMakeExtension("dendrix")], cmdclass={"build_ext": CMakeBuild},
      packages=[], py_modules=[])

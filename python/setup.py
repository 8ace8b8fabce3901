# Puts the C library into the package when it can be found at build time:
# QUILLMERE_LIBRARY (a path to libquillmere.so, .dylib or quillmere.dll), or
# the clone's own build (build/capi beside this folder). Without one, the
# package finds the library when it is imported (see quillmere/_library.py).
import glob
import os
import shutil

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


def built_library():
    given = os.environ.get("QUILLMERE_LIBRARY")
    if given:
        return given
    for pattern in ("libquillmere.so.*.*.*", "libquillmere.*.dylib", "quillmere.dll"):
        found = sorted(glob.glob(os.path.join(HERE, "..", "build", "capi", pattern)))
        if found:
            return found[-1]
    return None


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        library = built_library()
        if library:
            target = os.path.join(self.build_lib, "quillmere", _bundled_name(library))
            self.announce("bundling %s" % library, level=2)
            shutil.copyfile(library, target)


def _bundled_name(library):
    name = os.path.basename(library)
    if name.startswith("libquillmere.so"):
        return "libquillmere.so"
    return name


try:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        """The bundled library is built for one system: the wheel says which, for any Python 3."""

        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = built_library() is None

        def get_tag(self):
            python, abi, platform = super().get_tag()
            return ("py3", "none", platform) if not self.root_is_pure else (python, abi, platform)

    commands = {"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel}
except ImportError:  # no wheel: pip builds none either
    commands = {"build_py": BuildWithLibrary}

setup(cmdclass=commands)

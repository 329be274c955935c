"""The build of the iso8211 package's compiled module for pip (see pyproject.toml): the
project's CMake configures an optimised build of its own, in build/pip, and builds only the
module's target; the module is then copied into the package."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    """The version in CMakeLists.txt's project() call, the project's only one."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*iso8211\s+VERSION\s+(\d+\.\d+\.\d+)", text)
    if found is None:
        raise RuntimeError("CMakeLists.txt names no project(iso8211 VERSION x.y.z)")
    return found.group(1)


class CMakeModule(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = ROOT / "build" / "pip"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DISO8211_BUILD_PYTHON=ON", "-DISO8211_BUILD_TESTS=OFF",
             "-DISO8211_BUILD_EXAMPLES=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True,
        )
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "_iso8211", "-j", str(os.cpu_count() or 1)],
            check=True,
        )
        target = Path(self.get_ext_fullpath(ext.name))
        built = build / "python" / "iso8211" / target.name
        if not built.is_file():
            raise RuntimeError(f"the build made no {built}")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[CMakeModule("iso8211._iso8211")],
    cmdclass={"build_ext": BuildWithCMake},
)

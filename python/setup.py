"""The Python module `tickplay`, built by pip from this checkout.

    python3 -m pip install --no-build-isolation ./python

The extension holds its own copy of the C library: the engine's sources and the C API of the
checkout around this folder (or of TICKPLAY_SOURCE_DIR), compiled with the module, so nothing
needs to be installed first. CMake builds the same module against the library it builds
(python/CMakeLists.txt); the Debian package python3-tickplay is that one.
"""

import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.environ.get("TICKPLAY_SOURCE_DIR", os.path.join(HERE, "..")))
HEADER = os.path.join(ROOT, "include", "tickplay", "tickplay.h")

if not os.path.isfile(HEADER):
    raise SystemExit(f"no tickplay sources at {ROOT}: build from a tickplay checkout, or set TICKPLAY_SOURCE_DIR")

with open(HEADER, encoding="utf-8") as header:
    HEADER_TEXT = header.read()


def header_number(name):
    return re.search(rf"#define {name} (\d+)", HEADER_TEXT).group(1)


VERSION = ".".join(header_number(f"TICKPLAY_VERSION_{part}") for part in ("MAJOR", "MINOR", "PATCH"))
SOURCES = sorted(glob.glob(os.path.join(ROOT, "engine", "*", "*.cpp"))) + sorted(
    glob.glob(os.path.join(ROOT, "api", "*.cpp"))
)
DEFINES = [
    (f"TICKPLAY_PROJECT_VERSION_{part}", header_number(f"TICKPLAY_VERSION_{part}"))
    for part in ("MAJOR", "MINOR", "PATCH")
]

# TICKPLAY_BUILD_JOBS compiles that many sources at once (default: one per processor).
ParallelCompile("TICKPLAY_BUILD_JOBS", default=0).install()

setup(
    name="tickplay",
    version=VERSION,
    description="Plays HVL tracker module images with the tickplay engine: 44100 Hz 16-bit stereo, bit-exact",
    long_description=__doc__,
    long_description_content_type="text/plain",
    python_requires=">=3.9",
    install_requires=["numpy"],
    ext_modules=[
        Pybind11Extension(
            "tickplay",
            [os.path.join(HERE, "tickplay_module.cpp")] + SOURCES,
            include_dirs=[ROOT, os.path.join(ROOT, "include")],
            define_macros=DEFINES,
            cxx_std=20,
            extra_compile_args=["-fvisibility=hidden", "-fvisibility-inlines-hidden"],
        )
    ],
    cmdclass={"build_ext": build_ext},
    zip_safe=False,
)

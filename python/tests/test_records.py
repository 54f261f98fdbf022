"""The ctypes layouts and prototypes against the C headers themselves.

Each record's size and every field's offset, as the package lays them out for 32- and 64-bit
processes, are compiled as static assertions against include/quelvar.h and include/qzhdc.h by
the C compilers of those targets; the prototypes are compared with the header's declarations.
"""

from __future__ import annotations

import ctypes
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from quelvar import _library, _records as r

from conftest import REPOSITORY

INCLUDE = REPOSITORY / "include"

# The C name of each record, and the package's layout of it for 4- and 8-byte pointers.
RECORDS = {
    "DiskDescriptor": (r.DiskDescriptor, r.DiskDescriptor),
    "QuelvarDriveRecord": (r.QuelvarDriveRecord, r.QuelvarDriveRecord),
    "QuelvarVolumeRecord": (r.QuelvarVolumeRecord, r.QuelvarVolumeRecord),
    "NvrFindEntry": (r.NvrFindEntry32, r.NvrFindEntry64),
    "QuelvarFileTime": (r.QuelvarFileTime, r.QuelvarFileTime),
    "QuelvarFindData": (r.QuelvarFindData, r.QuelvarFindData),
    "NvrDiskEntry": (r.NvrDiskEntry, r.NvrDiskEntry),
    "NvrVolumeEntry": (r.NvrVolumeEntry, r.NvrVolumeEntry),
    "NvrEntryInfo": (r.NvrEntryInfo, r.NvrEntryInfo),
}

COMPILERS = [
    ("i686-w64-mingw32-gcc", 4),
    ("x86_64-w64-mingw32-gcc", 8),
    ("gcc", 8),
]


def assertions(pointer_size: int) -> str:
    lines = ["#include <stddef.h>", '#include "quelvar.h"', '#include "qzhdc.h"']
    for name, layouts in RECORDS.items():
        layout = layouts[0 if pointer_size == 4 else 1]
        tag = f"{name}_{pointer_size}"
        lines.append(f"_Static_assert(sizeof({name}) == {ctypes.sizeof(layout)}, \"{tag} size\");")
        for field, *_ in layout._fields_:
            offset = getattr(layout, field).offset
            lines.append(f"_Static_assert(offsetof({name}, {field}) == {offset}, \"{tag}.{field}\");")
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("compiler, pointer_size", COMPILERS, ids=[c for c, _ in COMPILERS])
def test_layouts_match_what_the_headers_compile_to(compiler: str, pointer_size: int, tmp_path: Path) -> None:
    if shutil.which(compiler) is None:
        pytest.skip(f"{compiler} is not installed")
    check = tmp_path / "layouts.c"
    check.write_text(assertions(pointer_size))
    result = subprocess.run(
        [compiler, "-std=c11", "-fsyntax-only", "-I", str(INCLUDE), str(check)], capture_output=True, text=True
    )
    assert result.returncode == 0, result.stderr


def test_the_sizes_are_those_the_headers_assert() -> None:
    header = (INCLUDE / "quelvar.h").read_text()
    asserted = dict(re.findall(r"sizeof\((\w+)\) == (\d+)[,)]", header))
    assert int(asserted["DiskDescriptor"]) == ctypes.sizeof(r.DiskDescriptor) == 16
    assert int(asserted["QuelvarDriveRecord"]) == ctypes.sizeof(r.QuelvarDriveRecord) == 96
    assert int(asserted["QuelvarVolumeRecord"]) == ctypes.sizeof(r.QuelvarVolumeRecord) == 32
    assert int(asserted["NvrFindEntry"]) == ctypes.sizeof(r.NvrFindEntry32) == 276
    assert int(asserted["QuelvarFindData"]) == ctypes.sizeof(r.QuelvarFindData) == 320
    assert ctypes.sizeof(r.NvrFindEntry64) == 8 + 272
    assert ctypes.sizeof(r.NvrFindEntry) == ctypes.sizeof(ctypes.c_void_p) + 272


C_TYPES = {
    "IOHandle *": _library.HandleP,
    "const char *": ctypes.c_char_p,
    "uint32_t": ctypes.c_uint32,
    "int64_t": ctypes.c_int64,
    "void *": ctypes.c_void_p,
    "const void *": ctypes.c_void_p,
    "DiskDescriptor *": _library.DescriptorP,
    "const DiskDescriptor *": _library.DescriptorP,
    "uint32_t *": ctypes.POINTER(ctypes.c_uint32),
}


def declarations() -> dict[str, tuple[str, list[str]]]:
    # The header lists the calls once, as X(name, result, (parameters)) lines of QUELVAR_EXPORTS.
    header = (INCLUDE / "quelvar.h").read_text().replace("\\\n", " ")
    found = {}
    pattern = r"X\((\w+), ([^,]+?), \(([^)]*)\)\)"
    for name, result, parameters in re.findall(pattern, header):
        # "const char *path" -> "const char *"
        types = [re.sub(r"\s+", " ", re.sub(r"\w+$", "", p.strip())).strip() for p in parameters.split(",")]
        found["Quelvar_" + name] = (result.strip(), types)
    return found


def test_the_fifteen_calls_are_bound_with_the_headers_types() -> None:
    declared = declarations()
    assert len(declared) == 15
    assert set(declared) == set(_library.PROTOTYPES)
    for name, (result, parameters) in declared.items():
        bound_result, bound_arguments = _library.PROTOTYPES[name]
        assert bound_result is C_TYPES[result], name
        assert bound_arguments == [C_TYPES[p] for p in parameters], name
    library = _library.library()
    for name in declared:
        function = getattr(library.cdll, name)
        assert function.restype is _library.PROTOTYPES[name][0]

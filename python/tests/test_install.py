"""The package as cmake --install puts it into a prefix: it finds the module there by itself."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD, REPOSITORY


def run_python(program: str, env: dict[str, str], cwd: Path) -> str:
    result = subprocess.run([sys.executable, "-c", program], env=env, cwd=cwd, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_an_installed_package_finds_the_module_in_its_prefix(tmp_path: Path) -> None:
    if shutil.which("cmake") is None or not (BUILD / "cmake_install.cmake").exists():
        pytest.skip("no configured build tree to install from")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    [marker] = prefix.glob("lib*/python*/*/quelvar/_install.py")
    site = marker.parent.parent
    env = {k: v for k, v in os.environ.items() if k not in ("QUELVAR_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(site)
    program = (
        "import quelvar, fsspec\n"
        "print(quelvar.__file__)\n"
        "print(quelvar.library_path())\n"
        "print([d.name for d in quelvar.disks()])\n"
        "print(fsspec.filesystem('qznvr').ls('', detail=False))\n"
    )
    package, module, disks, listed = run_python(program, env, tmp_path).splitlines()
    assert Path(package).parent == site / "quelvar"
    assert Path(module) == prefix / "lib" / "libquelvar.so"
    assert disks == "['hd0', 'hd1', 'hd2', 'hd3']"
    assert listed == disks


def test_without_a_module_anywhere_the_first_call_says_where_it_looked(tmp_path: Path) -> None:
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH",)}
    env["QUELVAR_LIBRARY"] = str(tmp_path / "absent" / "libquelvar.so")
    program = (
        "import quelvar\n"
        "try:\n"
        "    quelvar.listdir('/')\n"
        "except FileNotFoundError as e:\n"
        "    print(e)\n"
    )
    printed = run_python(program, env, tmp_path)
    assert "the Quelvar module was not found" in printed
    assert str(tmp_path / "absent" / "libquelvar.so") in printed


def test_without_the_disk_client_local_files_work_and_the_recorder_fails(tmp_path: Path) -> None:
    # The module alone in a folder: it loads no disk-client from anywhere else.
    folder = tmp_path / "alone"
    folder.mkdir()
    shutil.copy(BUILD / "bin" / "libquelvar.so", folder)
    (tmp_path / "local.txt").write_bytes(b"local")
    env = {**os.environ, "QUELVAR_LIBRARY": str(folder / "libquelvar.so")}
    program = (
        "import quelvar\n"
        "print(quelvar.open('local.txt').read())\n"
        "for call in (quelvar.disks, lambda: quelvar.open('QZNVR://hd0/p1/x'), lambda: quelvar.listdir('QZNVR://')):\n"
        "    try:\n"
        "        call()\n"
        "    except OSError as e:\n"
        "        print(type(e).__name__, e.filename)\n"
        "        assert 'no disk-client library beside the module' in str(e)\n"
    )
    printed = run_python(program, env, tmp_path).splitlines()
    assert printed[0] == "b'local'"
    assert printed[1:] == ["FileNotFoundError QZNVR://", "FileNotFoundError QZNVR://hd0/p1/x", "FileNotFoundError QZNVR://"]


def test_the_build_backend_reads_pyproject_alike_without_tomllib() -> None:
    # Python 3.10 has no tomllib; the backend's own reader must give the same project table.
    import tomllib

    sys.path.insert(0, str(REPOSITORY / "python" / "build_backend"))
    try:
        import quelvar_build
    finally:
        sys.path.pop(0)
    text = (REPOSITORY / "python" / "pyproject.toml").read_text(encoding="utf-8")
    assert quelvar_build._read_simple_toml(text) == tomllib.loads(text)

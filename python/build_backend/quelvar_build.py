"""A PEP 517 build backend for the pure-Python quelvar package, on the standard library alone.

It reads the project's name, version, description, Python requirement, extras and entry points
from pyproject.toml and writes a wheel of the quelvar folder, or a source archive of the project.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import ast
import re
import tarfile
import zipfile
from pathlib import Path

try:
    import tomllib
except ImportError:  # Python 3.10
    tomllib = None

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "quelvar"
SDIST_PARTS = ("pyproject.toml", "README.md", "build_backend/quelvar_build.py", "quelvar")


def _project() -> dict:
    if tomllib is not None:
        with open(ROOT / "pyproject.toml", "rb") as f:
            return tomllib.load(f)["project"]
    return _read_simple_toml((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]


def _read_simple_toml(text: str) -> dict:
    """The subset of TOML this project's pyproject.toml uses: [dotted."tables"], and keys whose
    values are strings, lists of strings or inline tables of strings (Python literals all)."""
    document: dict = {}
    table = document
    for statement in re.findall(r"^(\[.*?\]|\S+ = (?:\[.*?\]|\{.*?\}|\".*?\"))\s*$", text, re.M | re.S):
        if statement.startswith("["):
            table = document
            for name in re.findall(r'"([^"]+)"|([^."\[\]]+)', statement[1:-1]):
                table = table.setdefault(name[0] or name[1].strip(), {})
            continue
        key, value = statement.split(" = ", 1)
        value = re.sub(r"(\w+) = ", r'"\1": ', value) if value.startswith("{") else value
        table[key.strip('"')] = ast.literal_eval(re.sub(r"#[^\n\"]*$", "", value, flags=re.M))
    return document


def _metadata() -> str:
    project = _project()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {req}; extra == "{extra}"' for req in requirements]
    readme = (ROOT / project["readme"]).read_text(encoding="utf-8")
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + readme


def _entry_points() -> str:
    text = []
    for group, entries in _project().get("entry-points", {}).items():
        text.append(f"[{group}]")
        text += [f"{name} = {value}" for name, value in entries.items()]
        text.append("")
    return "\n".join(text)


def _package_files() -> list[Path]:
    return sorted(
        p for p in PACKAGE.rglob("*") if p.is_file() and "__pycache__" not in p.parts and p.suffix in (".py", ".typed")
    )


def _dist_info() -> str:
    project = _project()
    return f"{project['name']}-{project['version']}.dist-info"


def _wheel_name() -> str:
    project = _project()
    return f"{project['name']}-{project['version']}-py3-none-any.whl"


def _write_wheel(directory: str, files: dict[str, bytes]) -> str:
    info = _dist_info()
    files[f"{info}/METADATA"] = _metadata().encode()
    files[f"{info}/WHEEL"] = b"Wheel-Version: 1.0\nGenerator: quelvar_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    files[f"{info}/entry_points.txt"] = _entry_points().encode()
    record = []
    for name, data in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append(f"{name},sha256={digest},{len(data)}")
    record.append(f"{info}/RECORD,,")
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    path = os.path.join(directory, _wheel_name())
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files.items():
            wheel.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data)
    return os.path.basename(path)


def get_requires_for_build_wheel(config_settings: dict | None = None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings: dict | None = None) -> list[str]:
    return []


def get_requires_for_build_editable(config_settings: dict | None = None) -> list[str]:
    return []


def build_wheel(wheel_directory: str, config_settings: dict | None = None, metadata_directory: str | None = None) -> str:
    files = {p.relative_to(ROOT).as_posix(): p.read_bytes() for p in _package_files()}
    return _write_wheel(wheel_directory, files)


def build_editable(wheel_directory: str, config_settings: dict | None = None, metadata_directory: str | None = None) -> str:
    # A path file puts this folder on sys.path, so the package is imported from here.
    return _write_wheel(wheel_directory, {"quelvar_editable.pth": (str(ROOT) + "\n").encode()})


def build_sdist(sdist_directory: str, config_settings: dict | None = None) -> str:
    project = _project()
    base = f"{project['name']}-{project['version']}"
    path = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(path, "w:gz") as archive:
        for part in SDIST_PARTS:
            source = ROOT / part
            members = [source] if source.is_file() else [p for p in _package_files()]
            for member in members:
                archive.add(member, arcname=f"{base}/{member.relative_to(ROOT).as_posix()}")
        pkg_info = _metadata().encode()
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        entry.size = len(pkg_info)
        archive.addfile(entry, io.BytesIO(pkg_info))
    return os.path.basename(path)

"""Finding and loading the module, and binding its 15 calls with their exact C types.

The module is looked for, in order: the file named by the environment variable
``QUELVAR_LIBRARY``; beside this package; in the install prefix (the folder that ``cmake
--install`` recorded, then the prefix whose site folder holds this package, then
``sys.prefix``); and last by the platform's usual library search.
"""

from __future__ import annotations

import ctypes
import errno
import os
import sys
import threading
from ctypes import POINTER, c_char_p, c_int64, c_uint32, c_void_p
from pathlib import Path

from . import _records as r

WINDOWS = os.name == "nt"
MODULE_NAME = "Quelvar.dll" if WINDOWS else "libquelvar.so"
CLIENT_NAME = "QZDiskClient.dll" if WINDOWS else "libqzdiskclient.so"
_MODULE_FOLDER = "bin" if WINDOWS else "lib"

HandleP = POINTER(r.IOHandle)
DescriptorP = POINTER(r.DiskDescriptor)

# name: (result type, argument types), as include/quelvar.h declares them.
PROTOTYPES: dict[str, tuple[object, list[object]]] = {
    "Quelvar_OpenFile": (HandleP, [c_char_p, c_uint32, c_uint32]),
    "Quelvar_ReadFile": (c_uint32, [HandleP, c_void_p, c_uint32]),
    "Quelvar_WriteFile": (c_uint32, [HandleP, c_void_p, c_uint32]),
    "Quelvar_GetLength": (c_int64, [HandleP]),
    "Quelvar_GetPosition": (c_int64, [HandleP]),
    "Quelvar_SeekFile": (c_int64, [HandleP, c_int64, c_uint32]),
    "Quelvar_CloseHandle": (c_uint32, [HandleP]),
    "Quelvar_FindFirst": (HandleP, [c_char_p, c_void_p]),
    "Quelvar_FindNext": (c_uint32, [HandleP, c_void_p]),
    "Quelvar_GetPhysicalDrive": (c_uint32, [DescriptorP, c_void_p, POINTER(c_uint32)]),
    "Quelvar_OpenPhysicalDrive": (HandleP, [DescriptorP]),
    "Quelvar_GetLogicVolume": (c_uint32, [HandleP, DescriptorP, c_void_p, POINTER(c_uint32)]),
    "Quelvar_CreateDirectory": (c_uint32, [c_char_p]),
    "Quelvar_Rename": (c_uint32, [c_char_p, c_char_p]),
    "Quelvar_Remove": (c_uint32, [c_char_p]),
}

# Where a site folder lies below its prefix, so that the prefix can be found from the package.
_SITE_FOLDERS = (
    ("lib", f"python{sys.version_info[0]}.{sys.version_info[1]}", "site-packages"),
    ("lib", f"python{sys.version_info[0]}.{sys.version_info[1]}", "dist-packages"),
    ("lib", f"python{sys.version_info[0]}", "dist-packages"),
    ("Lib", "site-packages"),
)


def candidates() -> list[str]:
    """The places the module is looked for, in order; the last is a bare name for the usual search."""
    found: list[str] = []
    explicit = os.environ.get("QUELVAR_LIBRARY")
    if explicit:
        found.append(explicit)
    package = Path(__file__).resolve().parent
    found.append(str(package / MODULE_NAME))
    try:
        from ._install import MODULE_DIR  # written by cmake --install
    except ImportError:
        pass
    else:
        found.append(str((package / MODULE_DIR / MODULE_NAME).resolve()))
    site = package.parent
    for folders in _SITE_FOLDERS:
        if site.parts[-len(folders):] == folders:
            prefix = Path(*site.parts[: -len(folders)])
            found.append(str(prefix / _MODULE_FOLDER / MODULE_NAME))
    found.append(str(Path(sys.prefix) / _MODULE_FOLDER / MODULE_NAME))
    found.append(MODULE_NAME)
    unique = list(dict.fromkeys(found))
    return unique


class Library:
    """The loaded module with its calls bound, and the disk-client library it loaded beside it."""

    def __init__(self, cdll: ctypes.CDLL, path: str) -> None:
        self.cdll = cdll
        self.path = path
        for name, (result, arguments) in PROTOTYPES.items():
            function = getattr(cdll, name)
            function.restype = result
            function.argtypes = arguments
            setattr(self, name[len("Quelvar_"):], function)
        self.client_path = str(Path(path).parent / CLIENT_NAME)
        self._last_error_text = _last_error_text(self.client_path)

    def require_client(self, path: str) -> None:
        """Raise FileNotFoundError for *path* when the module has no disk-client library loaded."""
        if _loaded_client(self.client_path) is None:
            raise FileNotFoundError(
                errno.ENOENT, f"{os.strerror(errno.ENOENT)} (no disk-client library beside the module)", path
            )

    def reason(self) -> str | None:
        """The disk-client's reason for the calling thread's last failure, if it offers one."""
        if self._last_error_text is None:
            return None
        text = self._last_error_text()
        return text.decode("utf-8", "replace") if text else None

    # Filled in from PROTOTYPES: one attribute per call, without its prefix.
    OpenFile: ctypes._CFuncPtr
    ReadFile: ctypes._CFuncPtr
    WriteFile: ctypes._CFuncPtr
    GetLength: ctypes._CFuncPtr
    GetPosition: ctypes._CFuncPtr
    SeekFile: ctypes._CFuncPtr
    CloseHandle: ctypes._CFuncPtr
    FindFirst: ctypes._CFuncPtr
    FindNext: ctypes._CFuncPtr
    GetPhysicalDrive: ctypes._CFuncPtr
    OpenPhysicalDrive: ctypes._CFuncPtr
    GetLogicVolume: ctypes._CFuncPtr
    CreateDirectory: ctypes._CFuncPtr
    Rename: ctypes._CFuncPtr
    Remove: ctypes._CFuncPtr


def _loaded_client(path: str) -> ctypes.CDLL | None:
    """The disk-client library at *path* if the module loaded it; never loads it."""
    if WINDOWS:
        kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
        kernel32.GetModuleHandleW.restype = c_void_p
        kernel32.GetModuleHandleW.argtypes = [ctypes.c_wchar_p]
        handle = kernel32.GetModuleHandleW(path)
        return ctypes.CDLL(path, handle=handle) if handle else None
    try:
        return ctypes.CDLL(path, mode=os.RTLD_NOLOAD | os.RTLD_LOCAL)
    except OSError:
        return None


def _last_error_text(client_path: str) -> ctypes._CFuncPtr | None:
    client = _loaded_client(client_path)
    function = getattr(client, "QZHDC_LastErrorText", None) if client is not None else None
    if function is not None:
        function.restype = c_char_p
        function.argtypes = []
    return function


def _file_of(cdll: ctypes.CDLL, fallback: str) -> str:
    """The file a loaded library came from (a bare name is resolved by the search that found it)."""
    if WINDOWS:
        buffer = ctypes.create_unicode_buffer(32768)
        kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
        kernel32.GetModuleFileNameW.argtypes = [c_void_p, ctypes.c_wchar_p, c_uint32]
        if kernel32.GetModuleFileNameW(cdll._handle, buffer, len(buffer)):
            return buffer.value
        return fallback

    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", c_char_p), ("dli_fbase", c_void_p), ("dli_sname", c_char_p), ("dli_saddr", c_void_p)]

    dladdr = ctypes.CDLL(None).dladdr
    dladdr.argtypes = [c_void_p, POINTER(DlInfo)]
    info = DlInfo()
    if dladdr(ctypes.cast(cdll.Quelvar_OpenFile, c_void_p), ctypes.byref(info)) and info.dli_fname:
        return os.fsdecode(info.dli_fname)
    return fallback


_lock = threading.Lock()
_library: Library | None = None


def library() -> Library:
    """The module, loaded on first use."""
    global _library
    with _lock:
        if _library is None:
            _library = _load()
        return _library


def _load() -> Library:
    tried: list[str] = []
    for candidate in candidates():
        bare = os.sep not in candidate and "/" not in candidate
        if not bare and not os.path.isfile(candidate):
            tried.append(candidate)
            continue
        try:
            cdll = ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(f"{candidate} ({error})")
            continue
        return Library(cdll, _file_of(cdll, candidate))
    raise FileNotFoundError(2, "the Quelvar module was not found; looked for " + ", ".join(tried), MODULE_NAME)


def library_path() -> str:
    """The file of the module that this package uses (loading it if need be)."""
    return library().path

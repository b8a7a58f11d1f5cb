# Loaded by the Windows suite's Pythons under Wine, never by kadrix or a
# user's Python. Wine 8's kernel32 lacks CopyFile2, which shutil.copy2 calls
# through _winapi (python -m venv copies its files so, and so does
# ensurepip), and Wine ends the process at that call. Without the name,
# shutil takes its other path, copyfile then copystat, as it does wherever
# _winapi has no CopyFile2.
import _winapi

if hasattr(_winapi, "CopyFile2"):
    del _winapi.CopyFile2

# Copied by tools/test_windows_python.sh into the Lib of the Python that runs
# the README's venv steps under Wine; never part of kadrix or a user's
# Python. Wine 8's kernel32 lacks CopyFile2, which shutil.copy2 calls
# through _winapi (python -m venv copies its files so, and so does
# ensurepip), and Wine ends the process at that call. Without the name,
# shutil takes its other path, copyfile then copystat, as it does wherever
# _winapi has no CopyFile2.
import _winapi

if hasattr(_winapi, "CopyFile2"):
    del _winapi.CopyFile2

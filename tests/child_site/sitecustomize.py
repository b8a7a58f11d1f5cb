# On Windows the tests' children find this first on PYTHONPATH (conftest's
# spawn). The tests read what a child prints as UTF-8, and a Windows pipe
# would get the ANSI code page, which may lack Polish letters: Python's own
# streams are set to UTF-8 here. PYTHONIOENCODING would do the same, but it
# asks for that encoding, and kadrix then writes its messages in it too,
# where the tests read them as Windows-1250 bytes. Any other sitecustomize
# further along the path still runs after this one.
import importlib.machinery
import importlib.util
import os
import sys

# A test that asks for an encoding itself gets it.
if "kadrix_child" in sys._xoptions and not os.environ.get("PYTHONIOENCODING"):
    for _stream in (sys.stdout, sys.stderr):
        if _stream is not None:
            _stream.reconfigure(encoding="utf-8")

_here = os.path.dirname(os.path.abspath(__file__))
_rest = [entry for entry in sys.path if os.path.abspath(entry or os.curdir) != _here]
_spec = importlib.machinery.PathFinder.find_spec("sitecustomize", _rest)
if _spec is not None and _spec.loader is not None:
    _module = importlib.util.module_from_spec(_spec)
    _spec.loader.exec_module(_module)

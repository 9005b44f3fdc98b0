import os
import sys

# Tests run against the developer build (build/python) unless VELTO_PYTHONPATH points elsewhere.
_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_BUILD = os.environ.get("VELTO_PYTHONPATH", os.path.join(_ROOT, "build", "python"))
if _BUILD not in sys.path:
    sys.path.insert(0, _BUILD)

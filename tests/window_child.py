"""Child process for the window tests: calls create_window once for each
argument tuple given in argv[1] and prints what each call returned."""

import ast
import sys

import kadrix

for args in ast.literal_eval(sys.argv[1]):
    kwargs = args if isinstance(args, dict) else None
    try:
        result = kadrix.create_window(**kwargs) if kwargs else kadrix.create_window(*args)
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
        sys.exit(130)
    if result is None:
        print("None", flush=True)
    else:
        print(type(result).__name__, result.clear(), result.present(), flush=True)

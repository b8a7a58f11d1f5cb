# The two commands of the README, plus the benchmarks. Each installs what a
# fresh Debian machine lacks before it runs.
.PHONY: demo test

demo:
	bash tools/setup.sh examples
	.venv/bin/python tools/run_example.py examples/hello.py

test:
	bash tools/setup.sh test
	.venv/bin/python -m pytest

"""Fixtures of the zanitdi module's tests: the samples and the tool."""
import json
import os
import pathlib
import subprocess

import pytest


def _folder(variable):
    value = os.environ.get(variable)
    return pathlib.Path(value) if value else None


@pytest.fixture(scope="session")
def bundled():
    """The repository's own small samples."""
    folder = _folder("ZANITDI_BUNDLED_SAMPLES_DIR") or pathlib.Path(__file__).parents[2] / "samples"
    assert folder.is_dir(), folder
    return folder


@pytest.fixture(scope="session")
def real_samples():
    """The real-world samples beside the repository; skips without them."""
    folder = _folder("ZANITDI_SAMPLES_DIR")
    if folder is None or not folder.is_dir():
        pytest.skip("the real-world samples are not here")
    return folder


@pytest.fixture(scope="session")
def tool():
    """Runs the zanitdi tool; returns its completed process."""
    path = os.environ.get("ZANITDI_TOOL")
    if not path:
        pytest.skip("ZANITDI_TOOL does not name the zanitdi tool")

    def run(*args):
        return subprocess.run([path, *map(os.fsdecode, args)], capture_output=True, check=False)

    return run


@pytest.fixture(scope="session")
def tool_header_json(tool):
    """The objects that zanitdi header --json prints for paths, in order."""

    def run(*paths, kind=None):
        args = ["header", "--json"] + (["--kind", kind] if kind else []) + list(paths)
        out = tool(*args).stdout.decode()
        return [json.loads(line) for line in out.splitlines()]

    return run

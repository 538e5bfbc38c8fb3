import os
import pathlib

import pytest

import qorbasic

SOURCE = pathlib.Path(os.environ.get("QOR_SOURCE_DIR", pathlib.Path(__file__).parents[2])).resolve()
DATA = SOURCE / "tests" / "data"


@pytest.fixture
def data():
    return DATA


@pytest.fixture(autouse=True)
def default_prompt():
    qorbasic.set_prompt(None)
    yield
    qorbasic.set_prompt(None)

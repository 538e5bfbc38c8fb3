"""Writes qorbasic/__init__.pyi: the module's functions, and every class and member of the
library's class tables (with their descriptions), so editors complete them."""

import sys

import qorbasic
from qorbasic import _native

HEADER = '''# Made by python/src/make_stubs.py from the library's class tables. Do not edit.
import datetime
import decimal
from typing import Any, Callable, Literal, Optional, Sequence, Union, overload

__version__: str

class QorError(Exception):
    number: int
    description: str
    def __init__(self, number: int, description: str) -> None: ...

class QorAttributeError(QorError, AttributeError): ...

class NullType: ...
class NothingType: ...
class ErrorValue:
    code: int
    def __init__(self, code: int) -> None: ...

Null: NullType
Nothing: NothingType
Missing: ErrorValue
OK: int
ABORT: int
RETRY: int
IGNORE: int
YES: int
NO: int

Value = Union[None, bool, int, float, str, bytes, bytearray, memoryview, decimal.Decimal,
              datetime.datetime, datetime.date, Sequence[Any], "Object", NullType, NothingType, ErrorValue]

class Object:
    """An object of the library; its members are attributes, found without regard to case."""
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Value) -> None: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Any: ...
    def __contains__(self, value: object) -> bool: ...
    def __getitem__(self, index: Union[int, str]) -> Any: ...

class Member:
    name: str
    def __call__(self, *args: Value) -> Any: ...

'''

FUNCTIONS = '''
def create(name: str) -> Object: ...
def implicit(name: str) -> Object: ...
def call(obj: Object, member: str, *args: Value) -> tuple[Any, list[Any]]: ...
def let(obj: Object, member: str, *args: Value) -> tuple[Any, list[Any]]: ...
def set(obj: Object, member: str, *args: Value) -> tuple[Any, list[Any]]: ...
def classes() -> list[dict[str, Any]]: ...
def members(name: str) -> list[dict[str, Any]]: ...
def class_name(obj: Object) -> str: ...
def live_objects() -> int: ...
def set_prompt(handler: Optional[Callable[[str, Optional[str], str, str], int]]) -> Any: ...
def load_picture(path: str, background: int = 0xF0F0F0) -> cImage: ...
def encode_jpeg(picture: Any, quality: int = 75, sampling: str = "2x2,1x1,1x1",
                comment: Optional[str] = None, threads: Optional[int] = None) -> bytes: ...
def convert(src: Any, dst: Any, **options: Any) -> Any: ...
def pixels(image: cImage) -> Any: ...
def to_pil(image: cImage) -> Any: ...
def from_pil(picture: Any) -> cImage: ...
'''


def overloads(function, wanted):
    out = []
    for c in qorbasic.classes():
        if wanted(c):
            names = ", ".join(repr(n) for n in (c["name"], c["progid"]))
            out.append("@overload\ndef %s(name: Literal[%s]) -> %s: ...\n" % (function, names, c["name"]))
    return "".join(out)


def main(path):
    text = HEADER + _native._class_stubs()
    text += overloads("create", lambda c: c["instancing"] != "private")
    text += overloads("implicit", lambda c: c["instancing"] == "global")
    text += FUNCTIONS
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main(sys.argv[1])

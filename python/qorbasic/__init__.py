"""The qorbasic library in process.

Objects are made by class name or programmatic identifier and their members are attributes,
found by name without regard to case::

    import qorbasic
    p = qorbasic.create("Variable")
    p.Valor = 5
    print(p.valor)                                   # 5
    s = qorbasic.implicit("QorCadenas")
    print(list(s.SepararEnSilabas("murciélago")))    # ['mur', 'cié', 'la', 'go']

Values convert both ways: None is empty (Null, Nothing and Missing are the other markers),
int, float, str, bool, decimal.Decimal (currency), datetime (dates), bytes-like objects (byte
arrays), lists and tuples (arrays), and library objects. Failures raise QorError(number,
description). See the package's README section for the whole list.
"""

import os as _os


def _find_helpers():
    """Points the library at its helpers (zip32.so, the desktop plug-in) from this package's
    folder: the installed helper folder (<prefix>/lib/.../qorbasic) when installed, the build
    folder in the build tree (_layout.py, made by the build, says which). A folder the caller
    set in the environment is kept."""
    from ._layout import HELPERS

    here = _os.path.dirname(_os.path.abspath(__file__))
    folder = _os.path.normpath(_os.path.join(here, HELPERS))
    for variable, name in (("QOR_ZIPDLL_PATH", "zip32.so"), ("QOR_GTK_PATH", "qorbasic-gtk.so")):
        if variable not in _os.environ and _os.path.isfile(_os.path.join(folder, name)):
            _os.environ[variable] = folder


_find_helpers()

from ._native import (
    ABORT,
    IGNORE,
    NO,
    OK,
    RETRY,
    YES,
    ErrorValue,
    Member,
    Missing,
    Nothing,
    NothingType,
    Null,
    NullType,
    Object,
    QorAttributeError,
    QorError,
    __version__,
    call,
    class_name,
    classes,
    create,
    implicit,
    let,
    live_objects,
    load_picture,
    members,
    set,
    set_prompt,
)
from ._pictures import convert, encode_jpeg, from_pil, pixels, to_pil

__all__ = [
    "ABORT", "IGNORE", "NO", "OK", "RETRY", "YES",
    "ErrorValue", "Member", "Missing", "Nothing", "NothingType", "Null", "NullType", "Object",
    "QorAttributeError", "QorError", "__version__",
    "call", "class_name", "classes", "convert", "create", "encode_jpeg", "from_pil", "implicit",
    "let", "live_objects", "load_picture", "members", "pixels", "set", "set_prompt", "to_pil",
]

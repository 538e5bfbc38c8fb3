"""Pictures between the library, NumPy and Pillow, and the tool's convert as a function."""

import os

from . import _native

_FORMATS = {".bmp": "bmp", ".jpg": "jpeg", ".jpeg": "jpeg"}


def pixels(image):
    """The pixels of a cImage as a NumPy array, height x width x 3 uint8 in RGB order.

    A 24-bit image shares its memory (writing the array writes the image; no copy); other
    depths come back as a copy through a 24-bit image.
    """
    import numpy

    if image.BitCount != 24:
        copy = _native.create("cImage")
        if not copy.CopyHDC(image.hdc, image.Width, image.Height, 24):
            raise _native.QorError(7, "Memoria insuficiente")
        image = copy
    return numpy.asarray(image)


def _is_pil(picture):
    try:
        from PIL import Image
    except ImportError:
        return False
    return isinstance(picture, Image.Image)


def to_pil(image):
    """A Pillow image (mode RGB) of a cImage's pixels (Pillow keeps its own copy)."""
    from PIL import Image

    return Image.fromarray(pixels(image), "RGB")


def from_pil(picture):
    """A 24-bit cImage of a Pillow image (converted to RGB first)."""
    import numpy

    rgb = numpy.asarray(picture.convert("RGB"))
    image = _native.create("cImage")
    if not image.Create(rgb.shape[1], rgb.shape[0], 24):
        raise _native.QorError(7, "Memoria insuficiente")
    numpy.asarray(image)[...] = rgb
    return image


def encode_jpeg(picture, quality=75, sampling="2x2,1x1,1x1", comment=None, threads=None):
    """The JPEG file of a cImage, an array (height x width x 3, uint8, RGB) or a Pillow image.

    quality 1 to 100; sampling "H1xV1,H2xV2,H3xV3" (factors 1 to 4) or "grey" for one
    component; comment in Windows-1252; threads 1 to 256 (None: every core from a megapixel up).
    The bytes are the encoder's exact bytes whatever the thread count.
    """
    if _is_pil(picture):
        import numpy

        picture = numpy.asarray(picture.convert("RGB"))
    return _native.encode_jpeg(picture, quality, sampling, comment, threads)


def convert(src, dst, **options):
    """Converts a picture file (PNG, BMP, GIF, JPEG or ICO) into a BMP or JPEG file, as the
    tool's convert does. The transforms run in the order the keywords are given:

    grey=True (luminance Y = 0.299 R + 0.587 G + 0.114 B; a JPEG output is one component),
    resize=(width, height), mirror="h" or "v", rotate=90, 180 or 270.

    Other options: format ("jpg" or "bmp"; default from dst's extension), force (replace an
    existing dst, whole), background (0xRRGGBB under transparent pixels, default 0xF0F0F0),
    and for JPEG quality (75), sampling ("2x2,1x1,1x1"), comment, threads.
    Returns dst.
    """
    known = {"grey", "resize", "mirror", "rotate", "format", "force", "background",
             "quality", "sampling", "comment", "threads"}
    unknown = sorted(set(options) - known)
    if unknown:
        raise TypeError("convert() got unknown options: " + ", ".join(unknown))
    fmt = options.get("format")
    if fmt is not None:
        fmt = {"jpg": "jpeg", "jpeg": "jpeg", "bmp": "bmp"}.get(str(fmt).lower())
        if fmt is None:
            raise ValueError("format is 'jpg' or 'bmp'")
    named = _FORMATS.get(os.path.splitext(str(dst))[1].lower())
    if fmt is None:
        fmt = named
    if fmt is None:
        raise ValueError("dst must end in .bmp, .jpg or .jpeg (or give format=)")
    if named is not None and named != fmt:
        raise ValueError("format contradicts the extension of " + str(dst))
    force = bool(options.get("force", False))
    if not force and os.path.lexists(dst):
        raise _native.QorError(58, "El archivo ya existe: " + str(dst) + " (force=True lo reemplaza)")
    if options.get("grey") and options.get("sampling") is not None:
        raise ValueError("sampling and grey exclude each other")

    image = _native.load_picture(os.fspath(src), options.get("background", 0xF0F0F0))
    for name, value in options.items():
        if name == "grey" and value and fmt == "bmp":
            image = _native._luminance(image)
        elif name == "resize":
            width, height = value
            if width <= 0 or height <= 0:
                raise ValueError("resize takes a positive width and height")
            image = image.Resample(int(width), int(height))
        elif name == "mirror":
            if value not in ("h", "v"):
                raise ValueError("mirror is 'h' or 'v'")
            image = image.Mirror(value == "v")
        elif name == "rotate":
            if value not in (90, 180, 270):
                raise ValueError("rotate is 90, 180 or 270")
            image = image.Rotate(value)
        if image is None or not image.hdc:
            raise _native.QorError(7, "Memoria insuficiente")
    if fmt == "bmp":
        data = _native._encode_bmp(image)
    else:
        sampling = "grey" if options.get("grey") else options.get("sampling") or "2x2,1x1,1x1"
        data = _native.encode_jpeg(image, options.get("quality", 75), sampling,
                                   options.get("comment"), options.get("threads"))
    _native._save_file_bytes(data, os.fspath(dst), force)
    return dst

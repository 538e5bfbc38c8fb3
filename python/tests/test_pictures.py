"""Pictures: loading (cross-checked against Pillow), pixels through NumPy, JPEG encoding,
convert, and Pillow images both ways."""
import io

import numpy as np
import pytest

import qorbasic

PIL = pytest.importorskip("PIL.Image")

OPAQUE = ["basn2c08.png", "basi2c08.png", "basn3p08.png", "basn0g08.png", "basn2c16.png"]


@pytest.mark.parametrize("name", OPAQUE)
def test_png_pixels_match_pillow(data, name):
    path = data / "pngsuite" / name
    ours = qorbasic.pixels(qorbasic.load_picture(str(path)))
    theirs = np.asarray(PIL.open(path).convert("RGB"))
    assert ours.shape == theirs.shape and ours.dtype == np.uint8
    if name.endswith("16.png"):
        assert np.abs(ours.astype(int) - theirs.astype(int)).max() <= 1  # 16 bits rounded to 8
    else:
        assert np.array_equal(ours, theirs)


def test_transparent_pixels_are_composited_over_the_background(data):
    path = data / "pngsuite" / "basn6a08.png"
    rgba = np.asarray(PIL.open(path).convert("RGBA")).astype(int)
    ours = qorbasic.pixels(qorbasic.load_picture(str(path), background=0x102030)).astype(int)
    alpha = rgba[..., 3:] / 255.0
    expected = rgba[..., :3] * alpha + np.array([0x10, 0x20, 0x30]) * (1 - alpha)
    assert np.abs(ours - expected).max() <= 1


def test_load_errors(data, tmp_path):
    with pytest.raises(qorbasic.QorError) as e:
        qorbasic.load_picture(str(tmp_path / "no.png"))
    assert e.value.number in (53, 481)
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"\x89PNG\r\n\x1a\nbasura")
    with pytest.raises(qorbasic.QorError) as e:
        qorbasic.load_picture(str(bad))
    assert e.value.number == 481
    with pytest.raises(qorbasic.QorError):
        qorbasic.load_picture(str(data / "pngsuite" / "basn2c08.png"), background=0x1000000)


def test_pixels_are_shared_without_a_copy_in_rgb_order_top_row_first(data):
    image = qorbasic.load_picture(str(data / "pngsuite" / "basn2c08.png"))
    a = np.asarray(image)
    b = np.asarray(image)
    assert a.shape == (32, 32, 3) and a.flags.writeable and np.shares_memory(a, b)
    a[0, 0] = (255, 0, 0)
    assert tuple(b[0, 0]) == (255, 0, 0)
    # The library's own transforms see the change where NumPy put it.
    flipped = qorbasic.pixels(image.Mirror(True))
    assert tuple(flipped[-1, 0]) == (255, 0, 0)
    turned = qorbasic.pixels(image.Rotate(180))
    assert tuple(turned[-1, -1]) == (255, 0, 0)
    # While an array holds the pixels, nothing may move them.
    with pytest.raises(BufferError):
        image.Create(4, 4, 24)
    del a, b
    assert image.Create(4, 4, 24) is True and qorbasic.pixels(image).shape == (4, 4, 3)


def test_buffers_that_cannot_describe_the_layout_are_refused(data):
    image = qorbasic.load_picture(str(data / "pngsuite" / "basn2c08.png"))
    import hashlib

    with pytest.raises(BufferError):
        hashlib.sha1(image)  # a flat buffer cannot describe bottom-up BGR rows
    assert bytes(image) == qorbasic.pixels(image).tobytes()  # a strided reader copies them in order
    assert not memoryview(image).c_contiguous
    with pytest.raises(BufferError):
        memoryview(qorbasic.create("Variable"))
    grey = image.Greyscale()
    assert grey.BitCount == 8
    with pytest.raises(BufferError):
        memoryview(grey)
    copy = qorbasic.pixels(grey)  # other depths come over as a copy
    assert copy.shape == (32, 32, 3) and np.all(copy[..., 0] == copy[..., 1])


def test_a_picture_round_trip_through_numpy():
    rng = np.random.default_rng(7)
    smooth = np.linspace(0, 255, 96 * 64 * 3).reshape(64, 96, 3)
    picture = (smooth + rng.integers(-4, 5, smooth.shape)).clip(0, 255).astype(np.uint8)
    jpeg = qorbasic.encode_jpeg(picture, quality=95)
    assert jpeg[:3] == b"\xff\xd8\xff"
    back = np.asarray(PIL.open(io.BytesIO(jpeg)).convert("RGB")).astype(int)
    assert back.shape == picture.shape
    assert np.abs(back - picture).mean() < 3
    # A cImage made from the array encodes to the same bytes; a strided view too.
    image = qorbasic.from_pil(PIL.fromarray(picture))
    assert np.array_equal(qorbasic.pixels(image), picture)
    assert qorbasic.encode_jpeg(image, quality=95) == jpeg
    flipped = np.ascontiguousarray(picture[::-1, ::-1])[::-1, ::-1]
    assert qorbasic.encode_jpeg(flipped, quality=95) == jpeg
    assert np.array_equal(np.asarray(qorbasic.to_pil(image)), picture)


def test_encoded_bytes_do_not_depend_on_the_thread_count():
    picture = np.random.default_rng(1).integers(0, 256, (700, 1500, 3), dtype=np.uint8)
    one = qorbasic.encode_jpeg(picture, threads=1, comment="año")
    assert qorbasic.encode_jpeg(picture, threads=4, comment="año") == one
    assert b"a\xf1o" in one  # the comment in Windows-1252
    grey = qorbasic.encode_jpeg(picture, sampling="grey")
    assert PIL.open(io.BytesIO(grey)).mode == "L"


@pytest.mark.parametrize(
    "kwargs, error",
    [
        (dict(quality=0), qorbasic.QorError),
        (dict(sampling="2x2"), qorbasic.QorError),
        (dict(sampling="5x1,1x1,1x1"), qorbasic.QorError),
        (dict(sampling="2x2, 1x1,1x1"), qorbasic.QorError),  # read as the tool reads it
        (dict(threads=0), qorbasic.QorError),
        (dict(comment="x" * 70000), qorbasic.QorError),
    ],
)
def test_bad_encoder_settings_raise(kwargs, error):
    with pytest.raises(error):
        qorbasic.encode_jpeg(np.zeros((8, 8, 3), np.uint8), **kwargs)


def test_arrays_of_another_shape_are_refused():
    for bad in [np.zeros((8, 8), np.uint8), np.zeros((8, 8, 4), np.uint8), np.zeros((8, 8, 3), np.float32)]:
        with pytest.raises(TypeError):
            qorbasic.encode_jpeg(bad)


def test_convert_does_what_the_tool_does(data, tmp_path):
    src = data / "pngsuite" / "basn2c08.png"
    out = tmp_path / "out.jpg"
    assert qorbasic.convert(src, out, quality=90) == out
    assert PIL.open(out).size == (32, 32)
    with pytest.raises(qorbasic.QorError) as e:
        qorbasic.convert(src, out)
    assert e.value.number == 58
    qorbasic.convert(src, out, force=True, resize=(20, 10), rotate=90)  # in the order given
    assert PIL.open(out).size == (10, 20)
    bmp = tmp_path / "grey.bmp"
    qorbasic.convert(src, bmp, grey=True, mirror="h")
    grey = np.asarray(PIL.open(bmp).convert("RGB")).astype(int)
    rgb = np.asarray(PIL.open(src).convert("RGB")).astype(int)[:, ::-1]
    expected = (114 * rgb[..., 2] + 587 * rgb[..., 1] + 299 * rgb[..., 0] + 500) // 1000
    assert np.array_equal(grey[..., 0], expected) and np.array_equal(grey[..., 1], expected)
    qorbasic.convert(src, tmp_path / "g.jpg", grey=True)
    assert PIL.open(tmp_path / "g.jpg").mode == "L"
    for bad in [dict(rotate=45), dict(mirror="x"), dict(format="png"), dict(nope=1)]:
        with pytest.raises((ValueError, TypeError)):
            qorbasic.convert(src, tmp_path / "x.jpg", **bad)
    assert not (tmp_path / "x.jpg").exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["g.jpg", "grey.bmp", "out.jpg"]

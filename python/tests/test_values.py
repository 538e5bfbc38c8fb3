"""Values both ways through a Variable's Valor (which keeps whatever it is given) and through
members that want a given kind."""
import datetime
import decimal

import pytest

import qorbasic

D = decimal.Decimal


def roundtrip(value):
    v = qorbasic.create("Variable")
    v.Valor = value
    return v.Valor


@pytest.mark.parametrize(
    "value",
    [
        None, True, False, 0, -1, 2**31 - 1, -(2**31), 1.5, -0.0, 1e300, "", "texto", "ñandú €",
        "😀 fuera del plano básico", "\ud800 suelto", D("12.3400"), D("-922337203685477.5808"),
        datetime.datetime(2026, 12, 22, 10, 30, 15), datetime.datetime(1899, 12, 29, 6, 0),
        datetime.datetime(100, 1, 1), datetime.datetime(9999, 12, 31, 23, 59, 59, 999000),
        datetime.datetime(2024, 2, 29, 0, 0, 0, 1000), b"", b"\x00\xffab",
        [1, "dos", 3.0, [None, True]], qorbasic.Null, qorbasic.Missing,
    ],
)
def test_values_come_back_as_they_went(value):
    out = roundtrip(value)
    assert type(out) is type(value)
    assert out == value if value is not qorbasic.Null else out is qorbasic.Null


def test_other_python_kinds_arrive_as_their_library_kind():
    assert roundtrip((1, 2)) == [1, 2]
    assert roundtrip(bytearray(b"xy")) == b"xy"
    assert roundtrip(memoryview(b"abcdef")[1:3]) == b"bc"
    assert roundtrip(datetime.date(2026, 1, 2)) == datetime.datetime(2026, 1, 2)
    assert roundtrip(D("1.23456")) == D("1.2346")  # four places, halves to even
    assert roundtrip(D("0.00005")) == D("0.0000")
    assert roundtrip(2**40) == float(2**40)  # beyond 32 bits: a double
    assert qorbasic.ErrorValue(5) == roundtrip(qorbasic.ErrorValue(5))


def test_dates_are_serials_of_the_library():
    # The library's own date text of what Python sent.
    sb = qorbasic.create("StringBuilder")
    sb.Add(datetime.datetime(2026, 12, 22, 10, 30))
    assert "22" in sb.Cadena and "10:30" in sb.Cadena


@pytest.mark.parametrize(
    "bad, number",
    [
        (D("922337203685477.5808"), 6),
        (D("-922337203685477.5809"), 6),
        (D("NaN"), 6),
        (datetime.datetime(99, 12, 31), 6),
        (datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc), 13),
        (object(), 13),
        ({"a": 1}, 13),
    ],
)
def test_values_the_library_cannot_hold_raise(bad, number):
    with pytest.raises(qorbasic.QorError) as e:
        roundtrip(bad)
    assert e.value.number == number


def test_lists_nested_past_the_recursion_limit_raise_instead_of_overflowing_the_stack():
    itself = []
    itself.append(itself)
    deep = 1
    for _ in range(200_000):
        deep = [deep]
    for bad in (itself, deep):
        with pytest.raises(RecursionError):
            roundtrip(bad)
    nested = 1
    for _ in range(100):
        nested = [nested]
    assert roundtrip(nested) == nested


def test_integers_overflow_as_the_member_wants():
    sb = qorbasic.create("cImage")
    # Create(lWidth As Long, lHeight As Long, iBitCount As Integer): 16 bits for the depth.
    with pytest.raises(qorbasic.QorError) as e:
        sb.Create(2, 2, 70000)
    assert e.value.number == 6
    with pytest.raises(qorbasic.QorError) as e:
        sb.Create(2**31, 2, 24)
    assert e.value.number == 6
    assert sb.Create(2, 3, 24) is True
    assert (sb.Width, sb.Height, sb.BitCount) == (2, 3, 24)


def test_byte_arrays_of_64_mib_pass_without_per_byte_objects():
    big = bytes(range(256)) * (64 * 1024 * 1024 // 256)
    out = roundtrip(big)
    assert type(out) is bytes and len(out) == len(big) and out == big
    out = roundtrip(memoryview(bytearray(big)))
    assert out[-256:] == bytes(range(256))


def test_non_contiguous_buffers_are_refused():
    with pytest.raises(qorbasic.QorError) as e:
        roundtrip(memoryview(b"abcdef")[::2])
    assert e.value.number == 13

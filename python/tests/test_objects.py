"""Objects, members by name, by-reference arguments, errors, prompts, collections, lifetimes."""
import threading

import pytest

import qorbasic


def test_create_by_name_or_programmatic_identifier_ignoring_case():
    for name in ["QorParametros", "QorBasicLibrary362.QorParametros", "qorbasiclibrary362.qorparametros"]:
        assert qorbasic.class_name(qorbasic.create(name)) == "QorParametros"
    with pytest.raises(qorbasic.QorError) as e:
        qorbasic.create("NoExiste")
    assert e.value.number == 429


def test_implicit_objects_are_one_per_thread():
    a = qorbasic.implicit("StringBuilder")
    a.Add("x")
    assert qorbasic.implicit("stringbuilder").Cadena == "x"
    assert qorbasic.implicit("QorCadenas") == qorbasic.implicit("QorCadenas")
    other = []
    t = threading.Thread(target=lambda: other.append(qorbasic.implicit("StringBuilder").Cadena))
    t.start()
    t.join()
    assert other == [""]
    with pytest.raises(qorbasic.QorError):
        qorbasic.implicit("Variable")  # not a global class


def test_members_are_attributes_found_without_regard_to_case():
    v = qorbasic.create("Variable")
    v.valor = 5
    assert v.Valor == 5 and v.VALOR == 5
    assert "Valor" in dir(v)
    with pytest.raises(AttributeError):
        v.NoExiste
    with pytest.raises(qorbasic.QorError) as e:
        v.NoExiste = 1
    assert e.value.number == 438
    assert not hasattr(v, "__array_interface__")


def test_classes_and_members_describe_the_tables():
    classes = {c["name"]: c for c in qorbasic.classes()}
    assert {"QorParametros", "Variable", "cImage", "cJpeg", "StringBuilder", "QorCadenas"} <= set(classes)
    cadenas = dict(classes["QorCadenas"])
    assert isinstance(cadenas.pop("description"), str)
    assert cadenas == {"name": "QorCadenas", "progid": "QorBasicLibrary362.QorCadenas",
                       "instancing": "global", "creatable": True}
    for c in classes.values():
        assert c["description"], c["name"]
        for m in qorbasic.members(c["name"]):
            assert m["description"] and m["doc"].startswith(m["description"]), (c["name"], m["name"])
            assert m["kind"] in ("method", "property") and m["name"] in m["doc"]
            assert ("access" in m) == (m["kind"] == "property")
    members = {m["name"]: m for m in qorbasic.members("QorParametros")}
    add = members["Add"]
    assert [a["name"] for a in add["args"]][:2] == ["Nombre", "Tipo"]
    assert add["args"][0]["optional"] is False and add["args"][1]["optional"] is True
    assert members["Count"]["access"] == {"get": True, "let": False, "set": False}
    p = qorbasic.create("QorParametros")
    assert "QorParametros.Add(" in p.Add.__doc__
    with pytest.raises(qorbasic.QorError):
        qorbasic.members("NoExiste")


def test_the_tables_descriptions_reach_dicts_docstrings_and_stubs():
    import ast
    import pathlib

    assert classes_by_name()["cJpeg"]["description"].startswith("Codificador JPEG")
    quality = {m["name"]: m for m in qorbasic.members("cJpeg")}["Quality"]
    assert quality["description"].startswith("Calidad de 1 a 100")
    assert quality["doc"].startswith(quality["description"] + "\n\nProperty (read, write) cJpeg.Quality.")
    sample = qorbasic.create("cJpeg").SampleHDC.__doc__
    assert sample.startswith("Lee y cuantiza") and "cJpeg.SampleHDC(lHDC" in sample
    stub = pathlib.Path(qorbasic.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    jpeg = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "cJpeg")
    assert ast.get_docstring(jpeg).startswith("Codificador JPEG")
    save = next(f for f in jpeg.body if isinstance(f, ast.FunctionDef) and f.name == "SaveFile")
    assert ast.get_docstring(save).startswith("Escribe la imagen muestreada")


def classes_by_name():
    return {c["name"]: c for c in qorbasic.classes()}


def test_parameters_and_their_clause():
    s = qorbasic.create("QorParametros")
    s.Add("A", "NUMERO", "", "", "", "5")
    s.Add("B", "TEXTO", "", "", "", "x")
    assert s.CLAUSULA == "(A = 5) AND (B = 'x')"
    assert len(s) == 2
    assert s.Item(1).Nombre == "A" and s.Item("b").Nombre == "B"
    assert [p.Nombre for p in s] == ["A", "B"]
    assert s[0] == s.Item(1) and s[-1] == s.Item(2) and s["A"] == s.Item(1)
    with pytest.raises(IndexError):
        s[2]
    # The set answers Nothing for an item it does not have and records why, as its members say.
    assert s.Item(3) is None
    assert s.LastError == 1 and "3" in s.ErrorDescrip


def test_the_prepared_clause_binds_in_sqlite3():
    import datetime
    import sqlite3

    s = qorbasic.create("QorParametros")
    s.Dialecto = "sqlite"
    s.Add("zona", "TEXTO", "", "", "", "O'Brien")
    s.Add("activo", "LOGICO", "", "", "", "1")
    s.Add("alta", "FECHA", "", "", "", datetime.date(2024, 5, 1))
    assert s.Dialecto == "SQLITE"
    assert s.CLAUSULA == "(zona = 'O''Brien') AND (activo = 1) AND (alta = '2024-05-01')"
    assert s.ClausulaPreparada == "(zona = ?) AND (activo = ?) AND (alta = ?)"
    values = list(s.ValoresPreparados)
    assert values == ["O'Brien", True, datetime.datetime(2024, 5, 1)]
    bound = [v.strftime("%Y-%m-%d %H:%M:%S").removesuffix(" 00:00:00") if isinstance(v, datetime.datetime) else v
             for v in values]
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE t (id INTEGER, zona TEXT, activo INTEGER, alta TEXT)")
    db.executemany("INSERT INTO t VALUES (?, ?, ?, ?)",
                   [(1, "O'Brien", 1, "2024-05-01"), (2, "O'Brien", 0, "2024-05-01"), (3, "Norte", 1, "2024-05-01")])
    for where, args in [(s.CLAUSULA, []), (s.ClausulaPreparada, bound)]:
        assert db.execute("SELECT id FROM t WHERE " + where, args).fetchall() == [(1,)]
    s.Dialecto = "POSTGRESQL"
    assert s.ClausulaPreparada == "(zona = $1) AND (activo = $2) AND (alta = $3)"
    assert s.CLAUSULA == "(zona = 'O''Brien') AND (activo = TRUE) AND (alta = DATE '2024-05-01')"


def test_a_collection_is_a_python_sequence_keeping_its_1_based_item():
    c = qorbasic.implicit("QorCadenas").SepararEnSilabas("murciélago")
    assert len(c) == 4 and list(c) == ["mur", "cié", "la", "go"]
    assert "cié" in c and "x" not in c
    assert c.Item(1) == "mur" and c.Count == 4
    with pytest.raises(TypeError):
        len(qorbasic.create("Variable"))


def test_by_reference_arguments_come_back_through_call():
    fs = qorbasic.implicit("QorSistemaArchivos")
    result, after = qorbasic.call(fs, "UbicacionArchivo", "/tmp/carpeta/nombre.txt", "", "")
    assert after[0] == "/tmp/carpeta/nombre.txt"
    assert after[1:] != ["", ""]
    assert result == fs.UbicacionArchivo("/tmp/carpeta/nombre.txt")


def test_missing_leaves_an_optional_argument_out():
    s = qorbasic.create("QorParametros")
    s.Add("A", qorbasic.Missing, "", "", "", "5")
    assert s.Item(1).Nombre == "A"
    with pytest.raises(qorbasic.QorError) as e:
        s.Add()
    assert e.value.number == 449
    with pytest.raises(qorbasic.QorError) as e:
        qorbasic.call(s, "Count", 1, 2)
    assert e.value.number == 450


def test_let_and_set_write_properties():
    v = qorbasic.create("Variable")
    other = qorbasic.create("Variable")
    qorbasic.let(v, "Valor", 7)
    assert v.Valor == 7
    v.ValorPred = other  # an object goes by reference where the property takes one
    assert v.ValorPred == other
    v.ValorPred = qorbasic.Nothing
    assert v.ValorPred is None


def test_errors_carry_number_and_description():
    j = qorbasic.create("cJpeg")
    with pytest.raises(qorbasic.QorError) as e:
        j.SetSamplingFrequencies(5, 1, 1, 1, 1, 1)
    assert e.value.number == 1 and e.value.description == "Invalid Sampling Value"
    assert str(e.value) == "1: Invalid Sampling Value"
    assert isinstance(e.value, Exception)


def test_objects_from_another_thread_refuse_cleanly():
    v = qorbasic.create("Variable")
    errors = []

    def use():
        try:
            v.Valor
        except qorbasic.QorError as e:
            errors.append(e.number)

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert errors == [-2147417842]  # 0x8001010E


def test_prompts_go_to_the_python_handler(tmp_path):
    src, dst = tmp_path / "a.txt", tmp_path / "b.txt"
    src.write_text("nuevo")
    dst.write_text("viejo")
    fs = qorbasic.implicit("QorSistemaArchivos")
    seen = []

    def handler(message, title, buttons, icon):
        seen.append((buttons, icon, title is not None, str(dst) in message))
        return answer

    # The default prompt answers No: the file stays and AccionR comes back 0.
    _, after = qorbasic.call(fs, "CopiarArchivo", str(src), str(dst), 9)
    assert after[2] == 0 and dst.read_text() == "viejo"
    answer = qorbasic.NO
    assert qorbasic.set_prompt(handler) is None
    _, after = qorbasic.call(fs, "CopiarArchivo", str(src), str(dst), 9)
    assert after[2] == 0 and dst.read_text() == "viejo"
    answer = qorbasic.YES
    _, after = qorbasic.call(fs, "CopiarArchivo", str(src), str(dst), 9)
    assert after[2] == 2 and dst.read_text() == "nuevo"
    assert seen == [("yesno", "none", True, True)] * 2
    assert qorbasic.set_prompt(None) is handler


def test_a_handler_that_fails_gives_the_conservative_answer_then_raises(tmp_path):
    src, dst = tmp_path / "a.txt", tmp_path / "b.txt"
    src.write_text("nuevo")
    dst.write_text("viejo")
    fs = qorbasic.implicit("QorSistemaArchivos")
    for handler, error in [(lambda *a: 1 / 0, ZeroDivisionError), (lambda *a: "sí", TypeError)]:
        qorbasic.set_prompt(handler)
        with pytest.raises(error):
            fs.CopiarArchivo(str(src), str(dst), 9)
        assert dst.read_text() == "viejo"
    with pytest.raises(TypeError):
        qorbasic.set_prompt(5)


def test_objects_are_released_when_python_drops_them():
    base = qorbasic.live_objects()
    for _ in range(100_000):
        s = qorbasic.create("QorParametros")
        s.Add("A", "NUMERO", "", "", "", "5")
        _ = s.Item(1).Nombre
    del s, _
    assert qorbasic.live_objects() == base


def test_a_folder_zipped_through_the_script_classes(tmp_path, monkeypatch):
    import zipfile

    monkeypatch.chdir(tmp_path)  # the archiver works from the folder's parent and stays there
    folder = tmp_path / "carpeta"
    folder.mkdir()
    (folder / "a.txt").write_text("uno")
    (folder / "b.txt").write_text("dos")
    qorbasic.implicit("QorSistemaArchivos")  # the application folder QorZip starts from
    files = qorbasic.create("QorBasicHost.FileListBox")
    files.Path = str(folder)
    assert files.ListCount == 2
    assert qorbasic.implicit("QorZip").Comprimir(files) is True
    with zipfile.ZipFile(tmp_path / "carpeta.zip") as z:
        assert sorted(z.namelist()) == ["a.txt", "b.txt"] and z.read("b.txt") == b"dos"


def test_the_type_stubs_name_every_class_and_member():
    import ast
    import pathlib

    stub = pathlib.Path(qorbasic.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    for c in qorbasic.classes():
        assert c["name"] in classes
        defined = {f.name for f in classes[c["name"]].body if isinstance(f, ast.FunctionDef)}
        assert {m["name"] for m in qorbasic.members(c["name"])} <= defined
    overloads = [f for f in tree.body if isinstance(f, ast.FunctionDef) and f.name == "create"]
    assert len(overloads) > len([c for c in qorbasic.classes() if c["creatable"]])

"""The stubs and docstrings describe the module that is built."""
import ast
import inspect
import os
import pydoc

import qovaframekit as qfk


def stub_tree():
    path = os.path.join(os.path.dirname(qfk.__file__), "qovaframekit.pyi")
    with open(path) as f:
        return ast.parse(f.read())


def public(names):
    return {n for n in names if not n.startswith("_")}


def stub_members(node, with_variables=True):
    members = set()
    for item in node.body:
        if isinstance(item, (ast.FunctionDef, ast.ClassDef)):
            members.add(item.name)
        elif with_variables and isinstance(item, ast.AnnAssign) and isinstance(item.target,
                                                                                ast.Name):
            members.add(item.target.id)
    return members


def test_the_stubs_name_what_the_module_has():
    tree = stub_tree()
    declared = public(stub_members(tree))
    assert declared == public(vars(qfk)), declared ^ public(vars(qfk))
    for node in tree.body:
        if not isinstance(node, ast.ClassDef) or node.name == "Dims":
            continue
        cls = getattr(qfk, node.name)
        own = public(vars(cls)) | {n for n in vars(cls) if n in ("__enter__", "__exit__",
                                                                  "__getitem__", "__setitem__",
                                                                  "__iter__", "__len__",
                                                                  "__contains__")}
        own -= {"__module__", "__doc__", "__slots__", "__dict__", "__weakref__"}
        stubbed = {m for m in stub_members(node, with_variables=False) if not m.startswith("_") or m in own}
        assert own == stubbed | (own & {"__init__"}), (node.name, own ^ stubbed)


def test_every_public_callable_is_documented():
    for name in public(vars(qfk)):
        obj = getattr(qfk, name)
        assert inspect.getdoc(obj), name
        if inspect.isclass(obj):
            for member, value in vars(obj).items():
                if member.startswith("_") or member in ("closed", "limiter", "count", "index"):
                    continue
                assert inspect.getdoc(value), f"{name}.{member}"


def test_help_of_get_says_what_the_header_says():
    text = pydoc.render_doc(qfk.Frame.get, renderer=pydoc.plaintext)
    for phrase in ("color_space=None", "dtype=None", "bayer_alignment=None", "Fortran order",
                   "y + height * (x + width * b)", "no copy", "ValueError", "GIL"):
        assert phrase in text, phrase

"""Assertions that show their values, for test code run where pytest is not.

Inside a bundle's client a plain `assert count == 1` would fail with a bare
AssertionError. Loading the scenario through `load_module` rewrites each assert
without a message so that a failure says what was compared, the way pytest does:

    AssertionError: assert 0 == 1
     +  where 0 = (await t.find_by_text('Saved')).count
"""

from __future__ import annotations

import ast
import importlib.util
import types

_OPS = {
    ast.Eq: "==", ast.NotEq: "!=", ast.Lt: "<", ast.LtE: "<=", ast.Gt: ">", ast.GtE: ">=",
    ast.Is: "is", ast.IsNot: "is not", ast.In: "in", ast.NotIn: "not in",
}
# Names that cannot clash with the test's own: not valid identifiers in source.
_EXPLAIN = "@ruvo_explain"


def _shown(value) -> str:
    text = repr(value)
    return text if len(text) <= 200 else text[:197] + "..."


def explain(op: str | None, values: list, sources: list[str]) -> str:
    """The failure message: the comparison with values, then where each value came from."""
    lines = ["assert " + (f" {op} ".join(_shown(v) for v in values) if op else _shown(values[0]))]
    for value, source in zip(values, sources):
        if source is not None:
            lines.append(f" +  where {_shown(value)} = {source}")
    return "\n".join(lines)


class _Rewriter(ast.NodeTransformer):
    def __init__(self):
        self.count = 0

    def _temp(self, node: ast.expr, stmts: list) -> ast.Name:
        self.count += 1
        name = f"@ruvo_assert{self.count}"
        stmts.append(ast.Assign(targets=[ast.Name(name, ast.Store())], value=node))
        return ast.Name(name, ast.Load())

    @staticmethod
    def _source(node: ast.expr):
        # A literal explains itself; anything else is shown with where its value came from.
        return None if isinstance(node, ast.Constant) else ast.unparse(node)

    def visit_Assert(self, node: ast.Assert):
        if node.msg is not None:
            return node
        test, stmts = node.test, []
        single = isinstance(test, ast.Compare) and len(test.ops) == 1 and type(test.ops[0]) in _OPS
        if single:
            # Each side is evaluated once, in the same order as the plain assert would.
            operands = [self._temp(test.left, stmts), self._temp(test.comparators[0], stmts)]
            condition = ast.Compare(left=operands[0], ops=test.ops, comparators=[operands[1]])
            op = _OPS[type(test.ops[0])]
            sources = [self._source(test.left), self._source(test.comparators[0])]
        else:
            operands = [self._temp(test, stmts)]
            condition, op, sources = operands[0], None, [self._source(test)]
        message = ast.Call(
            func=ast.Name(_EXPLAIN, ast.Load()),
            args=[ast.Constant(op), ast.List(operands, ast.Load()),
                  ast.List([ast.Constant(src) for src in sources], ast.Load())], keywords=[])
        stmts.append(ast.If(
            test=ast.UnaryOp(ast.Not(), condition),
            body=[ast.Raise(exc=ast.Call(ast.Name("AssertionError", ast.Load()), [message], []), cause=None)],
            orelse=[]))
        for stmt in stmts:
            ast.copy_location(stmt, node)
        return stmts


def load_module(path: str, name: str) -> types.ModuleType:
    """Import the file at `path` as module `name`, its asserts explaining their failures."""
    spec = importlib.util.spec_from_file_location(name, path)
    if spec is None or spec.loader is None:
        raise ImportError(f"cannot load {path}")
    with open(path, "rb") as f:
        tree = ast.parse(f.read(), filename=path)
    tree = ast.fix_missing_locations(_Rewriter().visit(tree))
    module = importlib.util.module_from_spec(spec)
    module.__dict__[_EXPLAIN] = explain
    exec(compile(tree, path, "exec"), module.__dict__)
    return module

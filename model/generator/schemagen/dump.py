"""The resolved schema as the canonical JSON that the C++ schema-dump prints from the runtime
registry, so that a test can compare the two: sorted keys, two-space indent."""

from __future__ import annotations

import json
import math
import struct

from .resolve import Schema
from .schema import ClassDef, EnumDef, Member


def dump(schema: Schema) -> str:
    modules = {
        module.name: {
            "classes": {cls.name: _class(cls) for cls in module.classes},
            "enums": {enum.name: _enum(enum) for enum in module.enums},
        }
        for module in schema.modules
    }
    return json.dumps({"modules": modules}, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


def _class(cls: ClassDef) -> dict:
    out = {
        "id": cls.id,
        "superclass": cls.superclass.name if cls.superclass else None,
        "abstract": cls.abstract,
        "cpp": cls.cpp,
        "members": [_member(m) for m in cls.members],
    }
    if cls.default_instance:
        out["default_instance"] = True
    return out


def _enum(enum: EnumDef) -> dict:
    return {"id": enum.id, "values": [{"name": v.name, "ordinal": v.ordinal} for v in enum.values]}


def _member(m: Member) -> dict:
    out = {
        "name": m.name,
        "id": m.id,
        "kind": m.kind,
        "type": m.type_name,
        "default": _number(m.default, m.kind),
        "min": _number(m.minimum, m.kind),
        "max": _number(m.maximum, m.kind),
    }
    if m.is_relationship:
        out["rel"] = m.rel
        if m.nullable:
            out["nullable"] = True
        if m.element != m.name:
            out["element"] = m.element
    if m.kind == "one_to_many":
        out["element"] = m.element
        out["min"], out["max"] = m.count
    if m.kind == "operation":
        out["params"] = [{"name": p.name, "kind": p.kind, "type": p.type_name} for p in m.params]
    if m.reducible and (m.is_attribute or m.kind == "operation"):
        out["reducible"] = True
    if m.redeclares is not None:
        out["redeclared"] = True
    if m.reported_flags:
        out["flags"] = m.reported_flags
    return out


def _number(value, kind: str):
    """Defaults and bounds: a float as the shortest text that reads back as the same 32-bit float;
    values that JSON has no number for ("nan", "inf", "-inf") as text."""
    if not isinstance(value, float):
        return value
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    if kind == "float":
        single = struct.unpack("<f", struct.pack("<f", value))[0]
        for digits in range(1, 10):
            text = f"{single:.{digits}g}"
            if struct.unpack("<f", struct.pack("<f", float(text)))[0] == single:
                return float(text)
    return value

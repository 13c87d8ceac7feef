"""Errors of the schema data, each naming its file and line."""

from __future__ import annotations

import difflib
from dataclasses import dataclass


@dataclass(frozen=True, order=True)
class Location:
    path: str
    line: int

    def __str__(self) -> str:
        return f"{self.path}:{self.line}"


@dataclass(frozen=True)
class Diagnostic:
    location: Location
    message: str

    def __str__(self) -> str:
        return f"{self.location}: error: {self.message}"


class Diagnostics:
    """Collects every error of a run; the files are read and checked as far as they can be."""

    def __init__(self) -> None:
        self.items: list[Diagnostic] = []

    def error(self, location: Location, message: str) -> None:
        self.items.append(Diagnostic(location, message))

    def __bool__(self) -> bool:
        return bool(self.items)

    def sorted(self, path_order: list[str]) -> list[Diagnostic]:
        rank = {path: i for i, path in enumerate(path_order)}
        return sorted(
            self.items,
            key=lambda d: (rank.get(d.location.path, len(rank)), d.location.path, d.location.line),
        )


def suggestion(word: str, candidates) -> str:
    """' (did you mean "x"?)' when a candidate is close to the word, else ''."""
    close = difflib.get_close_matches(word, list(candidates), n=1, cutoff=0.75)
    return f' (did you mean "{close[0]}"?)' if close else ""

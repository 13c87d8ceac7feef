"""Splits one line of a schema file into tokens.

A token is a word (anything up to white space, a parenthesis or a comment; inside parentheses
also up to a comma), one of the punctuation tokens "(", ")" and, inside parentheses, ",", or a
word that ends in a quoted text: `default="a b"` gives the word `default=` with the text `a b`.
"#" outside a quoted text starts a comment.
"""

from __future__ import annotations

from dataclasses import dataclass

PUNCTUATION = "()"
ESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t"}


@dataclass(frozen=True)
class Token:
    text: str
    column: int  # from 1
    quoted: str | None = None  # the unescaped text of a trailing "..." part

    def __str__(self) -> str:
        if self.quoted is None:
            return self.text
        escaped = self.quoted.replace("\\", "\\\\").replace('"', '\\"')
        return f'{self.text}"{escaped}"'


class LexError(Exception):
    def __init__(self, column: int, message: str):
        super().__init__(message)
        self.column = column
        self.message = message


def tokenize(line: str) -> list[Token]:
    tokens: list[Token] = []
    i, n = 0, len(line)
    depth = 0
    while i < n:
        c = line[i]
        ends = PUNCTUATION + ("," if depth else "")
        if c == "\t":
            raise LexError(i + 1, "tab character: indent and align with spaces")
        if c == " ":
            i += 1
        elif c == "#":
            break
        elif c in ends:
            depth += {"(": 1, ")": -1}.get(c, 0)
            tokens.append(Token(c, i + 1))
            i += 1
        else:
            start = i
            while i < n and line[i] not in ' \t#"' + ends:
                i += 1
            word = line[start:i]
            quoted = None
            if i < n and line[i] == '"':
                quoted, i = _quoted_text(line, i)
                if i < n and line[i] not in " " + ends and line[i] != "#":
                    raise LexError(i + 1, "a quoted text must end its word")
            tokens.append(Token(word, start + 1, quoted))
    return tokens


def _quoted_text(line: str, i: int) -> tuple[str, int]:
    start = i
    i += 1
    out = []
    while i < len(line):
        c = line[i]
        if c == '"':
            return "".join(out), i + 1
        if c == "\\":
            escape = line[i + 1] if i + 1 < len(line) else ""
            if escape not in ESCAPES:
                raise LexError(i + 1, f'unknown escape "\\{escape}" (known: \\" \\\\ \\n \\t)')
            out.append(ESCAPES[escape])
            i += 2
        else:
            out.append(c)
            i += 1
    raise LexError(start + 1, "quoted text without its closing quote")

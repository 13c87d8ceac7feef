#!/usr/bin/python3
"""Writes signal/vecmath/HyperbolicTables.cpp, the tables of the hyperbolic cosine and sine.

The rule tables (exponent pairs, split table, special table) are computed with 200-bit
arithmetic, each entry rounded once. The two 256-row cubic tables of the precise AVX bodies
are fitted: for each row j a cubic in r, minimax in relative error over the row's interval
of r (Remez exchange), its coefficients rounded to single. Run by hand with Debian's
python3-mpmath after a change; the output is committed:
    /usr/bin/python3 signal/tools/gen_hyperbolic_tables.py signal/vecmath/HyperbolicTables.cpp
A test regenerates the file and compares:  gen_hyperbolic_tables.py --check FILE
(the default test run only when this file or the table differs from the digest recorded after
the last comparison: table_digest.py, which says how to record a new one).
"""
import struct
import sys

import mpmath as mp

mp.mp.prec = 200


def nearest(x, bits, emin):
    x = mp.mpf(x)
    if x == 0:
        return 0.0
    e = int(mp.floor(mp.log(abs(x), 2)))
    ulp = mp.mpf(2) ** (max(e, emin) - bits + 1)
    q = x / ulp
    n = int(mp.floor(q))
    rem = q - n
    if rem > 0.5 or (rem == 0.5 and n % 2 == 1):
        n += 1
    return float(n * ulp)


def single(x):
    return nearest(x, 24, -126)


def double(x):
    return nearest(x, 53, -1022)


def truncate_bits(x, bits):
    x = mp.mpf(x)
    e = int(mp.floor(mp.log(abs(x), 2)))
    step = mp.mpf(2) ** (e - bits + 1)
    return mp.floor(x / step) * step


def exponent_pairs():
    """(2^(j/64), 2^(-j/64)), each the nearest single."""
    return [(single(mp.mpf(2) ** (mp.mpf(j) / 64)), single(mp.mpf(2) ** (-mp.mpf(j) / 64)))
            for j in range(64)]


def split_table():
    """(lo-, lo+, hi-, hi+): hi = 2^(+-j/64) truncated to 18 bits, lo the rest to single."""
    rows = []
    for j in range(64):
        up = mp.mpf(2) ** (mp.mpf(j) / 64)
        down = mp.mpf(2) ** (-mp.mpf(j) / 64)
        hi_up = truncate_bits(up, 18)
        hi_down = truncate_bits(down, 18)
        rows.append((single(down - hi_down), single(up - hi_up), float(hi_down), float(hi_up)))
    return rows


def special_table():
    """(hi, lo) doubles: hi = 2^(j/64) to the nearest double, lo the rest, j = 0..64."""
    rows = []
    for j in range(65):
        v = mp.mpf(2) ** (mp.mpf(j) / 64)
        hi = double(v)
        rows.append((hi, double(v - hi)))
    return rows


# ---- the fitted cubic tables ------------------------------------------------------------

def remez(f, weight, lo, hi, powers, grid=240, rounds=8):
    """Coefficients of sum c_i r^powers[i] minimising max |weight(r) (f(r) - p(r))| on [lo, hi]."""
    n = len(powers)
    pts = [(lo + hi) / 2 - (hi - lo) / 2 * mp.cos(mp.pi * i / n) for i in range(n + 1)]
    xs = [lo + (hi - lo) * i / grid for i in range(grid + 1)]
    fx = [f(x) for x in xs]
    wx = [weight(x) for x in xs]
    coef = None
    for _ in range(rounds):
        a = mp.matrix(n + 1, n + 1)
        b = mp.matrix(n + 1, 1)
        for i, x in enumerate(pts):
            for k, p in enumerate(powers):
                a[i, k] = x ** p
            a[i, n] = (-1) ** i / weight(x)
            b[i] = f(x)
        sol = mp.lu_solve(a, b)
        coef = [sol[k] for k in range(n)]
        err = [w * (v - sum(c * x ** p for c, p in zip(coef, powers))) for x, v, w in zip(xs, fx, wx)]
        ext = [0] + [i for i in range(1, grid) if (err[i] - err[i - 1]) * (err[i + 1] - err[i]) <= 0] + [grid]
        chosen = []
        for i in ext:
            if chosen and mp.sign(err[i]) == mp.sign(err[chosen[-1]]):
                if abs(err[i]) > abs(err[chosen[-1]]):
                    chosen[-1] = i
            else:
                chosen.append(i)
        while len(chosen) > n + 1:
            chosen.pop(0 if abs(err[chosen[0]]) < abs(err[chosen[-1]]) else -1)
        if len(chosen) < n + 1:
            break
        pts = [xs[i] for i in chosen]
    return coef


LN2 = mp.log(2)
HALF_STEP = LN2 / 32  # r lies within half a step of ln 2/16 around x_j


def cubic_row(j, main, other, subtract_argument):
    """(c0, c1, c2, c3) with (c0 + 2 c2) + c1 r + c2 r^2 + c3 r^3 ~ main(x_j + r), or, when
    subtract_argument, c0 + c1 r + c2 r^2 + c3 r^3 ~ main(x_j + r) - (x_j + r)."""
    xj = j * LN2 / 16
    lo = mp.mpf(0) if j == 0 else -HALF_STEP
    hi = HALF_STEP
    weight = lambda r: 1 / main(xj + r) if xj + r != 0 else mp.mpf(1)
    if subtract_argument:
        if j == 0:
            # sinh(r) - r is odd: fit r (c1 + c2 r + c3 r^2) so that the relative error stays
            # bounded as r goes to 0; c0 is 0.
            g = lambda r: (mp.sinh(r) - r) / r if r != 0 else mp.mpf(0)
            c = remez(g, lambda r: r / mp.sinh(r) if r != 0 else mp.mpf(1), mp.mpf(HALF_STEP) / 400,
                      hi, [0, 1, 2])
            return (0.0, single(c[0]), single(c[1]), single(c[2]))
        c = remez(lambda r: main(xj + r) - (xj + r), weight, lo, hi, [0, 1, 2, 3])
        return (single(c[0]), single(c[1]), single(c[2]), single(c[3]))
    c = remez(lambda r: main(xj + r), weight, lo, hi, [0, 1, 2, 3])
    c2 = single(c[2])
    return (single(c[0] - 2 * mp.mpf(c2)), single(c[1]), c2, single(c[3]))


def cosh_cubic_table():
    with mp.workprec(80):
        return [cubic_row(j, mp.cosh, mp.sinh, False) for j in range(256)]


def sinh_cubic_table():
    with mp.workprec(80):
        return [cubic_row(j, mp.sinh, mp.cosh, j < 32) for j in range(256)]


# ---- output -----------------------------------------------------------------------------

def literal(v, suffix):
    if v == 0:
        return '0.0' + suffix
    mant, exp = float.hex(v).split('p')
    if '.' in mant:
        mant = mant.rstrip('0').rstrip('.')
    return f'{mant}p{exp}{suffix}'


def emit(name, ctype, rows, comment):
    suffix = 'f' if ctype == 'float' else ''
    out = [f'// {comment}', f'alignas(16) const {ctype} {name}[{len(rows)}][{len(rows[0])}] = {{']
    out += ['    {' + ', '.join(literal(v, suffix) for v in row) + '},' for row in rows]
    out.append('};')
    return '\n'.join(out) + '\n'


def render():
    return '\n'.join([
        '// Generated by signal/tools/gen_hyperbolic_tables.py; edit the generator, not this file.',
        '',
        '#include "signal/vecmath/HyperbolicTables.h"',
        '',
        'namespace simd {',
        '',
        emit('hyperbolicPairs', 'float', exponent_pairs(),
             '(2^(j/64), 2^(-j/64)), each the nearest single'),
        emit('coshSplit', 'float', split_table(),
             '(lo-, lo+, hi-, hi+): hi = 2^(+-j/64) truncated to 18 bits, lo the rest'),
        emit('hyperbolicSpecial', 'double', special_table(),
             '(hi, lo): hi + lo = 2^(j/64), j = 0..64'),
        emit('coshCubic', 'float', cosh_cubic_table(),
             '(c0, c1, c2, c3): (c0 + 2 c2) + c1 r + c2 r^2 + c3 r^3 ~ cosh(j ln2/16 + r), fitted'),
        emit('sinhCubic', 'float', sinh_cubic_table(),
             '(c0, c1, c2, c3) ~ sinh(j ln2/16 + r) as for cosh; rows below 32 fit sinh - argument'),
        '} // namespace simd',
        '',
    ])


def main(argv):
    check = len(argv) == 3 and argv[1] == '--check'
    if len(argv) != 2 and not check:
        print('usage: gen_hyperbolic_tables.py [--check] OUT', file=sys.stderr)
        return 2
    text = render()
    if check:
        with open(argv[-1], encoding='utf-8') as f:
            if f.read() != text:
                print(f'{argv[-1]} differs from its generator', file=sys.stderr)
                return 1
        return 0
    with open(argv[-1], 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

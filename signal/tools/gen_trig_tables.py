#!/usr/bin/python3
"""Generates signal/vecmath/TrigTables.cpp, the constant tables of the cosine, sine and tangent.

Run by hand after changing a rule; the output is committed. A test runs this again and compares;
the default test run does so only when this file or the table differs from the digest recorded
after the last comparison (table_digest.py, which says how to record a new one).

    /usr/bin/python3 signal/tools/gen_trig_tables.py signal/vecmath/TrigTables.cpp
    /usr/bin/python3 signal/tools/gen_trig_tables.py --check signal/vecmath/TrigTables.cpp
    /usr/bin/python3 signal/tools/gen_trig_tables.py --reduction-reference   (rows of TrigAccurate_test.cpp)

Every value is written as its IEEE bit pattern, so the table is exactly what the rule gives,
independent of how a compiler parses decimal literals.
"""

import struct
import sys

import mpmath
from mpmath import mp, mpf

mp.prec = 1600


def rounded(x, bits):
    """x rounded to nearest with the given number of significant bits (ties to even)."""
    with mp.workprec(bits):
        return +x


def dbits(x):
    return struct.unpack("<Q", struct.pack("<d", float(rounded(x, 53))))[0]


def fbits(x):
    v = rounded(x, 24)
    return struct.unpack("<I", struct.pack("<f", float(v)))[0]


NEG_ZERO = 0x8000000000000000


def four_over_pi_bits():
    """W[0] = 0; W[k] = g_k * 2^(176 - 25(k-1)), g_k the k-th 25-bit group of 4/pi from its units bit."""
    fop = 4 / mp.pi
    words = [0]
    for k in range(1, 50):
        g = int(mpmath.floor(fop * mpf(2) ** (25 * k - 1))) % (1 << 25)
        words.append(dbits(mpf(g) * mpf(2) ** (176 - 25 * (k - 1))))
    return words


def pi32_table():
    """(c, s, s', b) for j*pi/32: b the signed power of two nearest |cos|, c = cos - b, s' the low part of sin."""
    b_by_j = []
    for j in range(64):
        if j <= 7 or j >= 57:
            b = mpf(1)
        elif j <= 12 or j >= 52:
            b = mpf(1) / 2
        elif j <= 14 or j >= 50:
            b = mpf(1) / 4
        elif j == 15 or j == 49:
            b = mpf(1) / 8
        elif j == 16 or j == 48:
            b = None  # -0.0
        elif j == 17 or j == 47:
            b = -mpf(1) / 8
        elif j <= 19 or j >= 45:
            b = -mpf(1) / 4
        elif j <= 24 or j >= 40:
            b = -mpf(1) / 2
        else:
            b = -mpf(1)
        b_by_j.append(b)
    rows = []
    for j in range(64):
        angle = j * mp.pi / 32
        b = b_by_j[j]
        if j in (0, 16, 32):
            c = 0
        elif j == 48:
            c = NEG_ZERO
        else:
            c = dbits(mpmath.cos(angle) - b)
        sin = mpmath.sin(angle)
        if j in (0, 32):
            s, s_low = 0, 0
        else:
            s_value = rounded(sin, 53)
            s = dbits(s_value)
            s_low = dbits(rounded(sin - s_value, 24)) if sin != s_value else 0
        rows.append((c, s, s_low, NEG_ZERO if b is None else dbits(b)))
    return rows


def cos64_table():
    """(cos, sin) of j*pi/32, correctly rounded, exact at the multiples of pi/2."""
    exact = {0: (dbits(1), 0), 16: (NEG_ZERO, dbits(1)), 32: (dbits(-1), 0), 48: (NEG_ZERO, dbits(-1))}
    rows = []
    for j in range(64):
        if j in exact:
            rows.append(exact[j])
        else:
            angle = j * mp.pi / 32
            rows.append((dbits(mpmath.cos(angle)), dbits(mpmath.sin(angle))))
    return rows


def inv_two_pi_bits():
    """Record E: floor(2^(E-54) / (2 pi)) mod 2^96 as three 32-bit words, most significant first."""
    rows = []
    for e in range(256):
        if e < 54:
            rows.append((0, 0, 0))
            continue
        v = int(mpmath.floor(mpf(2) ** (e - 54) / (2 * mp.pi))) % (1 << 96)
        rows.append(((v >> 64) & 0xFFFFFFFF, (v >> 32) & 0xFFFFFFFF, v & 0xFFFFFFFF))
    return rows


def sincos256_table():
    """(cos - F, sin, sin low part, F) as floats for 2*pi*i/256, F the signed power of two near cos."""
    rows = []
    for i in range(256):
        angle = 2 * mp.pi * i / 256
        cos = mpmath.cos(angle)
        sin = mpmath.sin(angle)
        if i in (64, 192):
            cos, f = mpf(0), mpf(0)
        elif i in (32, 96, 160, 224):
            f = mpf(1) if cos > 0 else mpf(-1)
        else:
            k = int(mpmath.nint(mpmath.log(abs(cos), 2)))
            f = mpf(2) ** k * (1 if cos > 0 else -1)
        if i in (0, 128):
            sin = mpf(0)
        if i in (0, 128):
            w0 = 0
        else:
            w0 = fbits(cos - f)
        w1_value = rounded(sin, 24)
        w2 = fbits(sin - w1_value)
        rows.append((w0, fbits(w1_value), w2, fbits(f)))
    return rows


ORDER = 16  # Taylor terms h^0 .. h^15


def series_mul(a, b):
    out = [mpf(0)] * ORDER
    for i, x in enumerate(a):
        if x == 0:
            continue
        for k in range(ORDER - i):
            out[i + k] += x * b[k]
    return out


def series_div(a, b):
    out = [mpf(0)] * ORDER
    for n in range(ORDER):
        acc = a[n] - sum(out[k] * b[n - k] for k in range(n))
        out[n] = acc / b[0]
    return out


def tan_series_at(c):
    """Taylor coefficients of tan(c + h) in h."""
    sin_h = [mpf(0)] * ORDER
    cos_h = [mpf(0)] * ORDER
    for n in range(ORDER):
        f = mpmath.factorial(n)
        if n % 2:
            sin_h[n] = mpf((-1) ** (n // 2)) / f
        else:
            cos_h[n] = mpf((-1) ** (n // 2)) / f
    sc, cc = mpmath.sin(c), mpmath.cos(c)
    num = [sc * ch + cc * sh for ch, sh in zip(cos_h, sin_h)]
    den = [cc * ch - sc * sh for ch, sh in zip(cos_h, sin_h)]
    return series_div(num, den)


def pole_series_at(d):
    """Taylor coefficients in h of F(d + h), F(u) = 1/u - cot u = tan(u + pi/2) + 1/u."""
    terms = 260
    a = []  # F(u) = sum a_k u^(2k-1)
    for k in range(1, terms):
        a.append((mpf(2) ** (2 * k) * abs(mpmath.bernoulli(2 * k)) / mpmath.factorial(2 * k), 2 * k - 1))
    out = [mpf(0)] * ORDER
    for coeff, power in a:
        for n in range(min(ORDER, power + 1)):
            out[n] += coeff * mpmath.binomial(power, n) * (d ** (power - n) if power - n else 1)
    return out


# Where each Taylor coefficient h^n (n = 2..15) sits in an entry.
COEFF_POSITION = {2: 3, 3: 5, 4: 7, 5: 9, 6: 11, 7: 13, 8: 0, 9: 1, 10: 2, 11: 4, 12: 6, 13: 8, 14: 10, 15: 12}
POLE_MASK = 0xFFFFFFF800000000


def tan_interval_table():
    rows = []
    for j in range(32):
        c = j * mp.pi / 32
        pole = 9 <= j <= 23
        coeffs = pole_series_at(c - mp.pi / 2) if pole else tan_series_at(c)
        row = [0] * 20
        t = coeffs[0]
        if j in (0, 16):
            t = mpf(0)
        t_hi = rounded(t, 53)
        row[14] = dbits(t_hi)
        row[15] = dbits(t - t_hi) if t != t_hi else 0
        d = coeffs[1]
        whole = mpf(2) if j in (8, 24) else mpmath.floor(d)
        row[16] = dbits(whole)
        row[17] = dbits(d - whole) if d != whole else 0
        for n, pos in COEFF_POSITION.items():
            value = coeffs[n]
            if not pole and j in (0,) and n % 2 == 0:
                value = mpf(0)
            if pole and j == 16 and n % 2 == 0:
                value = mpf(0)
            row[pos] = dbits(value) if abs(value) > mpf(2) ** -1000 else 0
        row[18] = dbits(1) if pole else 0
        row[19] = POLE_MASK if pole else 0
        rows.append(row)
    return rows


def fmt_rows(rows, width):
    lines = []
    for row in rows:
        cells = ", ".join(("0x%0*X" % (width, v)) for v in row)
        lines.append("    {" + cells + "},")
    return "\n".join(lines)


def generate():
    w = four_over_pi_bits()
    out = []
    out.append("// Generated by signal/tools/gen_trig_tables.py; do not edit. Values are IEEE bit patterns.")
    out.append('#include "signal/vecmath/TrigTables.h"')
    out.append("")
    out.append("namespace simd {")
    out.append("")
    out.append("// 4/pi in 25-bit groups, each scaled to its place in 2^200 * 4/pi; entry 0 is 0.")
    out.append("const std::uint64_t simdFourOverPiBits[50] = {")
    for i in range(0, 50, 4):
        out.append("    " + ", ".join("0x%016X" % v for v in w[i:i + 4]) + ",")
    out.append("};")
    out.append("")
    out.append("// j*pi/32: (cos - b, sin, low 24 bits of sin's rest, b), b the signed power of two nearest cos.")
    out.append("alignas(32) const std::uint64_t simdPi32Table[64][4] = {")
    out.append(fmt_rows(pi32_table(), 16))
    out.append("};")
    out.append("")
    out.append("// (cos, sin) of j*pi/32, correctly rounded.")
    out.append("alignas(32) const std::uint64_t simdCos64Table[64][2] = {")
    out.append(fmt_rows(cos64_table(), 16))
    out.append("};")
    out.append("")
    out.append("// Record E: the 96 bits of 1/(2 pi) from fraction bit E - 150, most significant word first.")
    out.append("const std::uint32_t simdInvTwoPiBits[256][3] = {")
    out.append(fmt_rows(inv_two_pi_bits(), 8))
    out.append("};")
    out.append("")
    out.append("// 2*pi*i/256: (cos - F, sin, sin's low part, F) as floats, F the signed power of two near cos.")
    out.append("alignas(32) const std::uint32_t simdSinCos256Table[256][4] = {")
    out.append(fmt_rows(sincos256_table(), 8))
    out.append("};")
    out.append("")
    out.append("// Taylor expansions of tan (j = 0..8, 24..31) or of tan x + 1/(x - pi/2) (j = 9..23) about j*pi/32;")
    out.append("// see TrigTables.h for the positions.")
    out.append("alignas(32) const std::uint64_t simdTanIntervalTable[32][20] = {")
    out.append(fmt_rows(tan_interval_table(), 16))
    out.append("};")
    out.append("")
    out.append("} // namespace simd")
    return "\n".join(out) + "\n"


REDUCTION_ARGUMENTS = [
    "0x1p17", "-0x1p17", "0x1.8p17", "12800.0", "0x1.fffffep22", "0x1p23", "0x1.921fb6p24", "0x1.fffffffffffffp29",
    "0x1p30", "1e9", "-1e9", "1e10", "0x1.fffffep127", "1e22", "0x1p60", "1e100", "1e200", "1e300", "-1e300",
    "0x1.fffffffffffffp1023",
]


def reduction_reference():
    """x, the quadrant round(2x/pi) mod 4 and x - quadrant pi/2 as a double pair, for the test."""
    for text in REDUCTION_ARGUMENTS:
        x = mpf(float.fromhex(text)) if text.startswith(("0x", "-0x")) else mpf(float(text))
        k = mpmath.nint(x * 2 / mp.pi)
        rem = x - k * mp.pi / 2
        hi = rounded(rem, 53)
        lo = rounded(rem - hi, 53)
        print("    {%s, %d, %s, %s}," % (text, int(k % 4), float(hi).hex(), float(lo).hex()))


def main():
    args = sys.argv[1:]
    if args and args[0] == "--reduction-reference":
        reduction_reference()
        return
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    text = generate()
    if check:
        with open(args[0]) as f:
            if f.read() != text:
                sys.stderr.write("%s differs from the generator's output\n" % args[0])
                sys.exit(1)
    elif args:
        with open(args[0], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()

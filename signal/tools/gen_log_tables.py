#!/usr/bin/python3
"""Writes signal/vecmath/LogTables.cpp, the constant tables of the logarithm kernels.

Every entry follows from a rule, computed with 200-bit arithmetic and rounded once. Run by
hand with Debian's python3-mpmath after a rule changes; the output is committed:
    /usr/bin/python3 signal/tools/gen_log_tables.py signal/vecmath/LogTables.cpp
A test regenerates the table and compares:  gen_log_tables.py --check FILE
"""
import struct
import sys

import mpmath as mp

mp.mp.prec = 200




def nearest_single(x):
    x = mp.mpf(x)
    if x == 0:
        return 0.0
    e = int(mp.floor(mp.log(abs(x), 2)))
    ulp = mp.mpf(2) ** (max(e, -126) - 23)
    q = x / ulp
    n = int(mp.floor(q))
    rem = q - n
    if rem > 0.5 or (rem == 0.5 and n % 2 == 1):
        n += 1
    return float(n * ulp)


def nearest_double(x):
    x = mp.mpf(x)
    if x == 0:
        return 0.0
    e = int(mp.floor(mp.log(abs(x), 2)))
    ulp = mp.mpf(2) ** (e - 52)
    q = x / ulp
    n = int(mp.floor(q))
    rem = q - n
    if rem > 0.5 or (rem == 0.5 and n % 2 == 1):
        n += 1
    return float(n * ulp)


def round_to_multiple(x, step):
    """x rounded to the nearest multiple of step (no ties occur for our values)."""
    return mp.nint(mp.mpf(x) / step) * step


def truncate_bits(x, bits):
    """x truncated toward zero to `bits` significant bits."""
    x = mp.mpf(x)
    if x == 0:
        return mp.mpf(0)
    e = int(mp.floor(mp.log(abs(x), 2)))
    step = mp.mpf(2) ** (e - bits + 1)
    q = x / step
    return (mp.floor(q) if x > 0 else mp.ceil(q)) * step


def la_table(log):
    """hi_k to a multiple of 2^-16, lo_k the rest, rcp_k = 1/(1 + k/64)."""
    rows = []
    for k in range(65):
        v = log(1 + mp.mpf(k) / 64)
        hi = round_to_multiple(v, mp.mpf(2) ** -16)
        rows.append((float(hi), nearest_single(v - hi), nearest_single(1 / (1 + mp.mpf(k) / 64)), 0.0))
    return rows


def ha_ln_table():
    """C_k = 1/(1 + k/64) to a multiple of 2^-8; -ln C_k = A_k (down to 2^-14) + B_k."""
    rows = []
    for k in range(65):
        c = round_to_multiple(1 / (1 + mp.mpf(k) / 64), mp.mpf(2) ** -8)
        v = -mp.log(c)
        a = mp.floor(v * 2 ** 14) / 2 ** 14
        rows.append((float(a), nearest_single(v - a), float(c), 0.0))
    return rows


def ha_log10_table():
    """T0_k = (111/256)/(1 + k/128) to 8 significant bits; -log10(c_k) = T2_k + T3_k."""
    rows = []
    base = mp.mpf(111) / 256
    for k in range(129):
        t0 = truncate_bits(base / (1 + mp.mpf(k) / 128), 8)
        c = t0 / base if k < 64 else 2 * t0 / base
        v = -mp.log10(c)
        t2 = truncate_bits(v, 9)
        rows.append((float(t0), float(t0), float(t2), nearest_single(v - t2)))
    return rows


def special_ln_table():
    """R_k: 1/(1 + k/64) to a multiple of 2^-11; -ln R_k = H_k (multiple of 2^-43) + L_k."""
    rows = []
    for k in range(65):
        r = round_to_multiple(1 / (1 + mp.mpf(k) / 64), mp.mpf(2) ** -11)
        v = -mp.log(r)
        h = round_to_multiple(v, mp.mpf(2) ** -43)
        rows.append((float(r), float(h), nearest_double(v - h)))
    return rows


def special_log10_table():
    """R_k: 0.43359375/(1 + k/64) to 8 significant bits; log10(0.43359375/R_k) = H_k + L_k."""
    rows = []
    base = mp.mpf(111) / 256
    for k in range(65):
        r = mp.nint(base / (1 + mp.mpf(k) / 64) * 2 ** 9) / 2 ** 9  # in (0.21, 0.44]: 8 bits
        v = mp.log10(base / r)
        h = round_to_multiple(v, mp.mpf(2) ** -42)
        rows.append((float(r), float(h), nearest_double(v - h)))
    return rows


LOG10_2_HI = mp.mpf('0.30103302001953125')  # a multiple of 2^-17
LOG10_2_LO = mp.mpf(nearest_single(mp.mpf('-3.0243536e-06')))  # the kernels' trailing part


def precise_log10_avx_table():
    """log10(0.43359375/c) - 118 log10 2 for c = 111..222, as -126 (hi + lo) + log10(111/c)
    with the two parts of log10 2 the kernel multiplies the exponent by, so that the exponent
    terms cancel exactly near x = 1. P_hi is a multiple of 2^-17, so E * LOG10_2_HI + P_hi
    stays exact."""
    rows = []
    for c in range(111, 223):
        tail = mp.log10(mp.mpf(111) / c)
        total = -126 * (LOG10_2_HI + LOG10_2_LO) + tail
        hi = -126 * LOG10_2_HI + round_to_multiple(tail, mp.mpf(2) ** -17)
        rows.append((float(hi), nearest_single(total - hi)))
    return rows


def float_literal(v):
    if v == 0:
        return '-0.0f' if struct.pack('<d', v)[7] & 0x80 else '0.0f'
    h = float.hex(v)  # exact: every value here is a single
    mant, exp = h.split('p')
    mant = mant.rstrip('0').rstrip('.') if '.' in mant else mant
    return f'{mant}p{exp}f'


def double_literal(v):
    if v == 0:
        return '0.0'
    mant, exp = float.hex(v).split('p')
    mant = mant.rstrip('0').rstrip('.') if '.' in mant else mant
    return f'{mant}p{exp}'


def emit(name, ctype, rows, literal, comment):
    width = len(rows[0])
    out = [f'// {comment}',
           f'alignas(16) const {ctype} {name}[{len(rows)}][{width}] = {{']
    for row in rows:
        out.append('    {' + ', '.join(literal(v) for v in row) + '},')
    out.append('};')
    return '\n'.join(out) + '\n'


def render():
    parts = ['// Generated by signal/tools/gen_log_tables.py; edit the generator, not this file.',
             '',
             '#include "signal/vecmath/LogTables.h"',
             '',
             'namespace simd {',
             '']
    parts.append(emit('lnTable', 'float', la_table(mp.log), float_literal,
                      '(hi, lo, 1/(1 + k/64), 0): hi + lo = ln(1 + k/64), hi a multiple of 2^-16'))
    parts.append('')
    parts.append(emit('log10Table', 'float', la_table(mp.log10), float_literal,
                      '(hi, lo, 1/(1 + k/64), 0): hi + lo = log10(1 + k/64), hi a multiple of 2^-16'))
    parts.append('')
    parts.append(emit('lnPreciseTable', 'float', ha_ln_table(), float_literal,
                      '(A, B, C, 0): C ~ 1/(1 + k/64) in steps of 2^-8, A + B = -ln C'))
    parts.append('')
    parts.append(emit('log10PreciseTable', 'float', ha_log10_table(), float_literal,
                      '(T0, T0, T2, T3): T0 ~ (111/256)/(1 + k/128), T2 + T3 = -log10(c_k)'))
    parts.append('')
    parts.append(emit('lnSpecialTable', 'double', special_ln_table(), double_literal,
                      '(R, H, L): R ~ 1/(1 + k/64) in steps of 2^-11, H + L = -ln R'))
    parts.append('')
    parts.append(emit('log10SpecialTable', 'double', special_log10_table(), double_literal,
                      '(R, H, L): R ~ 0.43359375/(1 + k/64), 8 bits, H + L = log10(0.43359375/R)'))
    parts.append('')
    parts.append(emit('log10PreciseAvxTable', 'float', precise_log10_avx_table(), float_literal,
                      '(P_hi, P_lo) for c = 111..222: log10(0.43359375/c) - 118 log10(2)'))
    parts.append('')
    parts.append('} // namespace simd')
    return '\n'.join(parts) + '\n'


def main(argv):
    check = len(argv) == 3 and argv[1] == '--check'
    if len(argv) != 2 and not check:
        print('usage: gen_log_tables.py [--check] OUT', file=sys.stderr)
        return 2
    text = render()
    path = argv[-1]
    if check:
        with open(path, encoding='utf-8') as f:
            if f.read() != text:
                print(f'{path} differs from its generator', file=sys.stderr)
                return 1
        return 0
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Checks the half-band filters' frequency responses against scipy.

Runs the program given as the argument, which prints impulse responses at the full rate, and
compares each response's spectrum with scipy.signal.freqz of 0.5 × (A(z²) + z⁻¹ B(z²)), each path
the product of the allpass sections (a + z⁻²) / (1 + a z⁻²) built here from the coefficient
tables. The upsampler's response is that of zero stuffing followed by A(z²) + z⁻¹ B(z²): its
spectrum is twice the lowpass's, which keeps a constant at unity. Also checks unity gain at 0 Hz
and the attenuation at 0.3 of the rate relative to it. Exits 1 on a mismatch.
"""
import subprocess
import sys

import numpy as np
from scipy import signal

POLYPHASE_DOWN = ([0.0771150813, 0.482070625, 0.796820462, 0.941251457],
                  [0.265968531, 0.665104151, 0.88410151, 0.982005417])
POLYPHASE_UP = ([0.120732121, 0.663202047], [0.390362173, 0.890786827])
LOWPASS = ([0.0366815031, 0.274631768, 0.561098993, 0.769741833, 0.89226079, 0.962094545],
           [0.136547625, 0.423138618, 0.677540064, 0.839889646, 0.931541979, 0.987816393])

# name: (path coefficients, rate factor of the response, least attenuation at 0.3 of the rate in dB)
CASES = {
    "polyphase-down": (POLYPHASE_DOWN, 1, 60),
    "polyphase-up": (POLYPHASE_UP, 2, 40),
    "lowpass": (LOWPASS, 1, 90),
}


def path(coefficients):
    """Numerator and denominator of a chain of (a + z⁻²) / (1 + a z⁻²) sections."""
    b, a = np.array([1.0]), np.array([1.0])
    for c in coefficients:
        b = np.convolve(b, [c, 0.0, 1.0])
        a = np.convolve(a, [1.0, 0.0, c])
    return b, a


def response(coefficients, gain, w):
    (ba, aa), (bb, ab) = path(coefficients[0]), path(coefficients[1])
    _, ha = signal.freqz(ba, aa, worN=w)
    _, hb = signal.freqz(bb, ab, worN=w)
    return gain * (ha + np.exp(-1j * w) * hb)


def main():
    output = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    measured = {line.split()[0]: np.array([float(v) for v in line.split()[1:]]) for line in output.splitlines()}
    failed = False
    for name, (coefficients, factor, stopband) in CASES.items():
        h = measured[name]
        w = np.linspace(0, np.pi, 512)
        spectrum = np.array([np.sum(h * np.exp(-1j * x * np.arange(len(h)))) for x in w])
        expected = response(coefficients, 0.5 * factor, w)
        error = np.max(np.abs(spectrum - expected))
        dc = abs(spectrum[0]) / factor
        at03 = abs(np.sum(h * np.exp(-1j * 2 * np.pi * 0.3 * np.arange(len(h)))))
        attenuation = -20 * np.log10(at03 / factor)
        ok = error < 1e-4 and abs(dc - 1) < 1e-4 and attenuation > stopband
        failed |= not ok
        print(f"{name}: largest deviation {error:.2e}, gain at 0 Hz {dc:.6f}, "
              f"at 0.3 of the rate {-attenuation:.1f} dB: {'ok' if ok else 'FAILED'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

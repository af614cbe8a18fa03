#!/usr/bin/env python3
"""Writes aerobatic.csv beside this script: 90 s of flight for simstandin.exe --csv.

Pitch and bank both move all the time (turbulence-like swings of three periods
that never line up), with manoeuvres on top: two full aileron rolls to the right
and one to the left, a pull-up, and a knife-edge pass at 120 degrees of bank.
Samples every 0.1 s; the stand-in draws a straight line between two samples, so
the attitude it serves is new at every poll. Run it again after changing it and
commit both files: the bench reads the CSV.
"""
import math
import os

SECONDS = 90.0
STEP = 0.1


def smoothstep(x):
    x = min(max(x, 0.0), 1.0)
    return x * x * (3.0 - 2.0 * x)


def bump(t, start, length):
    """0 outside [start, start + length], rising to 1 in its middle and back."""
    if not start <= t <= start + length:
        return 0.0
    return math.sin(math.pi * (t - start) / length) ** 2


def wave(t, terms):
    return sum(a * math.sin(2.0 * math.pi * t / period + phase) for a, period, phase in terms)


def attitude(t):
    pitch = wave(t, [(6.0, 13.0, 0.0), (4.0, 4.3, 0.7), (2.5, 1.9, 0.3)])
    pitch += 35.0 * bump(t, 38.0, 9.0)  # pull-up
    pitch -= 12.0 * bump(t, 47.0, 5.0)  # and down again
    bank = wave(t, [(30.0, 11.0, 0.4), (12.0, 3.7, 1.1), (4.0, 1.3, 2.0)])
    bank += 360.0 * smoothstep((t - 15.0) / 5.0)  # roll right
    bank -= 360.0 * smoothstep((t - 29.0) / 3.5)  # roll left
    bank += 95.0 * bump(t, 55.0, 10.0)  # knife edge
    bank += 360.0 * smoothstep((t - 71.0) / 7.0)  # slow roll right
    bank = (bank + 180.0) % 360.0 - 180.0
    return pitch, bank


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rows = []
    for i in range(int(round(SECONDS / STEP)) + 1):
        t = i * STEP
        pitch, bank = attitude(t)
        rows.append((round(t, 1), round(pitch, 3), round(bank, 3)))
    for a, b in zip(rows, rows[1:]):
        # Both angles move between every two samples, the wrap taken the short way.
        dp = b[1] - a[1]
        db = (b[2] - a[2] + 180.0) % 360.0 - 180.0
        assert abs(dp) >= 0.001 and abs(db) >= 0.001, (a, b)
        assert abs(db) < 90.0, (a, b)
    with open(os.path.join(here, "aerobatic.csv"), "w", newline="\n") as out:
        out.write("# 90 s of flight for simstandin.exe --csv, written by make_flight.py\n")
        out.write("time_seconds,pitch_degrees,bank_degrees\n")
        for t, pitch, bank in rows:
            out.write(f"{t:.1f},{pitch:.3f},{bank:.3f}\n")


if __name__ == "__main__":
    main()

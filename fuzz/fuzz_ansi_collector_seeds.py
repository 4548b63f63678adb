#!/usr/bin/env python3
"""Writes seed inputs for the terminal fuzz targets (fuzz_ansi_collector,
fuzz_vt100_state_machine) into the folder given: a screen-size byte, then
line bytes; the recorded streams of tests/term/streams (vttest's screens,
a shell, an editor, top) and short sequences of every kind the terminals
act on."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STREAMS = os.path.join(HERE, "..", "tests", "term", "streams")

SEQUENCES = [
    b"\x1b[2;5HX\x1b[6n\x1b[1;34m\x1b[0m\x1b[s\x1b[u\x1b[2J\x1b[K",
    b"\x1b[5A\x1b[3B\x1b[9C\x1b[2D\x1b[2E\x1b[F\x1b[@\x1b[L\x1b[M\x1b[P\x1b[S\x1b[T\x1b[Z",
    b"\x1bY%+\x1bZ\x1bA\x1bB\x1bC\x1bD\x1bH\x1bI\x1bJ\x1bK",
    b"\x1b(0lqqk\x1b(B\x1b)0\x0elq\x0f\x1b(A#\x1b#8\x1b7\x1b8\x1bD\x1bM\x1bE\x1bH\x1bc",
    b"\x1b[?1h\x1b[?3h\x1b[?5h\x1b[?6h\x1b[?7h\x1b[?25l\x1b[4h\x1b[20h\x1b[3g\x1b[g\x1b[c\x1bZ\x1b=\x1b>",
    b"\x1b[2;20r\x1b[24;1H\n\n\x1bM\x1b[1;7;44m\x1b[1;2;3;4;5;6;7;8;9;10;11m\x1b[99999999999H",
]


def main(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = list(SEQUENCES)
    if os.path.isdir(STREAMS):
        for session in sorted(os.listdir(STREAMS)):
            data = b"".join(open(os.path.join(STREAMS, session, name), "rb").read()
                            for name in sorted(os.listdir(os.path.join(STREAMS, session))))
            seeds.append(data[:4096])
    for i, seed in enumerate(seeds):
        with open(os.path.join(folder, "seed-%02d" % i), "wb") as f:
            f.write(bytes([23 + i]) + seed)


if __name__ == "__main__":
    main(sys.argv[1])

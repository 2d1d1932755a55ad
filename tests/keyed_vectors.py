#!/usr/bin/env python3
"""Second, independent transcription of the veltrane engine and its keyed start.

Prints the keyed digest table that tests/keyed_test.cpp holds, plus the state
values the C++ tests check. With --check FILE it instead verifies that every
row it computes appears in FILE (the C++ test source), so the two
transcriptions cannot drift apart unnoticed.
"""

import re
import sys


class Engine:
    def __init__(self):
        self.perm = [0] * 256
        self.advance = 0
        self.drift = 0
        self.churn = 0
        self.last_input = 0
        self.last_output = 0
        # Diagnostics of the last keyed start: (limit, tries, u before the
        # forced reduction, result) for every draw that was forced.
        self.forced = []

    def start_unkeyed(self):
        for i in range(256):
            self.perm[i] = 255 - i
        self.advance = 1
        self.drift = 3
        self.churn = 5
        self.last_input = 7
        self.last_output = 11

    def key_draw(self, limit, key, key_length, key_sum, key_pos):
        """Returns (u, key_sum, key_pos)."""
        if limit == 0:
            return 0, key_sum, key_pos
        mask = 1
        while mask < limit:
            mask = 2 * mask + 1
        tries = 0
        while True:
            key_sum = (self.perm[key_sum] + key[key_pos]) % 256
            key_pos = key_pos + 1
            if key_pos >= key_length:
                key_pos = 0
                key_sum = (key_sum + key_length) % 256
            u = key_sum & mask
            tries = tries + 1
            if tries > 11:
                raw = u
                u = u % limit
                self.forced.append((limit, tries, raw, u))
            if u <= limit:
                break
        return u, key_sum, key_pos

    def start_keyed(self, key, key_length):
        self.forced = []
        if key_length < 1:
            self.start_unkeyed()
            return
        for i in range(256):
            self.perm[i] = i
        key_sum = 0
        key_pos = 0
        for i in range(255, -1, -1):
            j, key_sum, key_pos = self.key_draw(i, key, key_length, key_sum, key_pos)
            self.perm[i], self.perm[j] = self.perm[j], self.perm[i]
        self.advance = self.perm[1]
        self.drift = self.perm[3]
        self.churn = self.perm[5]
        self.last_input = self.perm[7]
        self.last_output = self.perm[key_sum]
        key_sum = 0
        key_pos = 0

    def step(self, inp):
        p = self.perm
        a = self.advance
        self.advance = (a + 1) % 256
        self.drift = (self.drift + p[a]) % 256
        t = p[self.last_output]
        p[self.last_output] = p[self.drift]
        p[self.drift] = p[self.last_input]
        p[self.last_input] = p[self.advance]
        p[self.advance] = t
        self.churn = (self.churn + p[t]) % 256
        x = p[(p[self.drift] + p[self.advance]) % 256]
        y = p[p[(p[self.last_input] + p[self.last_output] + p[self.churn]) % 256]]
        out = inp ^ x ^ y
        self.last_output = out
        self.last_input = inp
        return out

    def finish(self, length):
        for v in range(255, -1, -1):
            self.step(v)
        return bytes(self.step(0) for _ in range(length))


def make_engine(key=None):
    """Construction: no key or length 0 selects the unkeyed start."""
    e = Engine()
    if key is None or len(key) == 0:
        e.start_unkeyed()
    else:
        e.start_keyed(key, len(key))
    return e


def digest(data, key=None):
    e = make_engine(key)
    for b in data:
        e.step(b)
    return e.finish(32)


def hexs(b):
    return b.hex().upper()


UNKEYED_VECTORS = [
    (b"", "C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F"),
    (b"abc", "4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32"),
    (b"a", "8B3763C9E423995743A702A37CC4A82C9771C7AC04FE44990D2CF64A31171540"),
    (bytes(range(256)), "838F2AC14BEDEF89C7C6314B0E9A40CCB6B946E2713753DDF353BD5B61D61636"),
    (b"\x00", "1D16EEA36703A0C4FEC7942FC83C63088BCCDE1FFCB2DF96B42FE9CB08107415"),
]


def self_check():
    ok = True
    for data, want in UNKEYED_VECTORS:
        got = hexs(digest(data))
        if got != want:
            print(f"unkeyed self-check FAILED for {data[:8]!r}: {got}", file=sys.stderr)
            ok = False
    e = make_engine()
    outs = bytes(e.step(0) for _ in range(8))
    if hexs(outs) != "F9FCEF08EF0B0EE3":
        print(f"unkeyed step self-check FAILED: {hexs(outs)}", file=sys.stderr)
        ok = False
    return ok


def forced_draws(key):
    e = Engine()
    e.start_keyed(key, len(key))
    return e.forced


def text_keys(max_length):
    """Lower-case text keys, shortest first, then in alphabetical order."""
    alphabet = b"abcdefghijklmnopqrstuvwxyz"
    for n in range(1, max_length + 1):
        for idx in range(len(alphabet) ** n):
            key = bytearray()
            for _ in range(n):
                key.append(alphabet[idx % len(alphabet)])
                idx //= len(alphabet)
            yield bytes(reversed(key))


def find_forced_equal_key():
    """First text key whose shuffle has a forced draw that finds u equal to its
    limit on the twelfth try: the reduction must still map it to 0."""
    for key in text_keys(3):
        if any(raw == limit for limit, _, raw, _ in forced_draws(key)):
            return key
    return None


def find_forced_draw_from_unkeyed(limit):
    """First two-byte key whose single draw from the unkeyed start, with
    key_sum = key_pos = 0, fails eleven times and still finds u above the limit
    on the twelfth try. Returns (key, u, key_sum, key_pos, raw u)."""
    e = make_engine()
    for a in range(256):
        for b in range(256):
            key = bytes([a, b])
            e.forced = []
            u, key_sum, key_pos = e.key_draw(limit, key, len(key), 0, 0)
            if e.forced and e.forced[0][2] > limit:
                return key, u, key_sum, key_pos, e.forced[0][2]
    return None


def keyed_rows():
    """(label, key) pairs of the keyed digest table. Labels name the key as
    the C++ table does."""
    rows = [
        ("k", b"k"),
        ("key", b"key"),
        ("00", b"\x00"),
        ("FF", b"\xff"),
        ("01..FF", bytes(range(1, 256))),
        ("00 x255", bytes(255)),
        ("FF x255", b"\xff" * 255),
    ]
    equal = find_forced_equal_key()
    if equal is not None:
        rows.append((equal.decode(), equal))
    return rows


def table():
    lines = []
    for label, key in keyed_rows():
        lines.append((label, hexs(digest(b"abc", key))))
    return lines


def print_report():
    print("# keyed digests of \"abc\" (finish with 32 bytes)")
    for label, d in table():
        print(f'{{"{label}", "{d}"}}')
    e = make_engine(b"k")
    print("# state after the keyed start with key \"k\"")
    print("perm[0..15] = " + ", ".join(str(v) for v in e.perm[:16]))
    print(
        f"advance = {e.advance}, drift = {e.drift}, churn = {e.churn}, "
        f"last_input = {e.last_input}, last_output = {e.last_output}"
    )
    for label, key in keyed_rows():
        f = forced_draws(key)
        if f:
            print(f"# forced draws for key {label!r}: (limit, tries, u, result) {f}")
    u, key_sum, key_pos = make_engine().key_draw(255, b"k", 1, 10, 0)
    print(
        f"# key_draw(255) from the unkeyed start, key \"k\", key_sum = 10, key_pos = 0: "
        f"returns {u}, key_sum = {key_sum}, key_pos = {key_pos}"
    )
    key, u, key_sum, key_pos, raw = find_forced_draw_from_unkeyed(128)
    print(
        f"# key_draw(128) from the unkeyed start, key {hexs(key)}, key_sum = key_pos = 0: "
        f"u on try 12 = {raw}, returns {u}, key_sum = {key_sum}, key_pos = {key_pos}"
    )


def check(path):
    """Every computed row must appear in the given file as one brace-enclosed
    row holding the quoted label first and the quoted digest last; line
    breaks and indentation are ignored."""
    with open(path, encoding="utf-8") as f:
        text = " ".join(f.read().split())
    ok = True
    for label, d in table():
        row = r'\{ ?"' + re.escape(label) + r'",[^{}]*"' + d + r'" ?\}'
        if not re.search(row, text):
            print(f'missing from {path}: "{label}" {d}', file=sys.stderr)
            ok = False
    return ok


def main():
    if not self_check():
        return 1
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        return 0 if check(sys.argv[2]) else 1
    if len(sys.argv) != 1:
        print("usage: keyed_vectors.py [--check FILE]", file=sys.stderr)
        return 2
    print_report()
    return 0


if __name__ == "__main__":
    sys.exit(main())

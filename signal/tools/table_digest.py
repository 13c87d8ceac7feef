#!/usr/bin/python3
"""Spares the test run a table's regeneration while neither the table nor its generator changed.

A fitted table takes its generator 10 to 50 seconds to write again. After the generator has
regenerated a table and found it identical, --record keeps the SHA-256 of the generator and the
table in table-digests.txt (beside this script); the default test run then compares digests and
regenerates only when one of the two files differs from what was recorded:

    table_digest.py [--record] NAME GENERATOR TABLE -- CHECK_COMMAND...

CHECK_COMMAND is the generator's own check (it regenerates TABLE and compares). Without --record:
exits 0 when the digest matches the recorded one; otherwise runs CHECK_COMMAND and fails either way,
saying whether the table differs from its generator's output or only its digest is stale. With
--record: runs CHECK_COMMAND and, when it passes, records the digest. The full regeneration also
runs on its own in the slow tests, which catch what no digest sees: another Python or mpmath.
"""
import hashlib
import os
import subprocess
import sys

DIGESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'table-digests.txt')
HEADER = ('# SHA-256 of each fitted table with its generator, recorded by table_digest.py --record\n'
          '# after the generator regenerated the table and found it identical.\n')


def digest(generator, table):
    h = hashlib.sha256()
    for path in (generator, table):
        with open(path, 'rb') as f:
            data = f.read()
        h.update(b'%d\n' % len(data))
        h.update(data)
    return h.hexdigest()


def read_digests():
    recorded = {}
    if os.path.exists(DIGESTS):
        with open(DIGESTS, encoding='utf-8') as f:
            for line in f:
                if line.strip() and not line.startswith('#'):
                    value, name = line.split()
                    recorded[name] = value
    return recorded


def main(argv):
    record = len(argv) > 1 and argv[1] == '--record'
    args = argv[2:] if record else argv[1:]
    if '--' not in args or args.index('--') != 3 or len(args) < 5:
        print('usage: table_digest.py [--record] NAME GENERATOR TABLE -- CHECK_COMMAND...',
              file=sys.stderr)
        return 2
    name, generator, table = args[:3]
    command = args[4:]
    current = digest(generator, table)
    recorded = read_digests()
    if not record and recorded.get(name) == current:
        print(f'{name}: the table and its generator are those last regenerated and compared')
        return 0

    print(f'{name}: regenerating: ' + ' '.join(command), flush=True)
    if subprocess.run(command).returncode != 0:
        print(f'{name}: the table differs from its generator output', file=sys.stderr)
        return 1
    if not record:
        print(f'{name}: the table is its generator output, but its recorded digest is stale; record '
              f'it with\n    {argv[0]} --record ' + ' '.join(args), file=sys.stderr)
        return 1
    recorded[name] = current
    with open(DIGESTS, 'w', encoding='utf-8') as f:
        f.write(HEADER)
        for key in sorted(recorded):
            f.write(f'{recorded[key]} {key}\n')
    print(f'{name}: digest recorded in {DIGESTS}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

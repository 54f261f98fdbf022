#!/usr/bin/env python3
"""journal-tool.py: edits of ext4 images for the journal test cases, where debugfs has no command.

  changed A B                 the block numbers whose bytes differ between images A and B
  extract IMG BLOCKS OUT      the bytes of those blocks of IMG (comma-separated), in order, into OUT
  flip-commit IMG N           damages the commit block of the N-th transaction of the log (1 = first)
  flip-data IMG N             damages the first data block of the N-th transaction
  rotate IMG SHIFT            moves the log SHIFT blocks on, so that it wraps around the journal's end
  to-v1 IMG                   turns an unchecksummed journal into one with version 1 commit checksums
  fast-commit IMG             writes a fast-commit head that follows the log's last transaction

The journal's blocks are found with debugfs (stat <8>); every field is big-endian.
"""
import re
import struct
import subprocess
import sys

MAGIC = 0xC03B3998


def block_size(img):
    with open(img, 'rb') as f:
        f.seek(1024 + 0x18)
        return 1024 << struct.unpack('<I', f.read(4))[0]


def journal_map(img):
    """Physical block of each block of the journal inode, in order."""
    text = subprocess.run(['debugfs', '-R', 'stat <8>', img], capture_output=True, text=True).stdout
    mapping = {}
    for first, last, start, _ in re.findall(r'\((\d+)(?:-(\d+))?\):(\d+)(?:-(\d+))?', text):
        first, start = int(first), int(start)
        last = int(last) if last else first
        for i in range(last - first + 1):
            mapping[first + i] = start + i
    return [mapping[i] for i in range(len(mapping))]


class Journal:
    def __init__(self, img):
        self.img, self.bs, self.map = img, block_size(img), journal_map(img)
        self.f = open(img, 'r+b')
        sb = self.read(0)
        self.maxlen, self.first, self.seq, self.start = struct.unpack('>IIII', sb[0x10:0x20])
        self.compat, self.incompat = struct.unpack('>II', sb[0x24:0x2C])

    def read(self, n):
        self.f.seek(self.map[n] * self.bs)
        return bytearray(self.f.read(self.bs))

    def write(self, n, data):
        self.f.seek(self.map[n] * self.bs)
        self.f.write(data)

    def next(self, n):
        n += 1
        return self.first if n >= self.maxlen else n

    def tag_size(self):
        if self.incompat & 0x10:
            return 16
        return 8 + (4 if self.incompat & 0x2 else 0) + (2 if self.incompat & 0x8 else 0)

    def tags(self, block):
        end = self.bs - (4 if self.incompat & 0x18 else 0)
        at, count = 12, 0
        while at + self.tag_size() <= end:
            flags = struct.unpack('>H', block[at + 6:at + 8])[0]
            count += 1
            at += self.tag_size() + (0 if flags & 2 else 16)
            if flags & 8:
                break
        return count

    def transactions(self):
        """[(tid, [descriptor or revoke blocks with their data], commit block)] of the log."""
        out, n, tid, blocks = [], self.start, self.seq, []
        while True:
            b = self.read(n)
            magic, kind, seq = struct.unpack('>III', b[:12])
            if magic != MAGIC or seq != tid:
                return out
            blocks.append(n)
            if kind == 1:
                for _ in range(self.tags(b)):
                    n = self.next(n)
                    blocks.append(n)
            elif kind == 2:
                out.append((tid, blocks[:-1], n))
                tid, blocks = tid + 1, []
            n = self.next(n)


def changed(a, b):
    bs = block_size(a)
    with open(a, 'rb') as fa, open(b, 'rb') as fb:
        n = 0
        out = []
        while True:
            x, y = fa.read(bs), fb.read(bs)
            if not x:
                break
            if x != y:
                out.append(str(n))
            n += 1
    print(','.join(out))


def extract(img, blocks, out):
    bs = block_size(img)
    with open(img, 'rb') as f, open(out, 'wb') as o:
        for n in blocks.split(','):
            f.seek(int(n) * bs)
            o.write(f.read(bs))


def flip(j, n, which):
    tid, blocks, commit = j.transactions()[n - 1]
    target = commit if which == 'commit' else blocks[1]
    b = j.read(target)
    b[0x100] ^= 0x55
    j.write(target, b)


def crc32c(crc, data):
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc


def write_superblock(j, sb):
    """Writes the journal superblock back with its checksum, where the journal has one."""
    if j.incompat & 0x18:
        sb[0xFC:0x100] = bytes(4)
        sb[0xFC:0x100] = struct.pack('>I', crc32c(0xFFFFFFFF, sb[:1024]))
    j.write(0, sb)


def rotate(j, shift):
    length = j.maxlen - j.first
    log = [j.read(j.first + i) for i in range(length)]
    for i in range(length):
        j.write(j.first + (i + shift) % length, log[i])
    sb = j.read(0)
    sb[0x1C:0x20] = struct.pack('>I', j.first + (j.start - j.first + shift) % length)
    write_superblock(j, sb)


def crc32_be(crc, data):
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def to_v1(j):
    assert not (j.incompat & 0x18), 'the journal already has checksums'
    sb = j.read(0)
    sb[0x24:0x28] = struct.pack('>I', j.compat | 1)
    write_superblock(j, sb)
    for tid, blocks, commit in j.transactions():
        crc = 0xFFFFFFFF
        n = 0
        while n < len(blocks):
            b = j.read(blocks[n])
            if struct.unpack('>I', b[4:8])[0] == 1:  # a descriptor and the blocks it describes
                count = j.tags(b)
                for m in blocks[n:n + 1 + count]:
                    crc = crc32_be(crc, j.read(m))
                n += 1 + count
            else:
                n += 1
        c = j.read(commit)
        c[0x0C], c[0x0D] = 1, 4
        c[0x10:0x14] = struct.pack('>I', crc)
        j.write(commit, c)


def fast_commit(j):
    """As a volume that lost power while fast commits were in use: the journal has the feature (the
    kernel clears it at a clean unmount) and its fast-commit area opens with a head record."""
    tid = j.transactions()[-1][0] + 1
    sb = j.read(0)
    fc_blocks = struct.unpack('>I', sb[0x54:0x58])[0] or 256
    sb[0x28:0x2C] = struct.pack('>I', j.incompat | 0x20)
    write_superblock(j, sb)
    head = bytearray(j.bs)
    head[0:12] = struct.pack('<HHII', 9, 8, 0, tid)
    j.write(j.maxlen - fc_blocks, head)


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == 'changed':
        changed(*args)
    elif cmd == 'extract':
        extract(*args)
    elif cmd in ('flip-commit', 'flip-data'):
        flip(Journal(args[0]), int(args[1]), cmd[5:])
    elif cmd == 'rotate':
        rotate(Journal(args[0]), int(args[1]))
    elif cmd == 'to-v1':
        to_v1(Journal(args[0]))
    elif cmd == 'fast-commit':
        fast_commit(Journal(args[0]))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()

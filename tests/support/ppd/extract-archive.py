#!/usr/bin/env python3
"""Extracts every Nth PPD of a compressed PPD archive driver (the programs in
/usr/lib/cups/driver that Debian's PPD packages ship) in one pass over the
archive, instead of one decompression per file as its own "cat" does.

usage: extract-archive.py DRIVER STRIDE OUTDIR
"""
import base64
import importlib.machinery
import importlib.util
import json
import lzma
import os
import sys


def main():
    driver, stride, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    name = os.path.basename(driver)
    loader = importlib.machinery.SourceFileLoader("ppd_archive", driver)
    spec = importlib.util.spec_from_loader("ppd_archive", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)

    index = json.loads(lzma.decompress(base64.b64decode(module.ppds_compressed_b64)).decode("ascii"))
    archive = base64.b64decode(index.pop("ARCHIVE").encode("ascii"))
    entries = sorted(k for k, v in index.items() if isinstance(v, list) and len(v) >= 2)
    wanted = sorted((index[k][0], index[k][1], k) for n, k in enumerate(entries) if n % stride == 0)

    decompressor = lzma.LZMADecompressor()
    data = bytearray()
    base = 0  # archive offset of data[0]
    pending = archive
    for start, length, key in wanted:
        while base + len(data) < start + length and not decompressor.eof:
            data += decompressor.decompress(pending, 8 << 20)
            pending = b""
        text = bytes(data[start - base:start - base + length])
        drop = start + length - base
        del data[:drop]
        base += drop
        file = name + "_" + key.split("/", 1)[-1].replace("/", "_")
        with open(os.path.join(outdir, file), "wb") as out:
            out.write(text)


if __name__ == "__main__":
    main()

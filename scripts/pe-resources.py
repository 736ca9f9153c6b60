#!/usr/bin/env python3
"""Lists the resource types a Windows executable carries, one number a line
(3 icon, 14 icon group, 16 version, 24 manifest), read from the PE file's
resource directory.

    scripts/pe-resources.py program.exe
"""
import struct
import sys


def resource_types(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        raise ValueError("not an MZ executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    # The data directories follow the fixed part of the optional header;
    # entry 2 is the resource table.
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_size == 0:
        return []
    table = optional + optional_size
    for i in range(sections):
        name, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if va <= rsrc_rva < va + max(vsize, raw_size):
            root = raw_ptr + (rsrc_rva - va)
            break
    else:
        raise ValueError("resource table outside every section")
    named, ids = struct.unpack_from("<12xHH", data, root)
    types = []
    for j in range(named + ids):
        ident, _ = struct.unpack_from("<II", data, root + 16 + 8 * j)
        if not ident & 0x80000000:
            types.append(ident)
    return types


if __name__ == "__main__":
    for t in resource_types(sys.argv[1]):
        print(t)

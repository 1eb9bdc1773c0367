#!/usr/bin/env python3
"""Reads a Windows program's version resource (VS_VERSIONINFO), as wrestool
extracts it (wrestool -x --raw -t 16 FILE), from standard input, and prints
the fixed file and product versions and each string of its StringFileInfo
as NAME=VALUE lines."""
import struct
import sys

FIXED_SIGNATURE = 0xFEEF04BD


def Align(offset):
    return (offset + 3) & ~3


def ReadBlock(data, offset):
    """One block: (length, value length, type, key, value offset, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    return length, value_length, kind, key, Align(key_end + 2), offset + length


def Walk(data, offset, end, path, out):
    while offset < end:
        length, value_length, kind, key, value_at, block_end = ReadBlock(data, offset)
        if length == 0:
            break
        if path and path[0] == "StringFileInfo" and len(path) == 2 and kind == 1:
            text = data[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
            out.append((key, text))
            children = block_end
        else:
            children = Align(value_at + (value_length if kind == 0 else 2 * value_length))
        Walk(data, children, block_end, path + [key], out)
        offset = Align(block_end)


def main():
    data = sys.stdin.buffer.read()
    length, value_length, _, key, value_at, end = ReadBlock(data, 0)
    if key != "VS_VERSION_INFO" or value_length < 52:
        sys.exit("not a version resource")
    fixed = struct.unpack_from("<13I", data, value_at)
    if fixed[0] != FIXED_SIGNATURE:
        sys.exit("no fixed version information")
    for name, high, low in (("FILEVERSION", fixed[2], fixed[3]), ("PRODUCTVERSION", fixed[4], fixed[5])):
        print("%s=%d.%d.%d.%d" % (name, high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF))
    strings = []
    Walk(data, Align(value_at + value_length), end, [], strings)
    for name, text in strings:
        print("%s=%s" % (name, text))


main()

#!/usr/bin/env python3
"""Writes the small Windows images the version reader is tested on: a 32-bit and a 64-bit one
with a version resource, and a 64-bit one without. Run it again only to change them."""
import struct

FILE_ALIGN = 0x200
SECTION_RVA = 0x1000


def version_block(ms, ls):
    key = 'VS_VERSION_INFO\0'.encode('utf-16-le')
    fixed = struct.pack('<13I', 0xFEEF04BD, 0x10000, ms, ls, ms, ls, 0x3F, 0, 0x40004, 1, 0, 0, 0)
    header_len = 6 + len(key)
    pad = (4 - header_len % 4) % 4
    body = key + b'\0' * pad + fixed
    return struct.pack('<HHH', 6 + len(body), len(fixed), 0) + body


def resource_section(ms, ls):
    # Three directory levels (type 16, name 1, language 0x409), then the data entry and the block.
    def directory(entry_id, target):
        return struct.pack('<IIHHHH', 0, 0, 0, 0, 0, 1) + struct.pack('<II', entry_id, target)
    level1 = directory(16, 0x80000000 | 24)
    level2 = directory(1, 0x80000000 | 48)
    level3 = directory(0x409, 72)
    block = version_block(ms, ls)
    data_entry = struct.pack('<IIII', SECTION_RVA + 88, len(block), 0, 0)
    return level1 + level2 + level3 + data_entry + block


def image(machine, wide, resources):
    section = resource_section(*resources) if resources else b'\0' * 16
    raw_size = (len(section) + FILE_ALIGN - 1) // FILE_ALIGN * FILE_ALIGN
    optional_size = 240 if wide else 224
    dos = b'MZ' + b'\0' * 58 + struct.pack('<I', 0x40)
    coff = b'PE\0\0' + struct.pack('<HHIIIHH', machine, 1, 0, 0, 0, optional_size, 0x0102)
    magic = 0x20B if wide else 0x10B
    directories = [(0, 0)] * 16
    if resources:
        directories[2] = (SECTION_RVA, len(section))
    standard = struct.pack('<HBBIIIII', magic, 14, 0, 0, raw_size, 0, 0, 0)
    if wide:
        windows = struct.pack('<QIIHHHHHHIIIIHHQQQQII', 0x140000000, 0x1000, FILE_ALIGN, 6, 0, 0, 0, 6, 0, 0,
                              SECTION_RVA + 0x1000, FILE_ALIGN, 0, 2, 0, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    else:
        windows = struct.pack('<IIIIHHHHHHIIIIHHIIIIII', 0, 0x400000, 0x1000, FILE_ALIGN, 6, 0, 0, 0, 6, 0, 0,
                              SECTION_RVA + 0x1000, FILE_ALIGN, 0, 2, 0, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional = standard + windows + b''.join(struct.pack('<II', *d) for d in directories)
    assert len(optional) == optional_size, (len(optional), optional_size)
    section_header = struct.pack('<8sIIIIIIHHI', b'.rsrc', len(section), SECTION_RVA, raw_size, FILE_ALIGN, 0, 0, 0,
                                 0, 0x40000040)
    headers = dos + coff + optional + section_header
    headers += b'\0' * (FILE_ALIGN - len(headers))
    return headers + section + b'\0' * (raw_size - len(section))


with open('pe32-version.dll', 'wb') as out:
    out.write(image(0x14C, False, (0x00030001, 0x00040002)))
with open('pe64-version.dll', 'wb') as out:
    out.write(image(0x8664, True, (0x00050006, 0x00070008)))
with open('pe64-noversion.dll', 'wb') as out:
    out.write(image(0x8664, True, None))

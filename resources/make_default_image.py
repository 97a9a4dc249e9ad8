#!/usr/bin/env python3
"""Writes the default firmware image the tool carries, 230830_15_01_04.bin.

The image is ours: 65272 bytes of a fixed pattern with the version bytes
23 08 30 15 01 04 at 0x200 (major type 1). Run it again to re-create the file.
"""
import pathlib

SIZE = 65272
VERSION = bytes([0x23, 0x08, 0x30, 0x15, 0x01, 0x04])

image = bytearray((i * 7 + (i >> 8) * 13 + 0x5A) & 0xFF for i in range(SIZE))
image[0x200:0x206] = VERSION
pathlib.Path(__file__).with_name("230830_15_01_04.bin").write_bytes(bytes(image))

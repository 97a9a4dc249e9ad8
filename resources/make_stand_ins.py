#!/usr/bin/env python3
"""Writes the stand-in payload files in resources/stand-ins/.

The real filter driver, its signed catalogue and Microsoft's device console
program are not ours to ship; the package build takes them from the chip
maker's package. Until then the program carries these stand-ins, so that the
whole install / uninstall path can run on the simulated PC:

- the filter driver, 32-bit and 64-bit: minimal valid PE images whose only
  content is a version resource reading 1.0.7.0 (what the tool checks);
- the device console program, 32-bit and 64-bit: minimal PE images;
- the catalogue and the two support libraries: short marked text files.

Every stand-in carries the text MARKER, so that an installer can tell it from
a real file and refuse to put it into a real Windows. Run the script again to
re-create the files; the output is committed.
"""
import pathlib
import struct

MARKER = b"TLX508x stand-in payload: not a working file"
OUT = pathlib.Path(__file__).with_name("stand-ins")

RT_VERSION = 16
SUBDIRECTORY = 0x80000000
SECTION_RVA = 0x1000
HEADERS_SIZE = 0x200


def version_block(version, file_type, file_subtype):
    """VS_VERSIONINFO with only its fixed part (VS_FIXEDFILEINFO)."""
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    header_and_key = 6 + len(key)
    padded = (header_and_key + 3) & ~3
    major, minor, build, revision = version
    ms = major << 16 | minor
    ls = build << 16 | revision
    fixed = struct.pack(
        "<13I",
        0xFEEF04BD,  # signature
        0x00010000,  # structure version 1.0
        ms, ls,      # file version
        ms, ls,      # product version
        0x3F,        # flags mask
        0,           # flags
        0x00040004,  # VOS_NT_WINDOWS32
        file_type,
        file_subtype,
        0, 0,        # date
    )
    length = padded + len(fixed)
    block = struct.pack("<HHH", length, len(fixed), 0) + key
    block += b"\0" * (padded - len(block))
    return block + fixed


def resource_section(version, file_type, file_subtype):
    """Resource tree type 16 -> name 1 -> language 0x404 -> the version block."""
    block = version_block(version, file_type, file_subtype)

    def directory(entry_id, target):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", entry_id, target)

    tree = directory(RT_VERSION, SUBDIRECTORY | 24)
    tree += directory(1, SUBDIRECTORY | 48)
    tree += directory(0x404, 72)  # language 1028, as every payload of the program
    tree += struct.pack("<IIII", SECTION_RVA + 88, len(block), 0, 0)
    return tree + block + b"\0" * 4 + MARKER


def pe_image(version, pe64, subsystem, characteristics, file_type, file_subtype):
    rsrc = resource_section(version, file_type, file_subtype)
    raw_size = (len(rsrc) + 0x1FF) & ~0x1FF
    pe_offset = 0x40
    optional = pe_offset + 24
    optional_size = 240 if pe64 else 224
    image = bytearray(HEADERS_SIZE + raw_size)

    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, pe_offset)
    image[pe_offset:pe_offset + 4] = b"PE\0\0"
    struct.pack_into("<HH", image, pe_offset + 4, 0x8664 if pe64 else 0x014C, 1)
    struct.pack_into("<HH", image, pe_offset + 20, optional_size, characteristics)

    struct.pack_into("<H", image, optional, 0x20B if pe64 else 0x10B)
    struct.pack_into("<I", image, optional + 8, raw_size)  # initialised data
    if pe64:
        struct.pack_into("<Q", image, optional + 24, 0x140000000)
    else:
        struct.pack_into("<I", image, optional + 28, 0x400000)
    struct.pack_into("<II", image, optional + 32, 0x1000, 0x200)  # section and file alignment
    struct.pack_into("<H", image, optional + 40, 6)                # operating system 6.0
    struct.pack_into("<H", image, optional + 48, 6)                # subsystem 6.0
    struct.pack_into("<II", image, optional + 56, SECTION_RVA + 0x1000, HEADERS_SIZE)
    struct.pack_into("<H", image, optional + 68, subsystem)
    count_field = 108 if pe64 else 92
    struct.pack_into("<I", image, optional + count_field, 16)
    resource_directory = optional + count_field + 4 + 2 * 8
    struct.pack_into("<II", image, resource_directory, SECTION_RVA, len(rsrc))

    section = optional + optional_size
    image[section:section + 8] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", image, section + 8, len(rsrc), SECTION_RVA, raw_size, HEADERS_SIZE)
    struct.pack_into("<I", image, section + 36, 0x40000040)  # initialised data, readable
    image[HEADERS_SIZE:HEADERS_SIZE + len(rsrc)] = rsrc
    return bytes(image)


def driver(pe64):
    # Native subsystem, VFT_DRV / VFT2_DRV_SYSTEM, like a kernel driver file.
    return pe_image((1, 0, 7, 0), pe64, subsystem=1, characteristics=0x0022 if pe64 else 0x0102,
                    file_type=3, file_subtype=7)


def console_program(pe64):
    # Console subsystem, VFT_APP.
    return pe_image((10, 0, 0, 0), pe64, subsystem=3, characteristics=0x0022 if pe64 else 0x0102,
                    file_type=1, file_subtype=0)


def text(what):
    return MARKER + b"\r\n" + what.encode("ascii") + b"\r\n"


def main():
    OUT.mkdir(exist_ok=True)
    files = {
        "vudovezovire_i386.sys": driver(pe64=False),
        "vudovezovire_amd64.sys": driver(pe64=True),
        "devcon_i386.exe": console_program(pe64=False),
        "devcon_amd64.exe": console_program(pe64=True),
        "vudovezovire.cat": text("Catalogue of the vudovezovire filter driver package (PKCS #7 in the real package)."),
        "k9371937.DLL": text("Support library of the legacy run-a-DLL program."),
        "msvcrtd.dll": text("Debug runtime library used by k9371937.DLL."),
    }
    for name, data in files.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()

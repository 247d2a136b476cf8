"""The functions a PE image imports, read from its import table and its
delay-load import table: {dll name in lower case: {function names}}, with
imports by ordinal as "#N".  Plain Python, no tools needed."""
import struct


class PeError(Exception):
    pass


def _sections(data):
    if data[:2] != b"MZ":
        raise PeError("not an MZ image")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    machine, count, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic == 0x10B:
        directories = optional + 96
    elif magic == 0x20B:
        directories = optional + 112
    else:
        raise PeError("unknown optional header magic 0x%X" % magic)
    sections = []
    table = optional + optional_size
    for i in range(count):
        name, vsize, va, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        sections.append((va, max(vsize, raw_size), raw))
    return magic == 0x20B, directories, sections


def _reader(data, sections):
    def offset(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise PeError("address 0x%X is in no section" % rva)

    def string(rva):
        start = offset(rva)
        end = data.index(b"\0", start)
        return data[start:end].decode("ascii")

    return offset, string


def imports(path):
    data = open(path, "rb").read()
    wide, directories, sections = _sections(data)
    offset, string = _reader(data, sections)
    thunk_size, ordinal_flag = (8, 1 << 63) if wide else (4, 1 << 31)
    result = {}

    def names(thunks_rva):
        found = set()
        at = offset(thunks_rva)
        while True:
            value = int.from_bytes(data[at:at + thunk_size], "little")
            if value == 0:
                return found
            if value & ordinal_flag:
                found.add("#%d" % (value & 0xFFFF))
            else:
                found.add(string((value & 0x7FFFFFFF) + 2))
            at += thunk_size

    # The import table: 20-byte descriptors, the names' thunks first.
    import_rva = struct.unpack_from("<I", data, directories + 8)[0]
    if import_rva:
        at = offset(import_rva)
        while True:
            lookup, _, _, name, first = struct.unpack_from("<IIIII", data, at)
            if name == 0:
                break
            result.setdefault(string(name).lower(), set()).update(names(lookup or first))
            at += 20
    # The delay-load table (directory 13): 32-byte descriptors of relative addresses.
    delay_rva = struct.unpack_from("<I", data, directories + 13 * 8)[0]
    delayed = {}
    if delay_rva:
        at = offset(delay_rva)
        while True:
            attributes, name, _, _, name_table = struct.unpack_from("<IIIII", data, at)[:5]
            if name == 0:
                break
            delayed.setdefault(string(name).lower(), set()).update(names(name_table))
            at += 32
    return result, delayed


def exports(path):
    """The names a PE image exports, each with its ordinal: {name: ordinal}."""
    data = open(path, "rb").read()
    _, directories, sections = _sections(data)
    offset, string = _reader(data, sections)
    export_rva = struct.unpack_from("<I", data, directories)[0]
    if not export_rva:
        return {}
    at = offset(export_rva)
    # The export directory: ..., ordinal base (16), functions (20), names
    # (24), the functions' table (28), the names' table (32), their ordinals (36).
    base = struct.unpack_from("<I", data, at + 16)[0]
    count = struct.unpack_from("<I", data, at + 24)[0]
    names_rva, ordinals_rva = struct.unpack_from("<II", data, at + 32)
    result = {}
    for i in range(count):
        name = string(struct.unpack_from("<I", data, offset(names_rva) + 4 * i)[0])
        result[name] = base + struct.unpack_from("<H", data, offset(ordinals_rva) + 2 * i)[0]
    return result


def archive_machines(path):
    """An import library's members, each as (name, machine, symbol): the
    machine of a short import object (its symbol the export it imports) or
    of a COFF object (symbol None); the archive's own symbol tables and long
    names are left out."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("%s is not an archive" % path)
    members, at = [], 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].decode("ascii").strip()
        size = int(header[48:58].decode("ascii").strip())
        body = data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
        if name in ("/", "//"):
            continue
        sig1, sig2 = struct.unpack_from("<HH", body, 0)
        if sig1 == 0 and sig2 == 0xFFFF:  # IMPORT_OBJECT_HEADER: version, machine, ..., then the names
            machine = struct.unpack_from("<H", body, 6)[0]
            symbol = body[20:].split(b"\0")[0].decode("ascii")
            members.append((name, machine, symbol))
        else:
            members.append((name, struct.unpack_from("<H", body, 0)[0], None))
    return members

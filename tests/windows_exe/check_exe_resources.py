#!/usr/bin/env python3
"""Reads the resources of the built Windows program and checks what the shell
and the system take from them: the manifest (common controls 6, per-monitor
DPI with the older element kept, long paths), the version texts in English and
Japanese with their translation list, and the icon's images.

Usage: check_exe_resources.py PROGRAM.exe VERSION
Prints each fault and ends with 1 when there is one.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def resources(image):
    """Every resource of a PE file as {(type, name, language): bytes}; names
    given as strings are left out (the program uses numbers only)."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, resource_size = struct.unpack_from("<II", image, directories + 2 * 8)
    if resource_size == 0:
        return {}
    table = optional + optional_size

    def offset_of(rva):
        for i in range(sections):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", image, table + 40 * i)
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rva - vaddr + rawptr
        raise ValueError("address %#x in no section" % rva)

    base = offset_of(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield (None if ident & 0x80000000 else ident), target

    found = {}
    for kind, at in entries(0):
        for name, at2 in entries(at & 0x7FFFFFFF):
            for language, leaf in entries(at2 & 0x7FFFFFFF):
                if kind is None or name is None or leaf & 0x80000000:
                    continue
                rva, size = struct.unpack_from("<II", image, base + leaf)
                start = offset_of(rva)
                found[(kind, name, language)] = image[start:start + size]
    return found


def of_type(found, kind):
    return {(name, lang): data for (k, name, lang), data in found.items() if k == kind}


def version_blocks(data, at=0):
    """One block of a version resource: (key, value, children) where value is
    text for a text block and bytes otherwise."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_start = at + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, its length in characters with the ending zero
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    children = []
    pos = (pos + 3) & ~3
    while pos < end:
        child, child_end = version_blocks(data, pos)
        children.append(child)
        pos = (child_end + 3) & ~3
    return (key, value, children), end


def check_manifest(found, faults):
    manifests = of_type(found, RT_MANIFEST)
    if [name for name, _ in manifests] != [1]:
        faults.append("manifest: expected one manifest, the process's (id 1), found %s" % sorted(manifests))
        return
    root = ET.fromstring(next(iter(manifests.values())))
    asm3 = "{urn:schemas-microsoft-com:asm.v3}"
    settings = root.find("%sapplication/%swindowsSettings" % (asm3, asm3))
    if settings is None:
        faults.append("manifest: no application/windowsSettings")
        return
    expected = {
        "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware": "true",
        "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness": "PerMonitorV2",
        "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware": "true",
    }
    for tag, value in expected.items():
        element = settings.find(tag)
        text = None if element is None else (element.text or "").strip()
        if text != value:
            faults.append("manifest: %s is %r, expected %r" % (tag, text, value))
    asm1 = "{urn:schemas-microsoft-com:asm.v1}"
    controls = [identity.attrib for identity in root.iter(asm1 + "assemblyIdentity")
                if identity.get("name") == "Microsoft.Windows.Common-Controls"]
    if not any(c.get("version") == "6.0.0.0" for c in controls):
        faults.append("manifest: no dependency on common controls 6.0.0.0")


def check_version(found, version, faults):
    resources_ = of_type(found, RT_VERSION)
    if len(resources_) != 1:
        faults.append("version: expected one version resource, found %d" % len(resources_))
        return
    (key, fixed, children), _ = version_blocks(next(iter(resources_.values())))
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        faults.append("version: no VS_VERSION_INFO with its fixed part")
        return
    ms, ls = struct.unpack_from("<II", fixed, 8)
    numbers = "%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16)
    if numbers != version:
        faults.append("version: file version %s, expected %s" % (numbers, version))
    tables = {}
    translations = []
    for child_key, _, grandchildren in children:
        if child_key == "StringFileInfo":
            for table_key, _, strings in grandchildren:
                tables[table_key.upper()] = {k: v for k, v, _ in strings}
        elif child_key == "VarFileInfo":
            for var_key, value, _ in grandchildren:
                if var_key == "Translation":
                    translations = list(struct.iter_unpack("<HH", value))
    product = {"040904B0": "KR7314 software update", "041104B0": "KR7314 ソフトウェアアップデート"}
    for table, product_name in product.items():
        strings = tables.get(table)
        if strings is None:
            faults.append("version: no string table %s (found %s)" % (table, sorted(tables)))
            continue
        for name in ("CompanyName", "LegalCopyright", "FileDescription", "OriginalFilename"):
            if not strings.get(name):
                faults.append("version %s: %s missing or empty" % (table, name))
        if strings.get("ProductName") != product_name:
            faults.append("version %s: ProductName %r, expected %r" % (table, strings.get("ProductName"), product_name))
        for name in ("FileVersion", "ProductVersion"):
            if strings.get(name) != version:
                faults.append("version %s: %s %r, expected %r" % (table, name, strings.get(name), version))
    # The Japanese texts must reach the resource as UTF-16, not as the bytes
    # of their UTF-8 form widened one by one.
    description = tables.get("041104B0", {}).get("FileDescription", "")
    if "041104B0" in tables and not any("\u3040" <= c <= "\u30ff" for c in description):
        faults.append("version 041104B0: FileDescription %r holds no Japanese" % description)
    if sorted(translations) != [(0x0409, 1200), (0x0411, 1200)]:
        faults.append("version: Translation %s, expected 0x0409/1200 and 0x0411/1200" %
                      [("%#06x" % lang, cp) for lang, cp in translations])


def check_icon(found, faults):
    groups = of_type(found, RT_GROUP_ICON)
    first = [data for (name, _), data in sorted(groups.items()) if name == 1]
    if not first:
        faults.append("icon: no icon group 1 (found %s)" % sorted(groups))
        return
    data = first[0]
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    icons = {name: image for (name, _), image in of_type(found, RT_ICON).items()}
    sizes = []
    for i in range(count):
        width, height, _, _, _, bits, _, ident = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        size = width or 256
        sizes.append(size)
        image = icons.get(ident)
        if image is None:
            faults.append("icon: image %d of group 1 missing" % ident)
            continue
        if size >= 256:
            if not image.startswith(PNG_SIGNATURE):
                faults.append("icon: the %d px image is not PNG" % size)
            elif struct.unpack_from(">II", image, 16) != (size, size):
                faults.append("icon: the %d px PNG is %dx%d" % ((size,) + struct.unpack_from(">II", image, 16)))
        else:
            header, dib_width, dib_height = struct.unpack_from("<Iii", image, 0)
            if header != 40 or dib_width != size or dib_height != 2 * size or bits != 32:
                faults.append("icon: the %d px image is not a 32-bit bitmap of that size" % size)
    if sorted(sizes) != [16, 24, 32, 48, 256]:
        faults.append("icon: sizes %s, expected [16, 24, 32, 48, 256]" % sorted(sizes))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    with open(sys.argv[1], "rb") as f:
        found = resources(f.read())
    faults = []
    check_manifest(found, faults)
    check_version(found, sys.argv[2], faults)
    check_icon(found, faults)
    for fault in faults:
        print(fault)
    if not faults:
        print("%s: manifest, version and icon as expected" % sys.argv[1])
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the fuzz targets' seeds: small valid files of every kind, into
tests/data/<kind>/seed-*, and a few hostile inputs (hostile-*) that readers
must refuse quickly. Run from anywhere; existing files are replaced. JPEG seeds
need an encoder and are kept as files (seed-*.jpg)."""
import base64
import datetime
import gzip
import os
import plistlib
import struct
import zlib

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def write(kind, name, data):
    folder = os.path.join(DATA, kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# ----- property lists and keyed archives ---------------------------------------------

VALUES = {
    "text": "jelly \u00e9\u2026",
    "count": 42,
    "negative": -7,
    "big": 2**62,
    "ratio": 0.25,
    "on": True,
    "bytes": b"\x00\x01\xfe",
    "when": datetime.datetime(2012, 3, 4, 5, 6, 7),
    "list": [1, "two", [3.5, False], {}],
    "nested": {"a": {"b": {"c": []}}},
}


def plist_seeds():
    write("plist", "seed-values.xml.plist", plistlib.dumps(VALUES, fmt=plistlib.FMT_XML))
    write("plist", "seed-values.binary.plist", plistlib.dumps(VALUES, fmt=plistlib.FMT_BINARY))
    write("plist", "seed-array.binary.plist", plistlib.dumps(["x", 1, 2.0], fmt=plistlib.FMT_BINARY))


def archive_seeds():
    # The keyed-archive fixture of the foundation tests, in both forms.
    with open(os.path.join(DATA, "foundation", "archive.xml.plist"), "rb") as f:
        xml = f.read()
    write("archive", "seed-objects.xml.plist", xml)
    write("archive", "seed-objects.binary.plist", plistlib.dumps(plistlib.loads(xml), fmt=plistlib.FMT_BINARY))


# ----- images, textures and compressed data ---------------------------------------------


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, interlace=0, extra=b""):
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
            + extra + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def image_seeds():
    rgba = [b"".join(bytes((x * 60, y * 60, 200, 255 - x * 40)) for x in range(4)) for y in range(4)]
    write("image", "seed-rgba.png", png(4, 4, 8, 6, rgba))
    palette = png_chunk(b"PLTE", bytes((255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9))) + png_chunk(b"tRNS", b"\xff\x80")
    write("image", "seed-palette-2bit.png", png(5, 2, 2, 3, [bytes((0b00011011, 0)), bytes((0b11100100, 0b11000000))],
                                               extra=palette))
    grey16 = [b"".join(struct.pack(">H", (x + y) * 9000) for x in range(3)) for y in range(3)]
    write("image", "seed-grey16.png", png(3, 3, 16, 0, grey16))


def pvr(width, height, pixel_type, bpp, data, mipmaps=0, alpha=0xFF):
    header = struct.pack("<13I", 52, height, width, mipmaps, pixel_type, len(data), bpp, 0, 0, 0, alpha, 0x21525650, 1)
    return header + data


def pvr_seeds():
    level0 = bytes(range(64))
    write("pvr", "seed-rgba8888-mipmaps.pvr", pvr(4, 4, 0x12, 32, level0 + bytes(16) + bytes(4), mipmaps=2))
    write("pvr", "seed-rgb565.pvr", pvr(2, 2, 0x13, 16, bytes(8), alpha=0))
    write("pvr", "seed-pvrtc4.pvr", pvr(8, 8, 0x19, 4, bytes(32)))
    write("pvr", "seed-a8.pvr", pvr(3, 5, 0x1B, 8, bytes(15)))


def compression_seeds():
    text = b"jelly " * 40
    write("compression", "seed-zlib.bin", zlib.compress(text))
    write("compression", "seed-text.gz", gzip.compress(text, mtime=0))
    body = zlib.compress(text)
    write("compression", "seed-text.ccz", b"CCZ!" + struct.pack(">HHII", 0, 2, 0, len(text)) + body)


# ----- text formats -------------------------------------------------------------------------


def fnt_seeds():
    write("fnt", "seed-font.fnt",
          'info face="Seed" size=12 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 '
          "padding=0,0,0,0 spacing=1,1\r\n"
          "common lineHeight=12 base=10 scaleW=32 scaleH=16 pages=1 packed=0\r\n"
          'page id=0 file="font.png"\r\n'
          "chars count=2\r\n"
          "char id=65   x=0     y=0     width=6     height=10    xoffset=1     yoffset=1    xadvance=8     page=0  chnl=0\r\n"
          "char id=86   x=8     y=0     width=6     height=10    xoffset=-1    yoffset=1    xadvance=8     page=0  chnl=0\r\n"
          "kernings count=1\r\n"
          "kerning first=65  second=86  amount=-2\r\n")


def touch_seeds():
    write("touch", "seed-swipe.txt",
          "# frame phase x y [finger]\n10 began 100 200\n12 moved 140.5 200\n14 ended 180 200\n"
          "20 began 5 5 1\n21 cancelled 5 5 1\n")


def particle_seeds():
    texture = base64.b64encode(gzip.compress(png(4, 4, 8, 6, [bytes((255, 255, 255, 255)) * 4] * 4), mtime=0))
    description = {
        "maxParticles": 20, "duration": -1.0, "particleLifespan": 0.5, "particleLifespanVariance": 0.1,
        "emitterType": 0, "angle": 90, "angleVariance": 30, "speed": 60, "speedVariance": 10,
        "gravityx": 0, "gravityy": -50, "radialAcceleration": 1, "tangentialAcceleration": 2,
        "startParticleSize": 8, "finishParticleSize": 2, "rotationStart": 0, "rotationEnd": 90,
        "startColorRed": 1, "startColorGreen": 0.5, "startColorBlue": 0.2, "startColorAlpha": 1,
        "finishColorRed": 0, "finishColorGreen": 0, "finishColorBlue": 1, "finishColorAlpha": 0,
        "sourcePositionx": 10, "sourcePositiony": 20, "sourcePositionVariancex": 4, "sourcePositionVariancey": 4,
        "blendFuncSource": 770, "blendFuncDestination": 1,
        "textureFileName": "seed_particle.png", "textureImageData": texture.decode(),
    }
    write("particles", "seed-gravity.plist", plistlib.dumps(description))
    radial = dict(description, emitterType=1, maxRadius=40, maxRadiusVariance=5, minRadius=2,
                  rotatePerSecond=90, rotatePerSecondVariance=10)
    del radial["textureImageData"]
    write("particles", "seed-radial.plist", plistlib.dumps(radial))


def ccb_seeds():
    def node(cls, props, children=()):
        return {"class": cls, "properties": props, "children": list(children)}
    scene = {
        "fileType": "NodeBuilder",
        "fileVersion": 1,
        "nodeGraph": node("CCLayer", {"position": [0, 0], "contentSize": [480, 320], "anchorPoint": [0, 0]}, [
            node("CCLayerColor", {"position": [10, 10], "contentSize": [40, 40], "color": [255, 0, 0], "opacity": 128}),
            node("CCSprite", {"position": [100, 100], "spriteFile": "missing.png", "scaleX": 2, "rotation": 45,
                              "tag": 3, "visible": True}),
            node("CCLabelBMFont", {"position": [50, 50], "string": "12", "fontFile": "missing.fnt"}),
            node("CCMenu", {"position": [0, 0]}, [
                node("CCMenuItemImage", {"position": [5, 5], "spriteFileNormal": "a.png", "selector": "touched:",
                                         "target": 1}),
            ]),
            node("CCNode", {"position": [1, 2], "memberVarAssignmentName": "m_Node", "customClass": "Unknown"}),
        ]),
    }
    write("ccb", "seed-scene.ccb", plistlib.dumps(scene))


# ----- audio -----------------------------------------------------------------------------


def wav(channels, rate, bits, frames):
    width = bits // 8
    samples = bytearray()
    for i in range(frames * channels):
        v = (i * 2654435761) & 0xFFFFFFFF
        samples += (v >> 24).to_bytes(1, "little") if bits == 8 else ((v >> 16) - 32768).to_bytes(2, "little", signed=True)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * width, channels * width, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


def audio_seeds():
    write("audio", "seed-mono16.wav", wav(1, 22050, 16, 64))
    write("audio", "seed-stereo8.wav", wav(2, 11025, 8, 32))


# ----- fonts -----------------------------------------------------------------------------


def table_checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def truetype():
    glyphs = [b"",  # .notdef, empty
              struct.pack(">hhhhh", 1, 100, 0, 900, 700) + struct.pack(">H", 3) + struct.pack(">H", 0)
              + bytes((1, 1, 1, 1)) + struct.pack(">hhhh", 100, 800, 0, -800) + struct.pack(">hhhh", 0, 0, 700, 0)]
    # The square's coordinates: x then y deltas, all as shorts (flags 1 = on curve).
    glyphs[1] = (struct.pack(">hhhhh", 1, 100, 0, 900, 700) + struct.pack(">H", 3) + struct.pack(">H", 0)
                 + bytes((1, 1, 1, 1)) + struct.pack(">hhhh", 100, 0, 800, 0) + struct.pack(">hhhh", 0, 700, 0, -700))
    glyf = b"".join(g + b"\0" * (len(g) % 2) for g in glyphs)
    loca = struct.pack(">HHH", 0, 0, len(glyf) // 2)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                       0, 0, 900, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 1000, 0, 0, 900, 1, 0, 0, 0, 0, 0, 0, 0, 2)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">HhHh", 500, 0, 1000, 100)
    # cmap format 4: 'A'..'Z' and 'a'..'z' map to glyph 1, then the end segment.
    ends, starts = [0x5A, 0x7A, 0xFFFF], [0x41, 0x61, 0xFFFF]
    deltas = [(1 - 0x41) & 0xFFFF, (1 - 0x61) & 0xFFFF, 1]
    seg = len(ends)
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * seg, 0, seg * 2, 4, 1, seg * 2 - 4)
    sub += struct.pack(">%dH" % seg, *ends) + b"\0\0" + struct.pack(">%dH" % seg, *starts)
    sub += struct.pack(">%dH" % seg, *deltas) + struct.pack(">%dH" % seg, *([0] * seg))
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    family = "Seed".encode("utf-16-be")
    name = struct.pack(">HHH", 0, 2, 6 + 24) + struct.pack(">HHHHHH", 3, 1, 0x409, 1, len(family), 0)
    name += struct.pack(">HHHHHH", 3, 1, 0x409, 4, len(family), 0) + family
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"loca": loca,
              b"maxp": maxp, b"name": name, b"post": post}
    count = len(tables)
    out = struct.pack(">IHHHH", 0x00010000, count, 128, 3, count * 16 - 128)
    offset = 12 + 16 * count
    body = b""
    for tag in sorted(tables):
        data = tables[tag]
        out += tag + struct.pack(">III", table_checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def font_seeds():
    write("font", "seed-square.ttf", truetype())


# ----- tile maps (TMX) and TGA images --------------------------------------------------

def tmx(encoding, compression, width=4, height=3):
    gids = struct.pack("<%dI" % (width * height), *[(i % 4) + 1 for i in range(width * height)])
    if compression == "gzip":
        gids = gzip.compress(gids, mtime=0)
    elif compression == "zlib":
        gids = zlib.compress(gids)
    attrs = ' encoding="%s"' % encoding + (' compression="%s"' % compression if compression else "")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<map version="1.0" orientation="orthogonal" width="%d" height="%d" tilewidth="32" tileheight="32">\n'
            ' <properties><property name="theme" value="seed"/></properties>\n'
            ' <tileset firstgid="1" name="tiles" tilewidth="32" tileheight="32" spacing="0" margin="0">\n'
            '  <image source="tiles.png" width="64" height="64"/>\n'
            '  <tile id="1"><properties><property name="solid" value="1"/></properties></tile>\n'
            ' </tileset>\n'
            ' <layer name="ground" width="%d" height="%d"><data%s>%s</data></layer>\n'
            ' <objectgroup name="things"><object name="start" x="32" y="64" width="32" height="32"/></objectgroup>\n'
            '</map>\n') % (width, height, width, height, attrs, base64.b64encode(gids).decode())


def tga(width, height, rle, top_down=False):
    pixels = [bytes((x * 40 % 256, y * 60 % 256, 128)) for y in range(height) for x in range(width)]
    if rle:
        body = b""
        for px in pixels:
            body += b"\x00" + px  # one literal pixel a packet
    else:
        body = b"".join(pixels)
    descriptor = 0x20 if top_down else 0
    return struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, width, height, 24, descriptor) + body


def tile_seeds():
    for compression in ("", "gzip", "zlib"):
        write("tmx", "seed-%s.tmx" % (compression or "plain"), tmx("base64", compression))
    write("tga", "seed-raw.tga", tga(4, 3, False))
    write("tga", "seed-rle.tga", tga(4, 3, True))
    write("tga", "seed-topdown.tga", tga(3, 2, False, True))

# ----- hostile inputs, kept beside the seeds ------------------------------------------


def binary_plist(objects):
    """objects[i] is the encoded object i; references are 4 bytes, offsets 8."""
    out = b"bplist00"
    offsets = []
    for o in objects:
        offsets.append(len(out))
        out += o
    table = len(out)
    out += b"".join(struct.pack(">Q", at) for at in offsets)
    return out + bytes(6) + bytes((8, 4)) + struct.pack(">QQQ", len(objects), 0, table)


def hostile_inputs():
    deep = [bytes((0xA1,)) + struct.pack(">I", i + 1) for i in range(600)] + [b"\x10\x01"]
    write("plist", "hostile-deep-600.binary.plist", binary_plist(deep))
    shared = [bytes((0xA2,)) + struct.pack(">II", i + 1, i + 1) for i in range(60)] + [b"\x10\x01"]
    write("plist", "hostile-shared-60-levels.binary.plist", binary_plist(shared))
    write("plist", "hostile-deep-600.xml.plist", "<plist>" + "<array>" * 600 + "</array>" * 600 + "</plist>")
    claim = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 14864, 4352, 8, 6, 0, 0, 0))
    write("image", "hostile-14864x4352.png", claim + png_chunk(b"IDAT", zlib.compress(bytes(64))) + png_chunk(b"IEND", b""))
    # The progressive seed claiming 9233 x 10752 pixels, cut after its first scan header.
    with open(os.path.join(DATA, "image", "seed-progressive.jpg"), "rb") as f:
        jpeg = bytearray(f.read())
    sof = jpeg.index(b"\xff\xc2")
    jpeg[sof + 5:sof + 9] = struct.pack(">HH", 10752, 9233)
    sos = jpeg.index(b"\xff\xda")
    write("image", "hostile-9233x10752-progressive.jpg", bytes(jpeg[:sos + 2 + struct.unpack(">H", jpeg[sos + 2:sos + 4])[0] + 8]))


# ----- HTTP replies (first byte: the request's settings) ---------------------------------

def http_reply_seeds():
    def reply(status, fields, body, flags=0):
        head = "HTTP/1.1 %d X\r\n" % status + "".join("%s: %s\r\n" % f for f in fields) + "\r\n"
        return bytes([flags]) + head.encode() + body
    text = b"a reply body " * 20
    write("http_reply", "seed-plain", reply(200, [("Content-Length", len(text)), ("Content-Type", "text/plain; charset=utf-8")], text))
    chunked = b"".join(b"%x\r\n" % len(text[i:i + 7]) + text[i:i + 7] + b"\r\n" for i in range(0, len(text), 7)) + b"0\r\n\r\n"
    write("http_reply", "seed-chunked", reply(200, [("Transfer-Encoding", "chunked")], chunked))
    z = gzip.compress(text, mtime=0)
    write("http_reply", "seed-gzip-later", reply(200, [("Content-Encoding", "gzip"), ("Content-Length", len(z))], z, 1))
    write("http_reply", "seed-gzip-on-the-fly", reply(200, [("Content-Encoding", "gzip"), ("Content-Length", len(z))], z, 0))
    write("http_reply", "seed-gzip-truncated", reply(200, [("Content-Encoding", "gzip")], z[:len(z) // 2], 0))
    write("http_reply", "seed-digest", reply(401, [("WWW-Authenticate", 'Digest realm="r", nonce="n", qop="auth"'),
                                                   ("Content-Length", 0)], b"", 4))
    write("http_reply", "seed-redirect", reply(302, [("Location", "/fuzz"), ("Content-Length", 0)], b"", 2))
    write("http_reply", "seed-cookies", reply(200, [("Set-Cookie", "a=1; Path=/; Expires=Thu, 01 Dec 2094 16:00:00 GMT"),
                                                    ("Keep-Alive", "timeout=5, max=100"), ("Content-Length", 2)], b"ok"))
    write("http_reply", "hostile-lying-length", reply(200, [("Content-Length", "0x7fffffffffffffff")], b"short"))
    bomb = gzip.compress(bytes(8 << 20), mtime=0)
    write("http_reply", "hostile-gzip-bomb", reply(200, [("Content-Encoding", "gzip"), ("Content-Length", len(bomb))], bomb, 0))


# ----- the disk URL cache's index ("cacheInfo.plist") -----------------------------------

def url_cache_index_seeds():
    when = datetime.datetime(2012, 3, 4, 5, 6, 7)
    key = "0123456789abcdef0123456789abcdef"
    index = {"diskUsage": 300, "accesses": {key: when, "second": when}, "sizes": {key: 100, "second": 200}}
    write("url_cache", "seed-index.xml.plist", plistlib.dumps(index, fmt=plistlib.FMT_XML))
    write("url_cache", "seed-index.binary.plist", plistlib.dumps(index, fmt=plistlib.FMT_BINARY))
    keys = ["../victim", "sub/victim", "sub", "..", ".", "", "cacheInfo.plist", "/tmp/victim"]
    hostile = {"diskUsage": 2**63 - 1, "accesses": {k: when for k in keys}, "sizes": {k: 2**40 for k in keys}}
    write("url_cache", "hostile-keys-outside.xml.plist", plistlib.dumps(hostile, fmt=plistlib.FMT_XML))
    odd = {"diskUsage": -5, "accesses": {key: "not a date"}, "sizes": {key: -1, "x": "y"}}
    write("url_cache", "hostile-wrong-types.xml.plist", plistlib.dumps(odd, fmt=plistlib.FMT_XML))


# ----- the analytics upload's reply, as a saved response record -----------------------

def analytics_reply_seeds():
    offers, promo = b"\x01\x02", b"\x02\x01"
    def record(body, status=200, headers=None):
        return plistlib.dumps({"statusCode": status, "headers": headers or {"Content-Type": "application/octet-stream"},
                               "body": body}, fmt=plistlib.FMT_XML)
    write("analytics_reply", "seed-blocks.plist", record(offers + b"\x03\x03\x03" + promo + b"\x03\x03\x03"))
    write("analytics_reply", "seed-empty.plist", record(b""))
    write("analytics_reply", "seed-failed.plist", record(offers + b"\x03", status=500))
    write("analytics_reply", "seed-binary.plist", plistlib.dumps({"statusCode": 302, "body": promo + b"\x05xx"},
                                                                 fmt=plistlib.FMT_BINARY))
    # Parsers that step back, past the end or nowhere; a lone tag byte; wrong types.
    write("analytics_reply", "hostile-steps.plist", record(offers + b"\x00\xfe" + promo + b"\x7f" + offers + b"\x00\x00"))
    write("analytics_reply", "hostile-odd.plist", record(promo + b"\x03\x01"))
    write("analytics_reply", "hostile-types.plist", plistlib.dumps({"statusCode": "200", "body": "text",
                                                                    "headers": [1, 2]}, fmt=plistlib.FMT_XML))


if __name__ == "__main__":
    for make in (plist_seeds, archive_seeds, image_seeds, pvr_seeds, compression_seeds, fnt_seeds, touch_seeds,
                 particle_seeds, ccb_seeds, audio_seeds, font_seeds, tile_seeds, http_reply_seeds, url_cache_index_seeds,
                 analytics_reply_seeds,
                 hostile_inputs):
        make()

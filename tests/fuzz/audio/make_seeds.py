#!/usr/bin/env python3
"""Writes the seed inputs of the audio fuzz targets (run from this folder)."""
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
seeds = os.path.join(here, "..", "seeds")


def wav(rate, channels, bits, frames, fmt_tag=1):
    width = bits // 8
    data = b"".join(
        struct.pack("<h", int(8000 * math.sin(i / 5.0))) [:width] * channels if bits == 16 else bytes([128 + (i % 50)]) * channels
        for i in range(frames))
    fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, rate * channels * width, channels * width, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write(target, name, content):
    d = os.path.join(seeds, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(content)


write("wav_reader", "mono16k.wav", wav(16000, 1, 16, 320))
write("wav_reader", "stereo48k.wav", wav(48000, 2, 16, 480))
write("wav_reader", "u8_8k.wav", wav(8000, 1, 8, 200))
write("wav_reader", "truncated.wav", wav(16000, 1, 16, 100)[:60])
write("wav_reader", "huge_data_size.wav", wav(16000, 1, 16, 10)[:40] + struct.pack("<I", 0xFFFFFFF0) + b"\x00" * 20)

# Jitter buffer records: seq, ts, pt, len, payload. G.711 payloads of 160 bytes, reordered and
# duplicated; a malformed Opus payload; comfort noise.
def record(seq, ts, pt, payload):
    return struct.pack(">HIBB", seq, ts, pt, len(payload)) + payload

g711 = b"".join(record(s, s * 160, 0, bytes([0x55 + s % 3]) * 160) for s in (1, 2, 4, 3, 3, 6, 5))
write("jitter_buffer", "g711_reordered.bin", g711)
write("jitter_buffer", "opus_bad_toc.bin", record(1, 0, 112, b"\xff\xff\xff") + record(2, 320, 113, b"\x08\x00"))
write("jitter_buffer", "cn_and_wrap.bin", record(65535, 0xFFFFFF60, 13, b"\x40") + record(0, 0, 0, b"\x00" * 160))

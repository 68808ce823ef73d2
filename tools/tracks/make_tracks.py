#!/usr/bin/env python3
"""Makes the seven embedded tracks tracks/klasik-1.mp3 ... klasik-7.mp3.

Each track is a public-domain classical melody whose notes are written in
abc/klasik-N.abc. The notes go through abc2midi (MIDI), fluidsynth with the
General MIDI sound font (PCM), and lame (MPEG-1 Layer III, 128 kbit/s CBR,
44.1 kHz, no Xing/Info frame, no ID3v1 tag). The melody is repeated or cut
(with a fade-out) to fill the track's length; then an ID3v2.4 tag whose
padding brings the file to exactly its fixed byte size is put in front.

Not part of the build: the build embeds the committed files. Needs abcmidi,
fluidsynth, fluid-soundfont-gm, lame and python3. Re-running gives files of
the same sizes and form.

    tools/tracks/make_tracks.py [--out DIR] [N ...]
"""

import argparse
import array
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"

# Track number and exact file size in bytes.
TRACKS = [
    (1, 511126),
    (2, 2358105),
    (3, 1362015),
    (4, 1000828),
    (5, 2022957),
    (6, 2773533),
    (7, 4803979),
]

SAMPLE_RATE = 44100
CHANNELS = 2
BITRATE = 128000
SAMPLES_PER_FRAME = 1152
FADE_SECONDS = 4.0
PROBE_GAIN = 0.4
PEAK_TARGET = 0.89  # about -1 dBFS
ALBUM = "Kestrune"
GENRE = "Classical"


def run(cmd, **kwargs):
    result = subprocess.run(cmd, capture_output=True, **kwargs)
    if result.returncode != 0:
        sys.exit("%s failed:\n%s" % (cmd[0], result.stderr.decode(errors="replace")))
    return result


def abc_field(text, key):
    for line in text.splitlines():
        if line.startswith(key + ":"):
            return line[len(key) + 1:].strip()
    sys.exit("ABC file has no %s: field" % key)


def synthesize(midi, gain, work):
    raw = os.path.join(work, "pass.raw")
    run(["fluidsynth", "-n", "-i", "-q", "-F", raw, "-T", "raw", "-O", "s16",
         "-E", "little", "-r", str(SAMPLE_RATE), "-g", str(gain),
         "-o", "synth.cpu-cores=1", SOUND_FONT, midi])
    pcm = array.array("h")
    with open(raw, "rb") as f:
        pcm.frombytes(f.read())
    if sys.byteorder != "little":
        pcm.byteswap()
    return pcm


def peak(pcm):
    return max(max(pcm), -min(pcm)) / 32768


def render_pcm(abc_path, work):
    """One pass of the melody as interleaved signed 16-bit stereo samples,
    its loudest sample near -1 dBFS: the synthesizer's gain is linear, so a
    probe render tells the gain that reaches the target peak."""
    midi = os.path.join(work, "pass.mid")
    run(["abc2midi", abc_path, "-o", midi])
    probe = synthesize(midi, PROBE_GAIN, work)
    gain = round(PROBE_GAIN * PEAK_TARGET / peak(probe), 3)
    pcm = synthesize(midi, gain, work)
    if peak(pcm) >= 0.999:
        sys.exit("%s clips at gain %s" % (abc_path, gain))
    return pcm


def fill_length(one_pass, seconds):
    """Repeats the pass to about the wanted length, then cuts with a fade-out
    or pads with silence, and appends a second of silence that the final cut
    of the MP3 stream removes again."""
    wanted = int(seconds * SAMPLE_RATE) * CHANNELS
    repeats = max(1, round(wanted / len(one_pass)))
    pcm = one_pass * repeats
    if len(pcm) >= wanted:
        del pcm[wanted:]
        fade = int(FADE_SECONDS * SAMPLE_RATE) * CHANNELS
        start = len(pcm) - fade
        for i in range(start, len(pcm)):
            pcm[i] = int(pcm[i] * (len(pcm) - i) / fade)
    else:
        pcm.extend(array.array("h", bytes(2 * (wanted - len(pcm)))))
    pcm.extend(array.array("h", bytes(2 * SAMPLE_RATE * CHANNELS)))
    return pcm, repeats


def encode_mp3(pcm, work):
    raw = os.path.join(work, "track.raw")
    mp3 = os.path.join(work, "track.mp3")
    data = pcm
    if sys.byteorder != "little":
        data = array.array("h", pcm)
        data.byteswap()
    with open(raw, "wb") as f:
        f.write(data.tobytes())
    run(["lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
         "--little-endian", "-m", "j", "-b", str(BITRATE // 1000), "--cbr",
         "-t", "--noreplaygain", raw, mp3])
    with open(mp3, "rb") as f:
        return f.read()


def mpeg_frames(stream):
    """Splits the stream into frames, checking each is MPEG-1 Layer III at
    128 kbit/s and 44.1 kHz."""
    frames = []
    pos = 0
    while pos < len(stream):
        header = stream[pos:pos + 4]
        if len(header) < 4 or header[0] != 0xFF or header[1] & 0xFE != 0xFA:
            sys.exit("no MPEG-1 Layer III frame at byte %d" % pos)
        bitrate_index = header[2] >> 4
        rate_index = (header[2] >> 2) & 3
        padding = (header[2] >> 1) & 1
        if bitrate_index != 9 or rate_index != 0:
            sys.exit("unexpected frame format at byte %d" % pos)
        size = 144 * BITRATE // SAMPLE_RATE + padding
        if pos + size > len(stream):
            break
        frames.append(stream[pos:pos + size])
        pos += size
    return frames


def synchsafe(n):
    if n >= 1 << 28:
        sys.exit("tag too large")
    return bytes(((n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F))


def text_frame(frame_id, text):
    body = b"\x03" + text.encode("utf-8")  # 3 = UTF-8
    return frame_id.encode("ascii") + synchsafe(len(body)) + b"\x00\x00" + body


def id3v24_frames(number, title, composer):
    return b"".join([
        text_frame("TIT2", "Klasik %d \u2014 %s" % (number, title)),
        text_frame("TPE1", composer),
        text_frame("TCOM", composer),
        text_frame("TALB", ALBUM),
        text_frame("TRCK", "%d/%d" % (number, len(TRACKS))),
        text_frame("TCON", GENRE),
    ])


def make_track(number, size, out_dir):
    abc_path = os.path.join(HERE, "abc", "klasik-%d.abc" % number)
    with open(abc_path, encoding="utf-8") as f:
        abc = f.read()
    title = abc_field(abc, "T")
    composer = abc_field(abc, "C")
    frames_tag = id3v24_frames(number, title, composer)
    audio_budget = size - 10 - len(frames_tag)
    seconds = audio_budget / (BITRATE / 8)

    with tempfile.TemporaryDirectory() as work:
        one_pass = render_pcm(abc_path, work)
        pcm, repeats = fill_length(one_pass, seconds)
        stream = encode_mp3(pcm, work)

    audio = bytearray()
    for frame in mpeg_frames(stream):
        if len(audio) + len(frame) > audio_budget:
            break
        audio += frame
    padding = audio_budget - len(audio)
    tag_body = frames_tag + bytes(padding)
    tag = b"ID3\x04\x00\x00" + synchsafe(len(tag_body)) + tag_body
    data = tag + bytes(audio)
    assert len(data) == size, (len(data), size)

    path = os.path.join(out_dir, "klasik-%d.mp3" % number)
    with open(path, "wb") as f:
        f.write(data)
    print("%s: %d bytes, %.1f s of audio (%d x %.1f s pass), padding %d bytes"
          % (path, len(data), len(audio) * 8 / BITRATE, repeats,
             len(one_pass) / CHANNELS / SAMPLE_RATE, padding))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(REPO, "tracks"))
    parser.add_argument("numbers", nargs="*", type=int)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for number, size in TRACKS:
        if not args.numbers or number in args.numbers:
            make_track(number, size, args.out)


if __name__ == "__main__":
    main()

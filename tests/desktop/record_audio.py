#!/usr/bin/env python3
"""Records a PulseAudio source with parec until SIGTERM, and tells when sound began.

    record_audio.py SOURCE RESULT

Writes RESULT.ready once the first samples have arrived, and RESULT at the end:
"onset <seconds since the epoch, or none>" and "peak <largest sample, 0-32767>".
Chunks are 5 ms; the onset is when the first chunk above the threshold was read,
so it is late by the source's latency (10 ms asked), never early.
"""
import array
import signal
import subprocess
import sys
import time

THRESHOLD = 16  # -66 dBFS: far above the null sink's digital silence (0), below any sound

source, result = sys.argv[1], sys.argv[2]
rate = 48000
chunk = rate // 200 * 2  # 5 ms of mono s16le
parec = subprocess.Popen(
    ["parec", "-d", source, "--raw", "--format=s16le", f"--rate={rate}", "--channels=1",
     "--latency-msec=10"], stdout=subprocess.PIPE)
stop = False


def on_term(*_):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)
onset = None
peak = 0
ready = False
while not stop:
    data = parec.stdout.read(chunk)
    if not data:
        break
    now = time.time()
    if not ready:
        open(result + ".ready", "w").close()
        ready = True
    samples = array.array("h", data[: len(data) // 2 * 2])
    loudest = max((abs(s) for s in samples), default=0)
    peak = max(peak, loudest)
    if onset is None and loudest > THRESHOLD:
        onset = now
parec.terminate()
with open(result, "w") as f:
    f.write(f"onset {onset if onset is not None else 'none'}\npeak {peak}\n")

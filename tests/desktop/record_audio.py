#!/usr/bin/env python3
"""Records a PulseAudio source with parec until SIGTERM, and tells when sound began.

    record_audio.py SOURCE RESULT

Writes RESULT.ready once the first samples have arrived, and RESULT at the end:
"onset <seconds since the epoch, or none>" and "peak <largest sample, 0-32767>".
The source delivers samples in real time, so a sample's moment is the stream's
start plus its index over the rate. The start is estimated from every chunk read
(its arrival less the samples so far), keeping the earliest: a chunk can only
arrive late, never early, so a busy machine does not make the onset look late.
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
start = None  # when the stream's first sample was produced
onset_index = None  # the first sample above the threshold
count = 0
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
    for i, sample in enumerate(samples):
        if onset_index is None and abs(sample) > THRESHOLD:
            onset_index = count + i
        peak = max(peak, abs(sample))
    count += len(samples)
    start = min(start if start is not None else now, now - count / rate)
parec.terminate()
onset = start + onset_index / rate if onset_index is not None else "none"
with open(result, "w") as f:
    f.write(f"onset {onset}\npeak {peak}\n")
